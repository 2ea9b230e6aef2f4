// The start-at-login controller in a real page, on a scripted native side: the switch shows only
// what the native side reported, its busy state while a switch runs, each failure's notice and
// tooltip in both languages, the events from the tray, and a page without the native side.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { pageSuite } from './harness.mjs';

const suite = pageSuite();

const OFF = {
  supported: true, enabled: false, launchedByAutostart: false, canEnable: true, blockReason: null, blockMessage: null, blockMessageEn: null,
};
const ON = { ...OFF, enabled: true };
const TEMP = {
  ...OFF, canEnable: false, blockReason: 'temp_directory',
  blockMessage: '当前正从系统临时目录运行，请先将 Mizzlet 安装或移动到固定目录后再开启开机自启动',
  blockMessageEn: 'Mizzlet is running from a temporary directory. Please install or move it to a permanent folder first',
};
const TEMP_ERROR = { code: 'temp_directory', message: '另一段文字', messageEn: 'other words', state: TEMP };
const VERIFY_ERROR = {
  code: 'verify_failed', message: '开机自启动项写入后未生效，请在桌面的「启动应用程序」设置中允许 Mizzlet',
  messageEn: 'The autostart entry did not take effect. Please allow Mizzlet in Startup Applications', state: OFF,
};

/**
 * The fake native side: `answers` maps a command to a list of answers used in turn (the last
 * one repeats), each {value}, {error} or {hold: true} (answered by `__fake.release()`).
 */
function installFake({ answers, shell }) {
  if (!shell) return;
  const fake = { calls: [], listeners: {}, held: [] };
  fake.emit = (event, payload) => (fake.listeners[event] ?? []).forEach((h) => h({ event, payload }));
  fake.release = () => fake.held.splice(0).forEach((f) => f());
  window.__fake = fake;
  window.__MIZZLET__ = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args });
      const list = answers[cmd] ?? [{ error: `unknown command ${cmd}` }];
      const seen = fake.calls.filter((c) => c.cmd === cmd).length;
      const a = list[Math.min(seen, list.length) - 1];
      return new Promise((resolve, reject) => {
        const settle = () => ('error' in a ? reject(a.error) : resolve(a.value));
        if (a.hold) fake.held.push(() => resolve(a.value));
        else setTimeout(settle, 5);
      });
    },
    listen(event, handler) {
      (fake.listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
    emit: () => Promise.resolve(),
    emitTo: () => Promise.resolve(),
    window: { label: 'main' },
    monitors: {},
  };
}

async function withSwitch({ answers = {}, lang = 'zh', shell = true } = {}, body) {
  suite.context ??= await suite.browser.newContext();
  const page = await suite.context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.addInitScript(installFake, { answers: { get_autostart_state: [{ value: OFF }], ...answers }, shell });
  try {
    await page.goto(`${suite.server.base}/__fixtures__/autostart.html?lang=${lang}`);
    await page.waitForFunction(() => window.__ready === true);
    await body(page);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
}

/** The switch as a person and a screen reader see it. */
const shown = (page) => page.evaluate(() => {
  const b = document.getElementById('switch');
  const n = document.getElementById('notice');
  return {
    on: b.classList.contains('on'), checked: b.getAttribute('aria-checked'), busy: b.getAttribute('aria-busy'),
    blocked: b.classList.contains('is-blocked'), tip: b.title, label: document.getElementById('label').textContent,
    notice: n.hidden ? null : { text: n.textContent, cls: n.className },
  };
});
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args ?? null), cmd);
const feedback = (page) => page.evaluate(() => window.__feedback);
const flip = async (page) => {
  const before = (await calls(page, 'set_autostart_enabled')).length;
  await page.click('#switch');
  await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === 'set_autostart_enabled').length > n, before);
  await page.waitForFunction(() => document.getElementById('switch').getAttribute('aria-busy') === 'false');
};

test('switching: each outcome as the switch, its notice and the feedback show it', async () => {
  const cases = [
    {
      name: 'switched on', answers: { set_autostart_enabled: [{ value: ON }] },
      shown: { on: true, checked: 'true', blocked: false, tip: '已开启开机自启动（登录后静默出现在桌角，不弹窗打扰）', notice: null },
      feedback: { kind: 'success', text: '已开启开机自启动（下次登录将静默启动）' },
    },
    {
      // A block code shows our own text, whatever the record's message says.
      name: 'blocked', answers: { set_autostart_enabled: [{ error: TEMP_ERROR }] },
      shown: { on: false, checked: 'false', blocked: true, tip: TEMP.blockMessage, notice: { text: TEMP.blockMessage, cls: 'autostart-notice is-warn' } },
      feedback: { kind: 'warn', text: TEMP.blockMessage },
    },
    {
      name: 'blocked, in English', lang: 'en', answers: { set_autostart_enabled: [{ error: TEMP_ERROR }] },
      shown: { on: false, blocked: true, tip: TEMP.blockMessageEn, notice: { text: TEMP.blockMessageEn, cls: 'autostart-notice is-warn' } },
      feedback: { kind: 'warn', text: TEMP.blockMessageEn },
    },
    {
      name: 'verify failed, in English', lang: 'en', answers: { set_autostart_enabled: [{ error: VERIFY_ERROR }] },
      shown: { on: false, blocked: false, tip: 'Start Mizzlet silently in the desktop corner when you log in', notice: { text: VERIFY_ERROR.messageEn, cls: 'autostart-notice is-error' } },
      feedback: { kind: 'error', text: VERIFY_ERROR.messageEn },
    },
    {
      // No state with the error and the re-read fails as well: never shown on.
      name: 'failed twice', answers: { get_autostart_state: [{ value: OFF }, { error: 'read failed' }], set_autostart_enabled: [{ error: 'disk full' }] },
      shown: { on: false, checked: 'false', notice: { text: 'disk full', cls: 'autostart-notice is-error' } },
      feedback: { kind: 'error', text: 'disk full' },
    },
    {
      // No state with the error, but the re-read says it is on after all.
      name: 'failed, re-read on', answers: { get_autostart_state: [{ value: OFF }, { value: ON }], set_autostart_enabled: [{ error: null }] },
      shown: { on: true, checked: 'true', notice: { text: '切换开机自启动失败，请检查 ~/.config/autostart 目录后重试', cls: 'autostart-notice is-error' } },
      feedback: { kind: 'error', text: '切换开机自启动失败，请检查 ~/.config/autostart 目录后重试' },
    },
  ];
  for (const c of cases) {
    await withSwitch({ answers: c.answers, lang: c.lang }, async (page) => {
      await flip(page);
      const s = await shown(page);
      assert.deepEqual(Object.fromEntries(Object.keys(c.shown).map((k) => [k, s[k]])), c.shown, c.name);
      assert.deepEqual(await feedback(page), [c.feedback], c.name);
      assert.deepEqual(await calls(page, 'set_autostart_enabled'), [{ enabled: true }], c.name);
    });
  }
});

test('busy while a switch runs: a second click sends nothing', async () => {
  await withSwitch({ answers: { set_autostart_enabled: [{ hold: true, value: ON }] } }, async (page) => {
    await page.click('#switch');
    await page.waitForFunction(() => document.getElementById('switch').getAttribute('aria-busy') === 'true');
    assert.equal((await shown(page)).on, false, 'not on before the native side says so');
    await page.click('#switch');
    assert.equal((await calls(page, 'set_autostart_enabled')).length, 1);
    await page.evaluate(() => window.__fake.release());
    await page.waitForFunction(() => document.getElementById('switch').classList.contains('on'));
    // Now on: the next click switches off.
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await page.click('#switch');
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'set_autostart_enabled'));
    assert.deepEqual(await calls(page, 'set_autostart_enabled'), [{ enabled: false }]);
  });
});

test('events from the tray: a change and an error', async () => {
  await withSwitch({ answers: { get_autostart_state: [{ value: TEMP }] } }, async (page) => {
    // Blocked from the start: the tooltip says why, in the page's language.
    assert.deepEqual(await shown(page), {
      on: false, checked: 'false', busy: 'false', blocked: true, tip: TEMP.blockMessage, label: '开机自启动', notice: null,
    });
    await page.evaluate((e) => window.__fake.emit('autostart-error', e), TEMP_ERROR);
    assert.deepEqual((await shown(page)).notice, { text: TEMP.blockMessage, cls: 'autostart-notice is-warn' });
    await page.evaluate((s) => window.__fake.emit('autostart-changed', s), ON);
    const after = await shown(page);
    assert.equal(after.on, true);
    assert.equal(after.notice, null, 'switched on elsewhere: the notice goes');
    await page.evaluate(() => window.__fake.emit('autostart-changed', 'nonsense'));
    assert.equal((await shown(page)).on, true);
    await page.evaluate((e) => window.__fake.emit('autostart-error', e), { code: 'disable_failed', message: '关闭开机自启动失败：busy' });
    const failed = await shown(page);
    assert.equal(failed.on, false, 'an error without a state shows the switch off');
    assert.deepEqual(failed.notice, { text: '关闭开机自启动失败：busy', cls: 'autostart-notice is-error' });
  });
});

test('without the native side: unsupported, and a click explains why', async () => {
  await withSwitch({ shell: false, lang: 'en' }, async (page) => {
    assert.deepEqual(await shown(page), {
      on: false, checked: 'false', busy: 'false', blocked: true, tip: 'Launch at Login is only available in the desktop app',
      label: 'Launch at Login', notice: null,
    });
    await page.click('#switch');
    await page.waitForFunction(() => !document.getElementById('notice').hidden);
    assert.deepEqual((await shown(page)).notice, { text: 'Launch at Login is only available in the desktop app', cls: 'autostart-notice is-warn' });
  });
});
