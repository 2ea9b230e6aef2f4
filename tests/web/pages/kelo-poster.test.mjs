// The daily poster drawn in Chromium from fixed figures: a 960 x 600 PNG, the texts it draws
// (seen through a recording 2D context) for a full day and an empty one, and the pet portrait
// cropped to the pet by the alpha rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { pageSuite } from './harness.mjs';
import { APP_VERSION } from '../../../web/shared/version.js';

const suite = pageSuite();

const FULL_STATS = { date: '2024-05-10', keys: 2000, clicks: 340, liveKpm: 0, peakKpm: 180, pets: 6, strikes: 0, focusMins: 95,
  streakDays: 3, milestones: [], aiTotal: 4, topAi: 'Codex', aiRounds: { Codex: 4 }, badge: '' };
const FULL_USAGE = { total_tokens: 2_000_000, input_tokens: 0, cache_tokens: 1_500_000, output_tokens: 100_000, total_turns: 12,
  tools: [
    { id: 'codex', name: 'Codex', total_tokens: 1_200_000 },
    { id: 'claude', name: 'Claude Code', total_tokens: 600_000 },
    { id: 'newtool', name: 'Other', total_tokens: 198_000 },
    { id: 'orca', name: 'Orca', total_tokens: 2_000 },
  ] };
const EMPTY_STATS = { date: '2024-05-10', keys: 0, clicks: 0, liveKpm: 0, peakKpm: 0, pets: 0, strikes: 0, focusMins: 0,
  streakDays: 1, milestones: [], aiTotal: 0, topAi: '待触发', aiRounds: {}, badge: '' };

async function openPage() {
  const context = await suite.browser.newContext({ viewport: { width: 800, height: 624 }, locale: 'en-US', timezoneId: 'Asia/Shanghai' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(`${suite.server.base}/kelo-card-win.html`);
  return { page, context, problems };
}

/**
 * Renders in the page with every canvas's 2D context recorded: fillText calls (text, place,
 * font, colour, alignment) and drawImage calls. `pet` makes a pet canvas: a size and an opaque
 * rectangle (or none for a fully clear one).
 */
function render(page, input, pet = null) {
  return page.evaluate(async ({ input, pet }) => {
    const card = await import('/stats/day-stats.js');
    const poster = await import('/stats/poster.js');
    card.setGroupingLocale('en-US');
    const log = [];
    const makeCanvas = () => {
      const c = document.createElement('canvas');
      const real = c.getContext.bind(c);
      c.getContext = (kind, options) => {
        const ctx = real(kind, options);
        return new Proxy(ctx, {
          get(t, p) {
            const v = t[p];
            if (typeof v !== 'function') return v;
            return (...a) => {
              if (p === 'fillText') log.push({ text: a[0], x: a[1], y: a[2], font: t.font, fill: t.fillStyle, align: t.textAlign });
              if (p === 'drawImage' && a.length === 9) log.push({ draw: a.slice(1).map((n) => Math.round(n * 100) / 100) });
              return v.apply(t, a);
            };
          },
          set(t, p, v) { t[p] = v; return true; },
        });
      };
      return c;
    };
    let petCanvas = null;
    if (pet) {
      petCanvas = document.createElement('canvas');
      petCanvas.width = pet.w;
      petCanvas.height = pet.h;
      if (pet.rect) {
        const ctx = petCanvas.getContext('2d');
        ctx.fillStyle = '#c87158';
        ctx.fillRect(...pet.rect);
      }
    }
    const url = poster.renderKeloCardDataUrl({ ...input, petCanvas, makeCanvas });
    return { url, log };
  }, { input, pet });
}

/** The PNG's width and height from its header. */
function pngSize(dataUrl) {
  assert.ok(dataUrl.startsWith('data:image/png;base64,'));
  const bytes = Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64');
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), bytes };
}

const at = (log, text) => log.find((e) => e.text === text);

async function keep(name, bytes) {
  const dir = process.env.MIZZLET_SHOT_DIR;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await writeFile(path.join(dir, name), bytes);
}

test('a full day: the texts in their places', async () => {
  const { page, context, problems } = await openPage();
  try {
    const { url, log } = await render(page, { stats: FULL_STATS, aiUsage: FULL_USAGE, skin: { id: 'capybara' }, appVersion: APP_VERSION, posterTheme: 'dark' });
    const png = pngSize(url);
    assert.deepEqual([png.width, png.height], [960, 600]);
    await keep('kelo-poster-full.png', png.bytes);

    const expect = [
      ['MIZZLET · 3D', 44, 46], ['2024.05.10', 352, 46], ['水豚噜噜', 44, 508], ['NO.08 · CITRUS ZEN', 352, 509],
      ['Citrus Zen Lulu', 44, 531], ['陪伴 3 天 · 摸头 6 次', 352, 531],
      ['人机杠杆 ×100 · 手打 1 字撬动 AI 写 100 字', 44, 564],
      ['KELO CODING · DAILY ARCHIVE', 410, 46], ['今日桌面编码战报', 410, 78],
      ['今日 AI 实测吞吐 · TOKEN', 410, 136], ['2.00M', 410, 180], ['输出 100.0K（写 ≈ 8.0万字） · 缓存 75% 复用', 410, 218],
      ['亲手敲击按键', 732, 136], ['2,000', 732, 180], ['约 800 字 · 巅峰 180 KPM · 12 轮协同', 732, 218],
      ['人机实际产出', 412, 332], ['≈ 8.1万字', 412, 362], ['手 800 字 + AI 8.0万字 · ≈ 5,609 行', 412, 386],
      ['AI 引擎分布', 410, 430], ['主力 Codex · 100% 本地统计', 912, 430],
      ['Codex 1.20M (60%)', 422, 471],
      [`MIZZLET v${APP_VERSION} · LOCAL ONLY · MIT`, 410, 556],
    ];
    for (const [text, x, y] of expect) {
      const e = at(log, text);
      assert.ok(e, `drawn: ${text}`);
      assert.deepEqual([Math.round(e.x * 100) / 100, e.y], [x, y], text);
    }
    assert.equal(at(log, '2.00M').font, '800 48px -apple-system, BlinkMacSystemFont, "SF Pro Display", "PingFang SC", sans-serif');
    assert.equal(at(log, '2,000').fill, '#f7b948', 'keys in the accent');
    assert.equal(at(log, '今日桌面编码战报').fill, '#faf4e8');
    const badge = at(log, 'Kelo 架构师');
    assert.equal(badge.y, 72.5);
    assert.equal(at(log, '知识吞吐').align, 'center');
    assert.ok(at(log, '4 本《三体》'), 'the headline emphasis');
    assert.ok(!log.some((e) => e.text.startsWith('Orca ')), 'a fourth tool stays out of the legend');
    assert.ok(at(log, 'Other 198.0K (10%)'));
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('an empty day, light: the quiet texts; an unknown skin takes the first plate', async () => {
  const { page, context, problems } = await openPage();
  try {
    const { url, log } = await render(page, { stats: EMPTY_STATS, aiUsage: null, skin: { id: 'custom' }, posterTheme: 'LIGHT' });
    assert.deepEqual([pngSize(url).width, pngSize(url).height], [960, 600]);
    await keep('kelo-poster-empty.png', pngSize(url).bytes);
    const expect = [
      ['DAILY FOCUS · DESK ARCHIVE', 410, 46], ['今日桌面专注战报', 410, 78], ['佛系陪伴中', undefined, 72.5],
      ['0', 410, 180], ['使用 Claude / Codex / Antigravity / Orca 自动统计', 410, 218], ['巅峰 0 KPM · 摸头 0 次', 732, 218],
      ['自动探测 10+ 本机 AI 助手 · 零上传', 912, 430],
      ['暂无今日 AI Token 记录 — 开始一段 AI 对话后会实时汇总展示', 410, 471],
      ['迪莫', 44, 508], ['NO.01 · STARLIGHT', 352, 509], ['摸头 0 次', 352, 531], ['桌宠已就位 · 100% 纯本地隐私统计', 44, 564],
      ['待触发', 412, 362],
    ];
    for (const [text, x, y] of expect) {
      const e = at(log, text);
      assert.ok(e, `drawn: ${text}`);
      if (x !== undefined) assert.equal(Math.round(e.x * 100) / 100, x, text);
      assert.equal(e.y, y, text);
    }
    assert.equal(at(log, '0').fill, '#737d8f', 'no tokens: the zero in ink3 of the light first plate');
    assert.equal(at(log, 'DAILY FOCUS · DESK ARCHIVE').fill, '#284b82');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('no tokens, clicks and focus: the left number is the focus time', async () => {
  const { page, context } = await openPage();
  try {
    const { log } = await render(page, { stats: { ...EMPTY_STATS, clicks: 300, focusMins: 20 }, aiUsage: null, skin: { id: 'cat' } });
    assert.equal(at(log, '今日累计专注时长').y, 136);
    assert.equal(at(log, '20m').x, 410);
    assert.ok(at(log, '鼠标点击 300 次 · 陪伴第 1 天'));
    assert.ok(at(log, '点击 300 次 · 专注 20m · 陪伴第 1 天（AI 对话后自动汇总 Token）'));
  } finally {
    await context.close();
  }
});

test('the pet portrait: cropped to the opaque pixels, or the whole canvas when clear', async () => {
  const { page, context } = await openPage();
  try {
    // 400 x 400, opaque 100 x 100 at (100, 150): box 100..200, padded by 3.5 % (4 px) each side.
    const cropped = await render(page, { stats: EMPTY_STATS, aiUsage: null }, { w: 400, h: 400, rect: [100, 150, 100, 100] });
    const pet = cropped.log.filter((e) => e.draw).at(-1);
    assert.ok(pet, 'the pet is drawn');
    const [sx, sy, sw, sh, dx, dy, dw, dh] = pet.draw;
    assert.deepEqual([sx, sy, sw, sh], [96, 146, 108, 108]);
    const k = Math.min(306 / 108, 368 / 108);
    assert.equal(dw, Math.round(108 * k * 100) / 100);
    assert.equal(dx, Math.round((197 - (108 * k) / 2) * 100) / 100);
    assert.equal(dh, dw);
    assert.ok(dy >= 86);

    // A 1200-pixel canvas samples every 4th pixel: the box widens by the step.
    const coarse = await render(page, { stats: EMPTY_STATS, aiUsage: null }, { w: 1200, h: 1200, rect: [400, 400, 200, 300] });
    const [cx, cy, cw, ch] = coarse.log.filter((e) => e.draw).at(-1).draw;
    assert.deepEqual([cx, cy, cw, ch], [393, 389, 214, 322]);

    const clear = await render(page, { stats: EMPTY_STATS, aiUsage: null }, { w: 300, h: 200, rect: null });
    assert.deepEqual(clear.log.filter((e) => e.draw).at(-1).draw.slice(0, 4), [0, 0, 300, 200]);

    const none = await render(page, { stats: EMPTY_STATS, aiUsage: null });
    assert.equal(none.log.filter((e) => e.draw).length, 0, 'no canvas, no pet');
  } finally {
    await context.close();
  }
});
