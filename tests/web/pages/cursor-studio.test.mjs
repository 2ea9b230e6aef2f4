// The cursor studio page on a fake native side (the page interface installed before the page's
// scripts): start-up from storage and the installed status, apply with and without the pet,
// failures in their tone, live resizes queued while a step runs, restore, quick pack switches
// and the browser preview without the page interface.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { pageSuite } from './harness.mjs';

const suite = pageSuite();

const INACTIVE = { active: false, packId: null, packName: null, sizeId: null, sizePx: null, appliedAt: null, platform: 'linux', supported: true };
const installed = (packId, packName, sizePx, sizeId = 'md') => ({ ...INACTIVE, active: true, packId, packName, sizeId, sizePx, appliedAt: 1700000000 });

/**
 * The fake native side: every call is kept in `__fake.calls`; `__fake.handlers` answer them
 * (replaceable from the test); events go to the page through `__fake.emit`.
 */
function installFakeShell({ status, storage, petFails, shell }) {
  for (const [k, v] of Object.entries(storage ?? {})) localStorage.setItem(k, v);
  if (!shell) return;
  const fake = { calls: [], listeners: {}, pending: 0 };
  const answer = (value) => {
    fake.pending += 1;
    return new Promise((resolve) => setTimeout(() => { fake.pending -= 1; resolve(value); }, 5));
  };
  fake.handlers = {
    get_cursor_theme_status: () => answer(status),
    apply_cursor_pack: ({ payload }) => answer({
      active: true, packId: payload.packId, packName: payload.packName, sizeId: payload.sizeId, sizePx: payload.sizePx,
      appliedAt: 1700000000, platform: 'linux', supported: true,
    }),
    restore_system_cursors: () => answer({ ...status, active: false, packId: null, packName: null, sizeId: null, sizePx: null }),
    switch_pet_skin: () => (petFails ? Promise.reject(petFails) : answer(null)),
    cursor_notice_seen: () => answer(null),
  };
  fake.emit = (event, payload) => (fake.listeners[event] ?? []).forEach((h) => h({ event, payload }));
  window.__fake = fake;
  window.__MIZZLET__ = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args });
      const handler = fake.handlers[cmd];
      return handler ? handler(args ?? {}) : Promise.reject(`unknown command ${cmd}`);
    },
    listen(event, handler) {
      (fake.listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
    emit: () => Promise.resolve(),
    emitTo: () => Promise.resolve(),
    window: { label: 'cursor-studio' },
    monitors: {},
  };
}

/** Opens the studio; `body(page)`; no page error may happen. */
async function withStudio({ status = INACTIVE, storage = {}, petFails = null, shell = true, query = '', viewport = { width: 940, height: 720 } } = {}, body) {
  const context = await suite.browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.addInitScript(installFakeShell, { status, storage, petFails, shell });
  try {
    await page.goto(`${suite.server.base}/cursor-studio.html${query}`);
    await page.waitForFunction(() => document.querySelectorAll('.state-card').length === 17);
    if (shell) await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'get_cursor_theme_status'));
    await body(page);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
}

const text = (page, sel) => page.locator(sel).textContent();
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const feedback = (page) => page.evaluate(() => {
  const f = document.getElementById('feedback');
  return { text: f.textContent, tone: f.classList.contains('ok') ? 'ok' : f.classList.contains('err') ? 'err' : '' };
});
const waitIdle = (page) => page.waitForFunction(() => !document.getElementById('apply-btn').disabled);
/** Every answer of the fake given, and what the page does with it done: a frame and a task later. */
const settle = async (page) => {
  await page.waitForFunction(() => !window.__fake || window.__fake.pending === 0);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
};
/** Moves the slider as a drag does (input events), letting it go at the end when `release`. */
const slide = (page, value, release) => page.evaluate(([v, r]) => {
  const slider = document.getElementById('size-slider');
  slider.value = String(v);
  slider.dispatchEvent(new Event('input', { bubbles: true }));
  if (r) slider.dispatchEvent(new Event('change', { bubbles: true }));
}, [value, release]);

/** Whether the hero preview has anything drawn. */
// Waits until the big preview shows a cursor (some 1000 pixels not transparent): it is drawn
// once the pack's frames are ready, on an animation frame, which a busy machine gives late.
const heroDrawn = (page) => page.waitForFunction(() => {
  const c = document.getElementById('hero-canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
  return n > 1000;
});

test('first start: capybara at md 64 px, 17 cards and the brand tile, previews drawn, the status asked once', async () => {
  await withStudio({}, async (page) => {
    await settle(page);
    assert.equal(await page.evaluate(() => document.body.dataset.pack), 'capybara');
    assert.equal(await text(page, '#true-size-label'), '中号 64px');
    assert.equal(await page.locator('#size-slider').inputValue(), '64');
    assert.equal(await page.getAttribute('[data-size="md"]', 'aria-checked'), 'true');
    assert.equal(await text(page, '#status-pill'), '当前：系统默认');
    // What the studio does here, before anything is installed: an Xcursor theme for the desktop.
    assert.equal(await text(page, '#platform-badge'), 'Linux Xcursor 原生引擎 · 支持实时调大小');
    assert.equal((await feedback(page)).text, '提示：点击「一键应用指针」立即生效；指针作为 Xcursor 动画主题装入桌面，随时可一键恢复系统默认。');
    assert.equal(await text(page, '.brand-tile b'), 'LULU');
    assert.equal(await page.locator('.state-card').first().getAttribute('title'), '01 普通选择 (Normal) · 点击放大预览');
    assert.equal(await page.locator('.state-card[data-state="busy"]').evaluate((e) => e.style.cursor), 'wait');
    await heroDrawn(page);
    assert.equal((await calls(page, 'get_cursor_theme_status')).length, 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.cursor.pack')), 'capybara');
    await page.click('.state-card[data-state="link"]');
    assert.equal(await text(page, '#hero-tag'), '15 链接选择');
  });
});

test('stored sizes: a pixel text is clamped, a preset size selects its segment, anything else gives md', async () => {
  const cases = [
    [{ 'mizzlet.cursor.sizePx': '33' }, '34px', null],
    [{ 'mizzlet.cursor.sizePx': 'abc' }, '中号 64px', 'md'],
    [{ 'mizzlet.cursor.sizePx': '48' }, '小号 48px', 'sm'],
    [{ 'mizzlet.cursor.size': 'custom' }, '中号 64px', 'md'],
    [{ 'mizzlet.cursor.sizePx': '', 'mizzlet.cursor.size': 'lg' }, '大号 84px', 'lg'],
  ];
  for (const [storage, label, segment] of cases) {
    await withStudio({ storage }, async (page) => {
      assert.equal(await text(page, '#true-size-label'), label, JSON.stringify(storage));
      const on = await page.evaluate(() => [...document.querySelectorAll('#size-segments .on')].map((b) => b.dataset.size));
      assert.deepEqual(on, segment ? [segment] : [], JSON.stringify(storage));
    });
  }
});

test('an installed pack is taken up at start unless the address names one; its size is adopted and capped at 112', async () => {
  await withStudio({ status: installed('usagi', '乌萨奇', 144, 'custom'), storage: { 'mizzlet.cursor.pack': 'rilakkuma' } }, async (page) => {
    await page.waitForFunction(() => document.body.dataset.pack === 'usagi');
    assert.equal(await text(page, '#status-pill'), '已应用 · 乌萨奇 (112px)');
    assert.equal(await page.locator('#size-slider').inputValue(), '112');
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.cursor.sizePx')), '112');
    assert.equal(await text(page, '#platform-badge'), 'Linux Xcursor 原生引擎 · 支持实时调大小');
    assert.equal(await text(page, '#live-tip'), '✨ 当前已启用：调整尺寸自动实时生效，无需再去系统设置');
    // A later event naming another pack changes the pill, not the pack on show.
    await page.evaluate((s) => window.__fake.emit('cursor-theme-changed', s), installed('capybara', '水豚噜噜', 48, 'sm'));
    await settle(page);
    assert.equal(await page.evaluate(() => document.body.dataset.pack), 'usagi');
    assert.equal(await text(page, '#status-pill'), '已应用 · 水豚噜噜 (小号 48px)');
    assert.equal(await text(page, '#live-tip'), '切换预览尺寸后，点击「一键应用指针」即可换装生效');
  });
  await withStudio({ status: installed('usagi', '乌萨奇', 64), query: '?pack=hellokitty' }, async (page) => {
    await settle(page);
    assert.equal(await page.evaluate(() => document.body.dataset.pack), 'hellokitty');
  });
});

test('apply: the payload for the pack and size, then the pet; the combined text, or the pet\'s failure said as such', async () => {
  await withStudio({}, async (page) => {
    await page.click('[data-size="sm"]');
    assert.equal((await feedback(page)).text, '已选择指针大小 小号 48px，点击「一键应用指针」立即生效。');
    await page.click('#apply-btn');
    await waitIdle(page);
    const [{ payload }] = await calls(page, 'apply_cursor_pack');
    assert.deepEqual([payload.packId, payload.sizeId, payload.sizePx, payload.bitmapPx, payload.states.length], ['capybara', 'sm', 48, 48, 17]);
    assert.ok(payload.states.every((s) => s.framesPng.length === 8 && s.strip1xPng === null));
    assert.deepEqual(await calls(page, 'switch_pet_skin'), [{ skin: 'capybara' }]);
    assert.deepEqual(await feedback(page), {
      text: '已整套应用「水豚噜噜」动态指针（小号 48px）并同步切换 3D 水豚噜噜 键鼠宠！关闭软件后指针依然会继续动 ✨', tone: 'ok',
    });
    assert.equal(await text(page, '#status-pill'), '已应用 · 水豚噜噜 (小号 48px)');
    assert.equal(await text(page, '#apply-label'), '一键应用指针');
  });
  await withStudio({ petFails: '不支持的宠物皮肤: capybara' }, async (page) => {
    await page.click('#apply-btn');
    await waitIdle(page);
    assert.deepEqual(await feedback(page), { text: '已应用「水豚噜噜」动态指针（中号 64px），但切换桌宠失败：不支持的宠物皮肤: capybara', tone: 'err' });
    assert.equal(await text(page, '#status-pill'), '已应用 · 水豚噜噜 (中号 64px)');
  });
  await withStudio({}, async (page) => {
    await page.uncheck('#sync-option');
    await page.evaluate(() => { window.__fake.handlers.apply_cursor_pack = () => Promise.reject('刷新桌面指针主题失败: no display'); });
    await page.click('#apply-btn');
    await waitIdle(page);
    assert.deepEqual(await feedback(page), { text: '应用失败：刷新桌面指针主题失败: no display', tone: 'err' });
    assert.equal(await text(page, '#status-pill'), '当前：系统默认');
    assert.deepEqual(await calls(page, 'switch_pet_skin'), []);
  });
});

test('sizes of the installed pack resize it live; while a step runs only the last one waits, and the installed size sends nothing', async () => {
  await withStudio({ status: installed('capybara', '水豚噜噜', 64) }, async (page) => {
    await settle(page);
    await page.click('[data-size="md"]');  // the installed size: nothing to do
    await settle(page);
    assert.equal((await calls(page, 'apply_cursor_pack')).length, 0);

    // Hold the next install until the test lets it go.
    await page.evaluate(() => {
      const first = window.__fake.handlers.apply_cursor_pack;
      window.__fake.handlers.apply_cursor_pack = (args) => new Promise((resolve) => {
        window.__fake.release = () => resolve(first(args));
      });
    });
    await page.click('[data-size="lg"]');
    await page.waitForFunction(() => typeof window.__fake.release === 'function');
    assert.equal(await text(page, '#apply-label'), '正在应用到系统…');
    assert.ok(await page.locator('#restore-btn').isDisabled());
    await page.click('[data-size="xs"]');
    await slide(page, 100, true);
    assert.equal((await feedback(page)).text, '已排队调整为 100px，当前步骤完成后立即生效…');
    await page.evaluate(() => {
      const release = window.__fake.release;
      window.__fake.handlers.apply_cursor_pack = ({ payload }) => Promise.resolve({
        active: true, packId: payload.packId, packName: payload.packName, sizeId: payload.sizeId, sizePx: payload.sizePx,
        appliedAt: 1, platform: 'linux', supported: true,
      });
      release();
    });
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'apply_cursor_pack').length === 2);
    await waitIdle(page);
    const sizes = (await calls(page, 'apply_cursor_pack')).map(({ payload }) => payload.sizePx);
    assert.deepEqual(sizes, [84, 100]);
    assert.deepEqual(await feedback(page), { text: '已实时将「水豚噜噜」指针调整为 100px ✨（无需再去系统设置，指针不会消失）', tone: 'ok' });
    assert.deepEqual(await calls(page, 'switch_pet_skin'), []);
    // Dragging moves only the preview; nothing is stored or sent until the slider is let go.
    await slide(page, 40, false);
    await settle(page);
    assert.equal(await text(page, '#true-size-label'), '40px');
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.cursor.sizePx')), '100');
    assert.equal((await calls(page, 'apply_cursor_pack')).length, 2);
  });
});

test('restore puts the pill back; quick pack switches end on the last pack; the sync button answers by itself', async () => {
  await withStudio({ status: installed('capybara', '水豚噜噜', 64) }, async (page) => {
    await page.click('#restore-btn');
    await waitIdle(page);
    assert.deepEqual(await feedback(page), { text: '已一键恢复为系统默认鼠标指针！', tone: 'ok' });
    assert.equal(await text(page, '#status-pill'), '当前：系统默认');
    for (const id of ['rilakkuma', 'hellokitty', 'usagi', 'rilakkuma']) await page.click(`.pack-tab[data-pack="${id}"]`);
    await settle(page);
    assert.equal(await page.evaluate(() => document.body.dataset.pack), 'rilakkuma');
    assert.equal(await text(page, '#pack-title'), '轻松熊动态鼠标指针');
    assert.equal(await text(page, '.brand-tile b'), 'RILAKKUMA');
    await heroDrawn(page);
    await page.click('#sync-btn');
    await settle(page);
    assert.deepEqual(await calls(page, 'switch_pet_skin'), [{ skin: 'rilakkuma' }]);
    assert.deepEqual(await feedback(page), { text: '已将桌面 3D 键鼠宠切换为「轻松熊」🐻，现在是完整同 IP 桌搭啦！', tone: 'ok' });
  });
});

test('the text field shows each pack\'s whole sample, in the window as it opens and at its smallest', async () => {
  for (const viewport of [{ width: 940, height: 720 }, { width: 760, height: 580 }]) {
    await withStudio({ viewport }, async (page) => {
      const hidden = [];
      for (const id of ['capybara', 'rilakkuma', 'hellokitty', 'usagi']) {
        await page.click(`.pack-tab[data-pack="${id}"]`);
        const field = await page.evaluate(() => {
          const f = /** @type {HTMLInputElement} */ (document.getElementById('text-sample'));
          return { value: f.value, cut: f.scrollWidth - f.clientWidth };
        });
        assert.match(field.value, /^文本选择 \(Text\) · /);
        if (field.cut > 0) hidden.push(`${id}: ${field.cut} px of "${field.value}"`);
      }
      assert.deepEqual(hidden, [], `${viewport.width} px wide`);
    });
  }
});

test('an apply or a restore that could not read the saved setting says so, from the button and from the tray', async () => {
  const NOTICE = '无法读取保存的指针设置 /home/u/.local/share/com.osmir.mizzlet/cursor-settings.json，已改为桌面默认指针';
  const LATER = '无法读取保存的指针设置 /home/u/.local/share/com.osmir.mizzlet/cursor-settings.json，恢复时将改为桌面默认指针';
  await withStudio({ status: installed('capybara', '水豚噜噜', 64) }, async (page) => {
    await page.uncheck('#sync-option');
    await page.evaluate((notice) => {
      window.__fake.handlers.apply_cursor_pack = ({ payload }) => Promise.resolve({ active: true, packId: payload.packId, packName: payload.packName, sizeId: payload.sizeId, sizePx: payload.sizePx, notice });
    }, LATER);
    await page.click('#apply-btn');
    await waitIdle(page);
    assert.deepEqual(await feedback(page), {
      text: `已成功应用「水豚噜噜」动态指针（中号 64px，17 种动态状态）！现在把鼠标滑过下方体验区试试吧 ✨；${LATER}`, tone: 'err',
    });
  });
  await withStudio({ status: installed('capybara', '水豚噜噜', 64) }, async (page) => {
    await page.evaluate((notice) => {
      window.__fake.handlers.restore_system_cursors = () => Promise.resolve({ active: false, notice });
    }, NOTICE);
    await page.click('#restore-btn');
    await waitIdle(page);
    assert.deepEqual(await feedback(page), { text: NOTICE, tone: 'err' });
    assert.equal(await text(page, '#status-pill'), '当前：系统默认');
  });
  // The tray's restore, or the pack let go for a theme the user picked: only the event tells.
  for (const notice of [NOTICE, undefined]) {
    await withStudio({ status: installed('capybara', '水豚噜噜', 64) }, async (page) => {
      await settle(page);
      assert.match(await text(page, '#status-pill'), /^已应用/);
      const before = await feedback(page);
      await page.evaluate((payload) => window.__fake.emit('cursor-theme-changed', payload), { ...INACTIVE, notice });
      assert.equal(await text(page, '#status-pill'), '当前：系统默认');
      assert.deepEqual(await feedback(page), notice ? { text: notice, tone: 'err' } : before);
      // Shown: the native side may let it go.
      assert.deepEqual(await calls(page, 'cursor_notice_seen'), notice ? [{ notice }] : []);
    });
  }
});

test('a notice kept while the studio was closed shows as it opens, and is said seen once', async () => {
  const NOTICE = '无法读取保存的指针设置 /home/u/.local/share/com.osmir.mizzlet/cursor-settings.json: Permission denied，桌面指针未改动';
  for (const status of [{ ...installed('capybara', '水豚噜噜', 64), notice: NOTICE }, { ...INACTIVE, notice: NOTICE }]) {
    await withStudio({ status }, async (page) => {
      await settle(page);
      assert.deepEqual(await feedback(page), { text: NOTICE, tone: 'err' });
      assert.deepEqual(await calls(page, 'cursor_notice_seen'), [{ notice: NOTICE }]);
      assert.match(await text(page, '#status-pill'), status.active ? /^已应用/ : /^当前：系统默认$/);
    });
  }
  // Nothing kept: nothing said, nothing sent.
  await withStudio({ status: installed('capybara', '水豚噜噜', 64) }, async (page) => {
    await settle(page);
    assert.deepEqual(await calls(page, 'cursor_notice_seen'), []);
    assert.equal((await feedback(page)).tone, '');
  });
});

test('without the page interface the studio previews and stores, and says where to apply', async () => {
  await withStudio({ shell: false }, async (page) => {
    await page.click('.pack-tab[data-pack="hellokitty"]');
    await page.click('[data-size="lg"]');
    await page.click('#apply-btn');
    assert.deepEqual(await feedback(page), { text: '当前处于浏览器预览模式，请在 Mizzlet 桌面应用中点击「一键应用指针」。', tone: 'err' });
    await page.click('#restore-btn');
    assert.deepEqual(await feedback(page), { text: '当前处于浏览器预览模式，请在 Mizzlet 桌面应用中恢复系统默认指针。', tone: 'err' });
    await page.click('#sync-btn');
    assert.deepEqual(await feedback(page), { text: '当前处于浏览器预览模式，请在 Mizzlet 桌面应用中切换 Hello Kitty 键鼠宠。', tone: 'err' });
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('mizzlet.cursor.pack'), localStorage.getItem('mizzlet.cursor.size')]), ['hellokitty', 'lg']);
    await settle(page);
    await heroDrawn(page);
  });
});
