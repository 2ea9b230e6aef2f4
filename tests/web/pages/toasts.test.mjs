// The pet page's toast line, update state and star prompt in Chromium, with the fake page
// interface, a driven page clock and a wall clock the test moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './harness.mjs';
import { openPetPage, advance } from './pet-page-support.mjs';
import { APP_VERSION } from '../../../web/shared/version.js';

const suite = pageSuite();

const DAY = 24 * 60 * 60 * 1000;
const WALL_START = Date.UTC(2026, 11, 13, 9, 0, 0);
const STAR_KEY = 'mizzlet.starPrompt.v1';
const FOUND = { available: true, current: APP_VERSION, version: '2.0.0', notes: null, source: 'GitHub', message: '发现新版本 v2.0.0' };
const LOCK_FAILED = '无法切换点击穿透，已保持原来的状态';
const WINDOW_FAILED = '无法打开升级窗口，已改为在后台检查更新';

/**
 * Runs before the page: the wall clock follows the driven page clock from a fixed day and can
 * jump ahead (`__wall.jump`); commands named in `__answers` answer {value} or fail {error}.
 */
function installFakes({ wallStart, answers }) {
  let offset = 0;
  Date.now = () => wallStart + offset + performance.now();
  window.__wall = { jump: (ms) => { offset += ms; } };
  window.__answers = answers;
  Object.defineProperty(window, '__MIZZLET__', {
    configurable: true,
    set(shell) {
      const invoke = shell.invoke;
      shell.invoke = (cmd, args) => {
        const result = invoke(cmd, args);
        const a = window.__answers[cmd];
        if (!a) return result;
        return 'error' in a ? Promise.reject(a.error) : Promise.resolve(a.value);
      };
      Object.defineProperty(window, '__MIZZLET__', { value: shell, writable: true, configurable: true });
    },
  });
}

/** Opens the pet page with the fakes, runs `body`, fails on any page error. */
async function withPage({ answers = {}, ...options }, body) {
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, {
    ...options,
    setup: (p) => p.addInitScript(installFakes, { wallStart: WALL_START, answers }),
  });
  try {
    await body(page);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
}

const emit = async (page, event, payload) => {
  await page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
  await advance(page, 0);
};
const invoked = (page, cmd) => page.evaluate((c) => window.__fakeShell.invoked(c).map((e) => ({ args: e.args, t: e.t })), cmd);
const now = (page) => page.evaluate(() => performance.now());
const toast = (page) => page.evaluate(() => {
  const el = document.getElementById('update-toast');
  return {
    hidden: el.hidden,
    show: el.classList.contains('show'),
    kind: el.classList[1] ?? '',
    text: el.querySelector('.ut-text')?.textContent ?? '',
    buttons: [...el.querySelectorAll('button')].map((b) => `${b.className}|${b.textContent}|${b.getAttribute('aria-label') ?? ''}`),
  };
});
const starRecord = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), STAR_KEY);
const lastTray = async (page) => (await invoked(page, 'sync_tray_state')).at(-1)?.args;
const menuEntry = (page) => page.evaluate(() => ({
  label: document.getElementById('update-label').textContent,
  ready: document.getElementById('menu-update').classList.contains('update-ready'),
  pill: document.getElementById('app-version').classList.contains('has-update'),
}));

test('an update found, downloading and installed: tray item, menu entry and version pill', async () => {
  await withPage({}, async (page) => {
    const steps = [
      // [event, payload, tray label, tray version, in-page entry, offer shown]
      ['update-status', FOUND, '升级到 v2.0.0…', '2.0.0', '升级到 v2.0.0', true],
      ['update-progress', { phase: 'downloading', downloaded: 30, total: 100, percent: 30, finished: false }, '正在下载更新 30%…', '2.0.0', '正在下载更新 30%…', true],
      ['update-progress', { phase: 'installing', downloaded: 0, total: null, percent: 100, finished: false }, '正在安装更新…', '2.0.0', '正在安装更新…', true],
      ['update-progress', { phase: 'restarting', downloaded: 0, total: null, percent: 100, finished: true }, '安装完成，正在重启…', '2.0.0', '安装完成，正在重启…', true],
      ['update-status', { available: false, current: APP_VERSION, version: null, message: '检查更新超时' }, '检查更新（检查失败，点击重试）', null, '检查更新超时', false],
    ];
    for (const [event, payload, tray, version, entry, offer] of steps) {
      const before = (await invoked(page, 'sync_tray_state')).length;
      await emit(page, event, payload);
      await advance(page, 39);
      assert.equal((await invoked(page, 'sync_tray_state')).length, before, `${event}: not before 40 ms`);
      await advance(page, 1);
      const sync = await lastTray(page);
      assert.deepEqual([sync.updateLabel, sync.updateVersion], [tray, version], `${event} ${JSON.stringify(payload)}`);
      assert.deepEqual(await menuEntry(page), { label: entry, ready: offer, pill: offer }, `${event} ${JSON.stringify(payload)}`);
    }
    // None of these is a toast: the tray and the menu carry the update state.
    assert.equal((await toast(page)).hidden, true);
  });
});

test('the background check 8 s after start-up; the updater window only outside a run started at login', async () => {
  for (const atLogin of [false, true]) {
    const answers = {
      check_for_update: { value: FOUND },
      get_autostart_state: { value: { supported: true, enabled: true, launchedByAutostart: atLogin, canEnable: true } },
    };
    await withPage({ answers }, async (page) => {
      const [asked] = await invoked(page, 'get_autostart_state');
      assert.ok(asked, 'the page asks how it was started');
      await advance(page, asked.t + 7999 - (await now(page)));
      assert.deepEqual(await invoked(page, 'check_for_update'), []);
      await advance(page, 1);
      assert.equal((await invoked(page, 'check_for_update')).length, 1);
      const windows = (await invoked(page, 'open_updater_window')).map((e) => e.args);
      assert.deepEqual(windows, atLogin ? [] : [{ autoCheck: false }], `at login: ${atLogin}`);
      assert.equal((await lastTray(page)).updateLabel, '升级到 v2.0.0…');
      assert.equal((await menuEntry(page)).label, '升级到 v2.0.0');
    });
  }
});

test('the update action when the updater window cannot open: a check here and an error toast', async () => {
  const answers = { open_updater_window: { error: 'window failed' }, check_for_update: { value: FOUND } };
  await withPage({ answers }, async (page) => {
    await emit(page, 'pet-command', 'action:update');
    assert.deepEqual((await invoked(page, 'open_updater_window')).map((e) => e.args), [{ autoCheck: true }],
      'the failing window is not asked again');
    assert.equal((await invoked(page, 'check_for_update')).length, 1);
    const t = await toast(page);
    assert.deepEqual([t.kind, t.text, t.show], ['error', WINDOW_FAILED, true]);
    assert.equal((await lastTray(page)).updateLabel, '升级到 v2.0.0…');
    await advance(page, 3600);
    assert.equal((await toast(page)).show, false);
  });
});

test('a browser preview asked for an update: the desktop-only error in the menu and as a toast', async () => {
  await withPage({ shell: false }, async (page) => {
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.openMenu());
    await page.click('#app-version');
    await advance(page, 0);
    const t = await toast(page);
    assert.deepEqual([t.kind, t.text, t.show], ['error', '仅桌面版支持在线升级', true]);
    assert.equal(await page.evaluate(() => document.getElementById('menu').classList.contains('open')), false, 'the menu closed first');
    assert.equal((await menuEntry(page)).label, '仅桌面版支持在线升级');
    await advance(page, 3199);
    assert.equal((await toast(page)).show, true);
    await advance(page, 1);
    assert.equal((await toast(page)).show, false);
  });
});

/** The toast's centre in the viewport. */
const toastCentre = (page) => page.evaluate(() => {
  const r = document.getElementById('update-toast').getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
});

test('a toast stays while the pointer rests on it and hides 1800 ms after it leaves; it takes clicks meanwhile', async () => {
  await withPage({ shell: { rejects: ['set_lock'] } }, async (page) => {
    const hitBefore = (await invoked(page, 'set_hit_shape')).length;
    await emit(page, 'pet-command', 'toggle:lock');
    let t = await toast(page);
    assert.deepEqual([t.kind, t.text, t.show, t.hidden], ['error', LOCK_FAILED, true, false]);
    assert.deepEqual(t.buttons, ['ut-close|×|关闭提示']);
    // The hit shape goes out on the next frame and again 260 ms later, with the toast's box in it.
    await advance(page, 260);
    const hits = (await invoked(page, 'set_hit_shape')).slice(hitBefore);
    assert.ok(hits.length >= 2, `${hits.length} hit shapes`);
    // The toast sits at the window's bottom: its box is the one hit rectangle that was not there before.
    const before = JSON.stringify((await invoked(page, 'set_hit_shape'))[hitBefore - 1].args.rects);
    const added = hits.map((h) => h.args.rects.filter((r) => !before.includes(JSON.stringify(r))));
    assert.ok(added.every((a) => a.length === 1 && a[0][1] > 300), JSON.stringify(added));

    const centre = await toastCentre(page);
    await page.mouse.move(centre.x, centre.y);
    await advance(page, 10_000);
    assert.equal((await toast(page)).show, true, 'stays under the pointer');
    await page.mouse.move(5, 5);
    await advance(page, 1799);
    assert.equal((await toast(page)).show, true);
    await advance(page, 1);
    t = await toast(page);
    assert.deepEqual([t.show, t.hidden], [false, false], 'fading');
    await advance(page, 240);
    assert.equal((await toast(page)).hidden, true);
    const last = (await invoked(page, 'set_hit_shape')).at(-1);
    const bottomBoxes = last.args.rects.filter((r) => !before.includes(JSON.stringify(r)) && r[1] > 300);
    assert.deepEqual(bottomBoxes, [], 'the hidden toast no longer takes clicks');
  });
});

test('a second toast replaces the first at once, with its own hide time', async () => {
  await withPage({ shell: { rejects: ['set_lock'] } }, async (page) => {
    await emit(page, 'autostart-error', { code: 'write_failed', message: '无法写入自启动项' });
    let t = await toast(page);
    assert.deepEqual([t.kind, t.text], ['error', '无法写入自启动项']);
    await advance(page, 1000);
    await emit(page, 'pet-command', 'toggle:lock');
    t = await toast(page);
    assert.deepEqual([t.text, t.show], [LOCK_FAILED, true]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.ut-text').length), 1);
    // The first one's 5200 ms would end at 5200; the second one's 3600 ms ends at 4600.
    await advance(page, 3599);
    assert.equal((await toast(page)).show, true);
    await advance(page, 1);
    assert.equal((await toast(page)).show, false);
  });
});

/** When the page's chances come: every 25 s from the start of the shell's run. */
async function chanceTimes(page) {
  const [started] = await invoked(page, 'get_autostart_state');
  return (k) => started.t + 25_000 * k;
}
const advanceTo = async (page, at) => advance(page, at - (await now(page)));

test('the star prompt: a chosen skin and 90 s of run time, snoozed, 14 days, never a third time', async () => {
  await withPage({}, async (page) => {
    const chance = await chanceTimes(page);
    await emit(page, 'pet-command', 'skin:cat');
    await advanceTo(page, chance(3));
    assert.equal((await toast(page)).hidden, true, 'not at 75 s');
    await advanceTo(page, chance(4));
    let t = await toast(page);
    assert.deepEqual([t.kind, t.text, t.show], ['star', '开源免费 · 喜欢求个 Star', true]);
    assert.deepEqual(t.buttons, ['ut-btn star|★ 点 Star|', 'ut-close|×|关闭提示']);
    const first = await starRecord(page);
    assert.deepEqual([first.status, first.shownCount], ['snoozed', 1]);

    // It times out after 14 s and stays away: 13 days later nothing, 14 days later once more.
    await advance(page, 14_000);
    assert.equal((await toast(page)).show, false);
    await page.evaluate((ms) => window.__wall.jump(ms), 13 * DAY);
    await advanceTo(page, chance(6));
    assert.equal((await starRecord(page)).shownCount, 1, '13 days after');
    await page.evaluate((ms) => window.__wall.jump(ms), DAY);
    await advanceTo(page, chance(7));
    t = await toast(page);
    assert.deepEqual([t.kind, t.show], ['star', true], '14 days after');
    assert.deepEqual([(await starRecord(page)).status, (await starRecord(page)).shownCount], ['dismissed', 2]);

    await advance(page, 14_000);
    await page.evaluate((ms) => window.__wall.jump(ms), 100 * DAY);
    await advanceTo(page, chance(9));
    assert.equal((await toast(page)).hidden, true, 'never a third time');
    assert.equal((await starRecord(page)).shownCount, 2);
  });
});

test('the star prompt waits for a quiet keyboard, refuses an open menu, and the close button ends it', async () => {
  await withPage({ answers: { get_autostart_state: { value: { launchedByAutostart: false } } } }, async (page) => {
    const chance = await chanceTimes(page);
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.petHead());
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.petHead());
    assert.equal(await page.evaluate(() => window.__MIZZLET_AI_DEBUG.reactions().pats), 2);
    // A key 1 s before the chance at 100 s: not now; the menu open at 125 s: not then either.
    await advanceTo(page, chance(4) - 1000);
    await emit(page, 'pet-input', { kind: 'keydown', label: 'A' });
    await emit(page, 'pet-input', { kind: 'keyup', label: 'A' });
    await advanceTo(page, chance(4));
    assert.equal((await toast(page)).hidden, true, 'typing a second ago');
    await emit(page, 'pet-command', 'action:open-menu');
    await advanceTo(page, chance(5));
    assert.equal((await toast(page)).hidden, true, 'menu open');
    await emit(page, 'pet-menu-closed', null);
    await advanceTo(page, chance(6));
    assert.deepEqual([(await toast(page)).kind, (await toast(page)).show], ['star', true]);

    await page.click('#update-toast .ut-close');
    await advance(page, 300);
    assert.equal((await toast(page)).hidden, true);
    assert.equal((await starRecord(page)).status, 'dismissed');
    await page.evaluate((ms) => window.__wall.jump(ms), 30 * DAY);
    await advanceTo(page, chance(8));
    assert.equal((await toast(page)).hidden, true);
    assert.equal((await page.evaluate(() => window.__MIZZLET_AI_DEBUG.starState())).status, 'dismissed');
  });
});

test('delight after a cursor theme: not in the first 30 s, 2200 ms after the event later; the star button celebrates', async () => {
  await withPage({}, async (page) => {
    await emit(page, 'cursor-theme-changed', { active: true });
    await advance(page, 2200);
    assert.equal((await toast(page)).hidden, true, '2.2 s after start-up');
    await emit(page, 'cursor-theme-changed', { active: false });
    await advanceTo(page, 40_000);
    await emit(page, 'cursor-theme-changed', { active: false });
    await advance(page, 3000);
    assert.equal((await toast(page)).hidden, true, 'an inactive theme is no delight');
    await emit(page, 'cursor-theme-changed', { active: true });
    await advance(page, 2199);
    assert.equal((await toast(page)).hidden, true);
    await advance(page, 1);
    assert.deepEqual([(await toast(page)).kind, (await toast(page)).show], ['star', true]);

    const before = await page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
    await page.click('#update-toast .ut-btn.star');
    await advance(page, 0);
    const after = await page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
    assert.deepEqual((await invoked(page, 'open_external_url')).map((e) => e.args), [{ url: 'https://github.com/osmir/mizzlet' }]);
    assert.equal(after.hearts - before.hearts, 5);
    assert.equal(after.stars - before.stars, 7);
    assert.equal(after.bubbleVisible, true);
    assert.equal(await page.evaluate(() => document.querySelector('#pet-bubble .pb-text').textContent), '谢谢你的 Star！我会继续陪你写代码 ✨');
    assert.equal(await page.evaluate(() => document.getElementById('pet-bubble').classList.contains('cheer')), true);
    assert.equal((await starRecord(page)).status, 'starred');
    await advance(page, 300);
    assert.equal((await toast(page)).hidden, true);
    await advance(page, 3300);
    assert.equal((await page.evaluate(() => window.__MIZZLET_AI_DEBUG.state())).bubbleVisible, false, 'the thanks go after 3.6 s');
  });
});

test('the tray\'s repository item and the menu\'s "github" end the prompt without a celebration', async () => {
  await withPage({}, async (page) => {
    await emit(page, 'github-opened', true);
    assert.equal((await starRecord(page)).status, 'starred');
    assert.deepEqual(await invoked(page, 'open_external_url'), [], 'the tray opened the page itself');
  });
  await withPage({}, async (page) => {
    const before = await page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
    await emit(page, 'pet-menu-action', { act: 'github' });
    assert.deepEqual((await invoked(page, 'open_external_url')).map((e) => e.args), [{ url: 'https://github.com/osmir/mizzlet' }]);
    assert.equal((await starRecord(page)).status, 'starred');
    const after = await page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
    assert.deepEqual([after.hearts, after.bubbleVisible], [before.hearts, false]);
  });
});
