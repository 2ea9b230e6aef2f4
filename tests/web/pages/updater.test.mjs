// The updater page on a scripted native side: how it starts from the snapshot and the address,
// each mode and what moves it on (check results, installation progress, failures), the notes as
// text, the guards while an installation is shown, Escape, the star link, the preview modes
// (screenshots kept) and the page without the page interface.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdir } from 'node:fs/promises';

import { pageSuite } from './harness.mjs';
import { APP_VERSION } from '../../../web/shared/version.js';

const suite = pageSuite();

const MiB = 1048576;
const FOUND = {
  available: true, current: APP_VERSION, version: '1.7.0', notes: '- 更快\n- 更稳\n- 更好看', source: 'GitHub', message: '发现新版本',
};
// Found for a program the native side may not replace (under /usr/local, say).
const MANUAL_REASON = 'Mizzlet 安装在系统目录（/usr/local/bin），由系统的软件包管理器或管理员维护，无法自动更新，请前往下载页获取新版本';
const DOWNLOAD_PAGE = 'https://github.com/osmir/mizzlet/releases';
const FOUND_BY_HAND = { ...FOUND, message: MANUAL_REASON, download_page: DOWNLOAD_PAGE };
const LATEST = { available: false, current: APP_VERSION, version: null, notes: null, source: 'GitHub', message: '已是最新版本（暂无线上更新包）' };
const SNAPSHOT = { current: APP_VERSION, info: null, installing: false, phase: null, percent: null, auto_check: true };

/**
 * The fake native side. `answers` maps a command to {value} or {error} (an absent error text
 * is `null`), or {hold: true} for a command that never answers. Calls go to `__fake.calls`;
 * `__fake.emit` sends an event; `__fake.answers` can be replaced from the test. An answer comes
 * a few milliseconds later, or at once (`now`) where the page's clock is driven by the test.
 */
function installFake({ answers, shell, now }) {
  if (!shell) return;
  const fake = { calls: [], listeners: {}, closes: 0, answers };
  fake.emit = (event, payload) => (fake.listeners[event] ?? []).forEach((h) => h({ event, payload }));
  window.__fake = fake;
  window.__MIZZLET__ = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args });
      const a = fake.answers[cmd];
      if (!a) return Promise.reject(`unknown command ${cmd}`);
      if (a.hold) return new Promise(() => {});
      const answer = (resolve, reject) => ('error' in a ? reject(a.error) : resolve(a.value));
      return new Promise((resolve, reject) => (now ? answer(resolve, reject) : setTimeout(() => answer(resolve, reject), 5)));
    },
    listen(event, handler) {
      (fake.listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
    emit: () => Promise.resolve(),
    emitTo: () => Promise.resolve(),
    window: { label: 'updater', close: () => { fake.closes += 1; return Promise.resolve(); } },
    monitors: {},
  };
}

// With `clock`, the page's timers run only when the test drives them: `page.clock.runFor` then
// shows what the page would have done by that time, without waiting for it.
async function withUpdater({ query = '?autoCheck=1', answers = {}, shell = true, clock = false } = {}, body) {
  // One context for the file, a fresh page per case: pages are cheap, contexts are not.
  suite.context ??= await suite.browser.newContext({ viewport: { width: 430, height: 320 } });
  const { context } = suite;
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  const all = { get_updater_snapshot: { value: SNAPSHOT }, check_for_update: { value: LATEST }, install_update: { hold: true },
    open_external_url: { value: null }, ...answers };
  await page.addInitScript(installFake, { answers: all, shell, now: clock });
  if (clock) await page.clock.install();
  try {
    await page.goto(`${suite.server.base}/updater.html${query}`);
    await body(page, context);
    assert.equal(await page.evaluate(() => window.__owned), undefined, 'no text from outside ran as markup');
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
}

/** What the page shows, in one record. */
const view = (page) => page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  const shown = ['checking', 'notes', 'progress', 'state'].filter((v) => !document.getElementById(`view-${v}`).hidden);
  const pill = document.getElementById('source');
  return {
    title: t('title'), subtitle: t('subtitle'), view: shown.join(','), source: pill.hidden ? null : pill.textContent,
    buttons: [...document.querySelectorAll('#actions button')].map((b) => `${b.textContent}${b.classList.contains('primary') ? '*' : ''}${b.disabled ? '(off)' : ''}`),
    state: shown[0] === 'state' ? [t('badge'), t('state-title'), t('state-text')] : null,
    progress: shown[0] === 'progress' ? [t('progress-line'), t('progress-percent'), t('progress-sub'), document.getElementById('progress-bar').style.width] : null,
  };
});
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args ?? null), cmd);
const titled = (page, title) => page.waitForFunction((t) => document.getElementById('title').textContent === t, title);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
const click = (page, label) => page.locator('#actions button', { hasText: label }).click();
const closes = (page) => page.evaluate(() => window.__fake.closes);

test('start-up: the snapshot, the address and the check decide the first view', async () => {
  const cases = [
    {
      name: 'a found update',
      answers: { check_for_update: { value: FOUND } },
      title: '发现新版本 Mizzlet v1.7.0', subtitle: `当前版本 v${APP_VERSION}，可立即下载并安装`, view: 'notes', source: 'GitHub',
      buttons: ['稍后提醒', '立即更新*'], checks: 1,
    },
    {
      name: 'a found update that is installed by hand',
      answers: { check_for_update: { value: FOUND_BY_HAND } },
      title: '发现新版本 Mizzlet v1.7.0', subtitle: `当前版本 v${APP_VERSION}，请前往下载页手动更新`, view: 'state', source: 'GitHub',
      buttons: ['稍后提醒', '前往下载页*'], checks: 1, state: ['↓', '需要手动更新', MANUAL_REASON],
    },
    {
      // The tray after a check that found an update: the stored result at once, no new check.
      name: 'the tray after a found update', query: '?autoCheck=0',
      answers: { get_updater_snapshot: { value: { ...SNAPSHOT, info: { ...FOUND, current: '1.6.13' }, auto_check: false } } },
      title: '发现新版本 Mizzlet v1.7.0', subtitle: '当前版本 v1.6.13，可立即下载并安装', view: 'notes', source: 'GitHub',
      buttons: ['稍后提醒', '立即更新*'], checks: 0,
    },
    {
      name: 'a stored result that wants a check anyway', query: '?autoCheck=1',
      answers: { get_updater_snapshot: { value: { ...SNAPSHOT, info: FOUND } } },
      title: '已是最新版本', subtitle: `Mizzlet v${APP_VERSION} 当前已是最新版`, view: 'state', source: 'GitHub',
      buttons: ['重新检查', '好*'], checks: 1,
    },
    {
      name: 'no stored result: a check even with autoCheck=0', query: '?autoCheck=0',
      answers: { get_updater_snapshot: { value: { ...SNAPSHOT, auto_check: false } } },
      title: '已是最新版本', view: 'state', buttons: ['重新检查', '好*'], checks: 1,
    },
    {
      name: 'an installation running', query: '?autoCheck=1',
      answers: { get_updater_snapshot: { value: { ...SNAPSHOT, info: FOUND, installing: true, phase: 'installing', percent: 100 } } },
      title: '正在更新到 v1.7.0', subtitle: `当前版本 v${APP_VERSION}`, view: 'progress', source: 'GitHub', buttons: ['正在更新…(off)'], checks: 0,
      progress: ['校验完成，正在替换 Mizzlet 程序文件…', '100%', '新版本就位后 Mizzlet 将自动重启，无需任何操作', '100%'],
    },
    {
      name: 'a failed snapshot', answers: { get_updater_snapshot: { error: 'poisoned lock: another task failed inside' } },
      title: '已是最新版本', view: 'state', buttons: ['重新检查', '好*'], checks: 1,
    },
    {
      name: 'a timeout message', answers: { check_for_update: { value: { ...LATEST, message: '连接更新服务器超时，请稍后重试' } } },
      title: '检查或更新失败', subtitle: `当前版本 v${APP_VERSION}`, view: 'state', buttons: ['关闭', '重试*'], checks: 1,
      state: ['!', '未能完成本次更新操作', '连接更新服务器超时，请稍后重试'],
    },
    {
      name: 'a failed check without text', answers: { check_for_update: { error: null } },
      title: '检查或更新失败', view: 'state', buttons: ['关闭', '重试*'], checks: 1,
      state: ['!', '未能完成本次更新操作', '检查更新失败，请稍后重试'],
    },
  ];
  for (const c of cases) {
    await withUpdater({ query: c.query, answers: c.answers, clock: true }, async (page) => {
      await titled(page, c.title);
      await page.clock.runFor(60_000);  // a stray second check would have been sent by now
      const v = await view(page);
      const expected = { title: c.title, view: c.view, buttons: c.buttons };
      if (c.subtitle) expected.subtitle = c.subtitle;
      if ('source' in c) expected.source = c.source;
      if (c.state) expected.state = c.state;
      if (c.progress) expected.progress = c.progress;
      assert.deepEqual(Object.fromEntries(Object.keys(expected).map((k) => [k, v[k]])), expected, c.name);
      assert.equal((await calls(page, 'check_for_update')).length, c.checks, c.name);
    });
  }
});

test('an update installed by hand opens the download page and never starts an installation', async () => {
  await withUpdater({ answers: { check_for_update: { value: FOUND_BY_HAND } } }, async (page) => {
    await titled(page, '发现新版本 Mizzlet v1.7.0');
    await click(page, '前往下载页');
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'open_external_url'));
    assert.deepEqual(await calls(page, 'open_external_url'), [{ url: DOWNLOAD_PAGE }]);
    assert.equal((await calls(page, 'install_update')).length, 0);
    // A later result without the download page offers the installation again.
    await emit(page, 'update-status', FOUND);
    await page.waitForFunction(() => document.getElementById('subtitle').textContent.includes('可立即下载并安装'));
    assert.deepEqual((await view(page)).buttons, ['稍后提醒', '立即更新*']);
  });
});

test('a check shows the checking view, and retrying after an error checks again', async () => {
  await withUpdater({ answers: { check_for_update: { hold: true } } }, async (page) => {
    await titled(page, '正在检查更新…');
    assert.deepEqual(await view(page), {
      title: '正在检查更新…', subtitle: `当前版本 v${APP_VERSION}`, view: 'checking', source: null, buttons: ['取消'], state: null, progress: null,
    });
    await page.evaluate((current) => { window.__fake.answers.check_for_update = { value: { available: false, current, message: '无法连接更新服务器，请检查网络' } }; }, APP_VERSION);
    await emit(page, 'updater-trigger', { autoCheck: true });
    await titled(page, '检查或更新失败');
    assert.deepEqual((await view(page)).state, ['!', '未能完成本次更新操作', '无法连接更新服务器，请检查网络']);
    await page.evaluate((current) => { window.__fake.answers.check_for_update = { value: { available: false, current, message: '已是最新版本' } }; }, APP_VERSION);
    await click(page, '重试');
    await titled(page, '已是最新版本');
    assert.equal((await calls(page, 'install_update')).length, 0);
    assert.equal((await calls(page, 'check_for_update')).length, 3);
    // A trigger without a check asked for, and a pushed result, while nothing runs.
    await emit(page, 'updater-trigger', { autoCheck: false });
    await emit(page, 'update-status', FOUND);
    await titled(page, '发现新版本 Mizzlet v1.7.0');
    assert.equal((await calls(page, 'check_for_update')).length, 3);
  });
});

test('installing: progress, the guards while it runs, and a failure that retries the install', async () => {
  await withUpdater({ answers: { check_for_update: { value: FOUND } } }, async (page) => {
    await titled(page, '发现新版本 Mizzlet v1.7.0');
    await click(page, '立即更新');
    await titled(page, '正在更新到 v1.7.0');
    assert.deepEqual((await view(page)).progress, ['正在下载安装包…', '0%', '已启用GitHub并自动校验签名', '0%']);
    assert.deepEqual((await view(page)).buttons, ['正在更新…(off)']);

    const steps = [
      [{ phase: 'downloading', downloaded: 3.5 * MiB, total: 7 * MiB, percent: 50, finished: false },
        ['正在下载安装包…', '50%', '已下载 3.5 MB / 7.0 MB（GitHub）', '50%']],
      // All bytes in: sizes go, the percent stays full.
      [{ phase: 'downloading', downloaded: 0, total: null, percent: 100, finished: false },
        ['正在下载安装包…', '100%', '已启用GitHub并自动校验签名', '100%']],
      [{ phase: 'installing', downloaded: 0, total: null, percent: 100, finished: false },
        ['校验完成，正在替换 Mizzlet 程序文件…', '100%', '新版本就位后 Mizzlet 将自动重启，无需任何操作', '100%']],
    ];
    for (const [payload, progress] of steps) {
      await emit(page, 'update-progress', payload);
      assert.deepEqual((await view(page)).progress, progress, JSON.stringify(payload));
    }
    // Nothing on the page interrupts it: no close, no check, no second install.
    await page.keyboard.press('Escape');
    await emit(page, 'update-status', LATEST);
    await emit(page, 'updater-trigger', { autoCheck: true });
    await page.locator('#actions button').click({ force: true });
    assert.equal((await view(page)).title, '正在更新到 v1.7.0');
    assert.equal(await closes(page), 0);
    assert.equal((await calls(page, 'check_for_update')).length, 1);
    assert.equal((await calls(page, 'install_update')).length, 1);

    await emit(page, 'update-progress', { phase: 'restarting', finished: true });
    const restarting = await view(page);
    assert.deepEqual(restarting.progress, ['安装完成，正在自动重启 Mizzlet…', '100%', '旧版将自动退出，稍后即以新版本启动', '100%']);
    assert.deepEqual(restarting.buttons, ['正在重启…(off)']);
  });

  await withUpdater({ answers: { check_for_update: { value: FOUND }, install_update: { error: '签名校验失败' } } }, async (page) => {
    await titled(page, '发现新版本 Mizzlet v1.7.0');
    await click(page, '立即更新');
    await titled(page, '检查或更新失败');
    assert.deepEqual((await view(page)).state, ['!', '未能完成本次更新操作', '签名校验失败']);
    await page.evaluate(() => { window.__fake.answers.install_update = { error: null }; });
    await click(page, '重试');
    await page.waitForFunction(() => document.getElementById('state-text').textContent === '更新安装失败，请重试');
    assert.equal((await calls(page, 'install_update')).length, 2);
    assert.equal((await calls(page, 'check_for_update')).length, 1);
  });

  // Progress from elsewhere (the pet page started it) takes the page over, even mid-check.
  await withUpdater({ answers: { check_for_update: { hold: true } } }, async (page) => {
    await titled(page, '正在检查更新…');
    await emit(page, 'update-progress', { phase: 'downloading', downloaded: 1024, total: null, percent: null });
    assert.deepEqual((await view(page)).progress, ['正在下载安装包…', '0%', '已启用镜像加速并自动校验签名', '0%']);
    assert.equal((await view(page)).title, '正在下载更新');
  });
});

test('release notes: one list or paragraphs, always as text', async () => {
  const cases = [
    { notes: '本次更新亮点：\n- 一\n* 二\n• 三', expect: { p: [], li: ['一', '二', '三'] } },
    { notes: '修复：\r\n- 一\r\n- 二\r\n说明一', expect: { p: ['修复：', '说明一'], li: ['一', '二'] } },
    { notes: '修复：\n- 一\n- 二\n说明一\n说明二', expect: { p: ['修复：', '- 一', '- 二', '说明一', '说明二'], li: [] } },
    { notes: '甲\n- 一\n乙\n丙\n丁', expect: { p: ['甲', '- 一', '乙', '丙', '丁'], li: [] } },
    { notes: '   \n ', expect: { p: ['包含稳定性改进、交互体验优化与最新性能提升。'], li: [] } },
    { notes: null, expect: { p: ['包含稳定性改进、交互体验优化与最新性能提升。'], li: [] } },
    { notes: '-没有空格\n<img src=x onerror="window.__owned=1">', expect: { p: ['-没有空格', '<img src=x onerror="window.__owned=1">'], li: [] } },
    { notes: '- <b>粗</b>', expect: { p: [], li: ['<b>粗</b>'] } },
  ];
  for (const c of cases) {
    await withUpdater({ answers: { check_for_update: { value: { ...FOUND, notes: c.notes } } } }, async (page) => {
      await titled(page, '发现新版本 Mizzlet v1.7.0');
      const shown = await page.evaluate(() => ({
        p: [...document.querySelectorAll('#notes p')].map((n) => n.textContent),
        li: [...document.querySelectorAll('#notes li')].map((n) => n.textContent),
        lists: document.querySelectorAll('#notes ul').length,
        markup: document.querySelectorAll('#notes img, #notes b').length,
      }));
      assert.deepEqual({ p: shown.p, li: shown.li }, c.expect, JSON.stringify(c.notes));
      assert.equal(shown.lists, c.expect.li.length ? 1 : 0);
      assert.equal(shown.markup, 0);
    });
  }
});

test('closing: Escape and the buttons close outside an installation; the star opens the repository', async () => {
  await withUpdater({}, async (page) => {
    await titled(page, '已是最新版本');
    await page.keyboard.press('Escape');
    assert.equal(await closes(page), 1);
    await click(page, '好');
    assert.equal(await closes(page), 2);
    await page.click('#star');
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'open_external_url'));
    assert.deepEqual(await calls(page, 'open_external_url'), [{ url: 'https://github.com/osmir/mizzlet' }]);
  });
  // A failing close or star is not the page's error.
  await withUpdater({ answers: { open_external_url: { error: '不允许打开该链接' } }, clock: true }, async (page) => {
    await titled(page, '已是最新版本');
    await page.evaluate(() => { window.__MIZZLET__.window.close = () => Promise.reject('gone'); });
    await page.keyboard.press('Escape');
    await page.click('#star');
    await page.clock.runFor(60_000);
  });
});

test('preview modes render without the native side', async () => {
  const dir = process.env.MIZZLET_SHOT_DIR;
  if (dir) await mkdir(dir, { recursive: true });
  const cases = [
    { mode: 'checking', title: '正在检查更新…', subtitle: '当前版本 v1.1.0', view: 'checking', buttons: ['取消'] },
    { mode: 'available', title: '发现新版本 Mizzlet v1.1.1', subtitle: '当前版本 v1.1.0，可立即下载并安装', view: 'notes', buttons: ['稍后提醒', '立即更新*'] },
    {
      mode: 'downloading', title: '正在更新到 v1.1.1', subtitle: '当前版本 v1.1.0', view: 'progress', buttons: ['正在更新…(off)'],
      progress: ['正在下载安装包…', '64%', '已下载 7.4 MB / 11.6 MB（镜像加速）', '64%'],
    },
    {
      mode: 'latest', title: '已是最新版本', subtitle: 'Mizzlet v1.1.0 当前已是最新版', view: 'state', buttons: ['重新检查', '好*'],
      state: ['✓', '当前版本无需更新', '有新版本发布时会在菜单中提醒你。'],
    },
    {
      mode: 'error', title: '检查或更新失败', subtitle: '当前版本 v1.1.0', view: 'state', buttons: ['关闭', '重试*'], source: null,
      state: ['!', '未能完成本次更新操作', '连接更新服务器超时，请检查网络后重试。'],
    },
    { mode: 'unknown', title: '正在检查更新…', subtitle: '当前版本 v1.1.0', view: 'checking', buttons: ['取消'] },
    // The updater never hands the installation to another program: "opened" shows the check.
    { mode: 'opened', title: '正在检查更新…', subtitle: '当前版本 v1.1.0', view: 'checking', buttons: ['取消'] },
  ];
  for (const c of cases) {
    await withUpdater({ query: `?preview=${c.mode}&autoCheck=1`, clock: true }, async (page) => {
      await titled(page, c.title);
      const v = await view(page);
      const expected = { title: c.title, subtitle: c.subtitle, view: c.view, buttons: c.buttons, source: 'source' in c ? c.source : '镜像加速' };
      if (c.state) expected.state = c.state;
      if (c.progress) expected.progress = c.progress;
      assert.deepEqual(Object.fromEntries(Object.keys(expected).map((k) => [k, v[k]])), expected, c.mode);
      if (c.mode === 'available') assert.equal(await page.locator('#notes li').count(), 3);
      await page.clock.runFor(60_000);
      assert.deepEqual(await page.evaluate(() => window.__fake.calls), [], 'a preview asks nothing');
      assert.deepEqual(await page.evaluate(() => Object.keys(window.__fake.listeners)), [], 'and listens to nothing');
      // Everything fits the fixed window: nothing scrolls or spills.
      const fits = await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth);
      assert.ok(fits, `${c.mode} fits 430 x 320`);
      if (dir) await page.screenshot({ path: path.join(dir, `updater-${c.mode}.png`) });
    });
  }
});

test('without the page interface: the page stays usable and the star opens a browser tab', async () => {
  await withUpdater({ shell: false }, async (page, context) => {
    await titled(page, '正在检查更新…');
    await context.route('https://github.com/**', (route) => route.fulfill({ body: 'ok' }));
    const [tab] = await Promise.all([context.waitForEvent('page'), page.click('#star')]);
    await tab.waitForLoadState();
    assert.equal(tab.url(), 'https://github.com/osmir/mizzlet');
  });
});
