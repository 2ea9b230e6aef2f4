// The kelo widget and the card window in Chromium with a fake page interface: the day's figures
// from local storage and the token command, the share bar, options sent and applied, the poster
// request; the card window's card, theme choice, share, copy and keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { pageSuite, waitFor } from './harness.mjs';
import { openBusPage } from './menu-support.mjs';

const suite = pageSuite();

// 2024-05-10 in every time zone from UTC-3 to UTC+13; the page's own zone gives the midnight.
const T0 = Date.UTC(2024, 4, 10, 4, 0);

async function openWidget({ stats = null, usage = null, prefs = {} } = {}) {
  const calls = [];
  const stored = { auto_open: false, always_on_top: false, compact: false, theme: 'auto', opacity: 92, x: null, y: null, ...prefs };
  const answer = (cmd, args) => {
    if (cmd === 'get_kelo_widget_prefs') return { value: stored };
    // An array of usages answers one after another, the last one from then on.
    if (cmd === 'get_daily_ai_usage') {
      const next = Array.isArray(usage) ? (usage.length > 1 ? usage.shift() : usage[0]) : usage;
      return next ? { value: next } : { error: 'no usage' };
    }
    if (cmd === 'set_kelo_widget_options') {
      if (args.compact !== undefined) stored.compact = args.compact;
      if (args.alwaysOnTop !== undefined) stored.always_on_top = args.alwaysOnTop;
      if (args.theme !== undefined) stored.theme = args.theme;
      return { value: { ...stored } };
    }
    return { value: null };
  };
  const opened = await openBusPage(suite.browser, suite.server.base, {
    path: 'kelo-card-win.html', label: 'kelo-widget', answer, calls, viewport: { width: 412, height: 324 }, locale: 'en-US',
  });
  const { page } = opened;
  await page.clock.install({ time: T0 });
  if (stats) await page.evaluate((s) => localStorage.setItem('mizzlet.stats.2024-05-10', JSON.stringify(s)), stats);
  await page.goto(`${suite.server.base}/kelo-widget.html`);
  await page.waitForFunction(() => Boolean(window.__MIZZLET_KELO_WIDGET_DEBUG));
  return { ...opened, calls };
}

const text = (page, sel) => page.textContent(sel);

test('the widget with no figures at all', async () => {
  const { page, context, problems, calls } = await openWidget();
  try {
    await page.waitForFunction(() => document.getElementById('share-legend').textContent.startsWith('等待'));
    assert.equal(await text(page, '#keys'), '0');
    assert.equal(await text(page, '#tokens'), '0');
    assert.equal(await text(page, '#rank'), '佛系陪伴中');
    assert.equal(await text(page, '#share-legend'), '等待本机 Claude / Codex / Antigravity / Orca 对话活动…');
    assert.equal(await text(page, '#tokens-sub'), '使用 Claude / Codex 自动汇总');
    assert.ok(await page.$eval('#lever-pill', (p) => p.hidden));
    const usage = calls.find((c) => c.cmd === 'get_daily_ai_usage');
    assert.deepEqual(usage.args, { sinceMs: await page.evaluate(() => new Date(2024, 4, 10).getTime()), waitMs: 2000 });
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the widget with a day of work: figures, the top three tools, pills and the payoff panel', async () => {
  const stats = { keys: 2000, clicks: 40, peakKpm: 120, pets: 2, focusMins: 30, streakDays: 2, aiRounds: { Codex: 3 } };
  const usage = { total_tokens: 2_000_000, input_tokens: 0, cache_tokens: 1_500_000, output_tokens: 100_000, total_turns: 5,
    tools: [
      { id: 'codex', name: 'Codex', total_tokens: 1_500_000 }, { id: 'claude', name: 'Claude Code', total_tokens: 460_000 },
      { id: 'kiro', name: 'Kiro', total_tokens: 30_000 }, { id: 'orca', name: 'Orca', total_tokens: 10_000 },
    ] };
  const { page, context, problems } = await openWidget({ stats, usage });
  try {
    await page.waitForFunction(() => document.getElementById('tokens').textContent === '2.00M');
    assert.equal(await text(page, '#keys'), '2,000');
    assert.equal(await text(page, '#keys-pill'), '≈800 字');
    assert.equal(await text(page, '#keys-sub'), '峰值 120 KPM · 点击 40');
    assert.equal(await text(page, '#tokens-pill'), '写8.0万字');
    assert.equal(await text(page, '#tokens-sub'), '输出 100.0K · 缓存 1.50M');
    assert.equal(await text(page, '#rank'), 'Kelo 架构师');
    const segments = await page.$$eval('#share-bar span', (s) => s.map((e) => [e.dataset.tool, e.style.width, e.title]));
    assert.deepEqual(segments, [
      ['codex', '75%', 'Codex: 1.50M (75%)'], ['claude', '23%', 'Claude Code: 460.0K (23%)'], ['kiro', '4%', 'Kiro: 30.0K (2%)'],
    ]);
    assert.equal(await text(page, '#lever-pill'), '1字⇄AI 100字');
    assert.equal(await text(page, '#payoff-tag'), '知识吞吐');
    assert.equal(await text(page, '#payoff-cycle'), '1/6 ↻');
    assert.equal(await text(page, '#payoff-head b'), '4 本《三体》');
    await page.click('#payoff');
    assert.equal(await text(page, '#payoff-cycle'), '2/6 ↻');
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.payoffIdx')), '1');
    assert.equal(await page.$$eval('#chips .chip', (c) => c.length), 3);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('figures of logs still being read show as "at least", say so, and are asked again soon', async () => {
  const usage = [
    { total_tokens: 11_000, output_tokens: 1_000, cache_tokens: 0, input_tokens: 10_000, total_turns: 1, reading: true,
      tools: [{ id: 'codex', name: 'Codex', total_tokens: 11_000, reading: true }] },
    { total_tokens: 111_000, output_tokens: 1_000, cache_tokens: 0, input_tokens: 110_000, total_turns: 2,
      tools: [{ id: 'codex', name: 'Codex', total_tokens: 111_000 }] },
  ];
  const { page, context, problems, calls } = await openWidget({ usage });
  try {
    await page.waitForFunction(() => document.getElementById('tokens').textContent === '≥11.0K');
    assert.equal(await text(page, '#tokens-sub'), '日志读取中 · 数字还会增加');
    await page.clock.runFor(3000);
    await page.waitForFunction(() => document.getElementById('tokens').textContent === '111.0K');
    assert.equal(await text(page, '#tokens-sub'), '输出 1.00K · 缓存 0');
    assert.equal(calls.filter((c) => c.cmd === 'get_daily_ai_usage').length, 2);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the widget sends one option at a time and applies the answer; the poster is asked of the pet page', async () => {
  const { page, context, problems, calls } = await openWidget({ prefs: { theme: 'light' } });
  try {
    await page.waitForFunction(() => document.body.classList.contains('resolved-light'));
    await page.hover('#card');
    await page.click('#btn-size');
    await page.waitForFunction(() => document.body.classList.contains('compact'));
    await page.click('#btn-pin');
    await page.waitForFunction(() => document.getElementById('btn-pin').classList.contains('active'));
    assert.equal(await page.getAttribute('#btn-pin', 'title'), '当前：悬浮置顶（点击贴合桌面）');
    const sent = calls.filter((c) => c.cmd === 'set_kelo_widget_options').map((c) => c.args);
    assert.deepEqual(sent, [{ compact: true }, { alwaysOnTop: true }]);

    // The poster is asked of the native side, which queues it with the pet's other commands.
    await page.click('#btn-share');
    const asked = await waitFor('the poster asked for', () => {
      const found = calls.filter((c) => c.cmd === 'request_kelo_card_refresh').map((c) => c.args);
      return found.length > 0 && found;
    });
    assert.deepEqual(asked, [{ posterTheme: 'light' }]);
    assert.deepEqual(calls.filter((c) => c.cmd === 'event:emit'), []);

    // The native side's refresh of an open card.
    await page.evaluate(() => window.__deliver('kelo-widget-prefs', { auto_open: false, always_on_top: false, compact: false, theme: 'dark', opacity: 70, x: null, y: null }));
    assert.ok(await page.evaluate(() => document.body.classList.contains('resolved-dark') && !document.body.classList.contains('compact')));
    assert.equal(await page.evaluate(() => document.body.style.getPropertyValue('--card-alpha')), '0.70');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

async function openCardWindow(answer = () => ({ value: null })) {
  const calls = [];
  const opened = await openBusPage(suite.browser, suite.server.base, {
    path: 'kelo-card-win.html', label: 'kelo-card', answer, calls, viewport: { width: 800, height: 624 }, theme: 'dark',
  });
  await opened.page.evaluate(() => {
    window.__copied = [];
    navigator.clipboard.writeText = async (t) => { window.__copied.push(t); };
  });
  return { ...opened, calls };
}

const CARD = { data_url: 'data:image/png;base64,iVBORw0KGgo=', filename: 'Mizzlet-Report-2024-05-10.png', date: '2024-05-10',
  summary: '2024-05-10 · 2.00M Token · 2,000 键', caption: '今日 Kelo Coding 战报 🐾\n第二行', poster_theme: 'light',
  angle_label: '3/6', temp_path: '/tmp/x.png', saved_path: null };

test('the card window shows the pending card and asks for another in the chosen theme', async () => {
  const { page, context, problems, calls } = await openCardWindow((cmd) => (cmd === 'get_kelo_card_payload' ? { value: CARD } : { value: null }));
  try {
    await page.waitForFunction(() => !document.getElementById('vc-img').hidden);
    assert.equal(await text(page, '#btn-angle-txt'), '换句换算 3/6');
    assert.equal(await text(page, '#vc-summary'), CARD.summary);
    assert.equal(await page.getAttribute('[data-poster-theme="light"]', 'aria-checked'), 'true');
    assert.ok(await page.evaluate(() => document.body.classList.contains('resolved-dark')));

    await page.click('[data-poster-theme="dark"]');
    assert.equal(await text(page, '#vc-status'), '正在切换为「深色极光」海报风格…');
    await page.click('#btn-next-angle');
    const asked = calls.filter((c) => c.cmd === 'request_kelo_card_refresh').map((c) => c.args);
    assert.deepEqual(asked, [{ posterTheme: 'dark', nextAngle: false }, { posterTheme: 'dark', nextAngle: true }]);

    await page.evaluate(() => window.__deliver('kelo-card-updated', { data_url: 'data:image/png;base64,AA==', angle_label: '', poster_theme: 'dark' }));
    assert.equal(await text(page, '#btn-angle-txt'), '换句换算');
    assert.equal(await text(page, '#vc-status'), '已刷新最新战报数据与成果换算！');
    assert.equal(await page.getAttribute('#vc-status', 'class'), 'vc-status ok');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the card window: fallback caption, share and copy answers, Ctrl+C copies the image', async () => {
  const answers = {
    share_kelo_card: (args) => ({ value: `已复制高清战报到剪贴板，切到 ${args.target === 'qq' ? 'QQ' : '微信'} 按 Ctrl+V 直接发送！` }),
    copy_kelo_card_image: () => ({ error: '暂无战报可复制' }),
  };
  const { page, context, calls } = await openCardWindow((cmd, args) => answers[cmd]?.(args) ?? { value: null });
  try {
    await page.click('#btn-copy-caption');
    assert.deepEqual(await page.evaluate(() => window.__copied), [
      '今日 Kelo Coding 战报 🐾\n本地零上传 · 统计今日 AI Token 消耗、劳动成果换算与敲键手速\n开源 3D 桌面键鼠宠 Mizzlet：https://github.com/osmir/mizzlet',
    ]);
    assert.equal(await page.getAttribute('#vc-status', 'class'), 'vc-status ok');

    await page.click('#btn-qq');
    await page.waitForFunction(() => document.getElementById('vc-status').textContent.includes('QQ'));
    assert.equal(await text(page, '#vc-status'), '已复制高清战报到剪贴板，切到 QQ 按 Ctrl+V 直接发送！');

    await page.keyboard.press('Control+c');
    await page.waitForFunction(() => document.getElementById('vc-status').classList.contains('err'));
    assert.equal(await text(page, '#vc-status'), '暂无战报可复制');
    assert.ok(calls.some((c) => c.cmd === 'copy_kelo_card_image'));
    assert.deepEqual(await page.evaluate(() => window.__copied.length), 1, 'Ctrl+C copied no text');
  } finally {
    await context.close();
  }
});
