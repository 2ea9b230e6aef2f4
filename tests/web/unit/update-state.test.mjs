// The page's update state: the texts of the tray item and the in-page menu entry, what the
// native events leave, and the checks and the update action against a fake native side.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  DESKTOP_ONLY_TEXT, UPDATER_WINDOW_FAILED_TEXT, createUpdateState, infoFromCheck, infoFromProgress, trayUpdateLabel,
} from '../../../web/pet-page/update-state.js';
import { applyUpdateItem } from '../../../web/centre/menu-view.js';
import { APP_VERSION } from '../../../web/shared/version.js';

/** The in-page entry's label as applyUpdateItem writes it, on a stand-in element. */
function menuLabel(info) {
  const classes = new Set();
  const item = { classList: { toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)) }, title: '', textContent: '' };
  const label = { textContent: '' };
  const badge = { hidden: true };
  applyUpdateItem(item, label, badge, info);
  assert.equal(item.title, label.textContent);
  assert.equal(classes.has('update-ready'), !badge.hidden);
  return { text: label.textContent, ready: classes.has('update-ready') };
}

test('tray item and in-page entry: first rule that applies', () => {
  const rows = [
    // [state, tray, in-page]
    // No step hands the installation to another program: a phase of that name is no step of ours.
    [{ installing: true, phase: 'opened', percent: 40 }, '正在下载更新 40%…', '正在下载更新 40%…'],
    [{ installing: true, phase: 'restarting' }, '安装完成，正在重启…', '安装完成，正在重启…'],
    [{ installing: false, phase: 'restarting', available: true, version: '2.0.0' }, '安装完成，正在重启…', '安装完成，正在重启…'],
    [{ installing: true, phase: 'installing' }, '正在安装更新…', '正在安装更新…'],
    [{ installing: true, phase: 'downloading', percent: 64 }, '正在下载更新 64%…', '正在下载更新 64%…'],
    [{ installing: true, phase: 'downloading', percent: 0 }, '正在下载更新 0%…', '正在下载更新 0%…'],
    [{ installing: true, phase: 'downloading', percent: null }, '正在下载更新…', '正在下载更新…'],
    [{ installing: true, checking: true, available: true, version: '2.0.0' }, '正在下载更新…', '正在下载更新…'],
    [{ checking: true, available: true, version: '2.0.0' }, '正在检查更新…', '正在检查更新…'],
    [{ checked: true, available: true, version: '2.0.0', message: '发现新版本' }, '升级到 v2.0.0…', '升级到 v2.0.0'],
    [{ checked: true, error: true, available: false, message: '检查更新超时' }, '检查更新（检查失败，点击重试）', '检查更新超时'],
    [{ checked: true, error: true, available: false, message: null }, '检查更新（检查失败，点击重试）', '检查更新'],
    [{ checked: true, available: false, current: '1.7.0', message: '已是最新版本' }, '检查更新（已是最新 v1.7.0）', '已是最新版本'],
    [{ checked: true, available: false, current: '' }, '检查更新（已是最新 v9.9.9）', '检查更新'],
    [null, null, '检查更新'],
    [{}, null, '检查更新'],
  ];
  for (const [info, tray, inPage] of rows) {
    const what = JSON.stringify(info);
    assert.equal(trayUpdateLabel(info, '9.9.9'), tray, `tray: ${what}`);
    assert.equal(menuLabel(info).text, inPage, `menu: ${what}`);
  }
  // Without a running version anywhere: the page's own.
  assert.equal(trayUpdateLabel({ checked: true, available: false }), `检查更新（已是最新 v${APP_VERSION}）`);
  assert.equal(menuLabel({ checked: true, available: true, version: '2.0.0' }).ready, true);
  assert.equal(menuLabel({ checked: true, available: false }).ready, false);
});

test('check results: the failure words mark an error only when nothing is offered', () => {
  const rows = [
    [{ available: false, message: '检查更新超时，请稍后再试' }, true],
    [{ available: false, message: '下载清单失败' }, true],
    [{ available: false, message: '无法连接更新服务器' }, true],
    [{ available: false, message: '更新服务未就绪' }, true],
    [{ available: false, message: '当前已是最新版本' }, false],
    [{ available: false }, false],
    [{ available: true, version: '2.0.0', message: '上次检查超时' }, false],
  ];
  for (const [result, error] of rows) {
    assert.deepEqual(infoFromCheck(result), { ...result, checking: false, checked: true, error }, JSON.stringify(result));
  }
  assert.equal(trayUpdateLabel(infoFromCheck({ available: false, current: APP_VERSION, message: '检查超时' })), '检查更新（检查失败，点击重试）');
  for (const bad of [null, undefined, 'x', 3, []]) assert.equal(infoFromCheck(bad), null);
});

test('installation steps: phase, installing, percent and message', () => {
  const before = { available: true, version: '2.0.0', checked: true, message: '发现新版本', error: true, checking: true };
  const rows = [
    // [payload, phase, installing, percent, message]
    [{ finished: true }, 'restarting', false, null, '发现新版本'],
    [{ phase: 'downloading', percent: 42, downloaded: 42, total: 100, finished: false }, 'downloading', true, 42, '发现新版本'],
    [undefined, 'downloading', true, null, '发现新版本'],
    [{ phase: 'opened' }, 'opened', true, null, '发现新版本'],
    [{ phase: 'restarting', finished: true }, 'restarting', false, null, '安装完成，正在重启…'],
    [{ phase: 'installing', percent: 'x' }, 'installing', true, null, '发现新版本'],
  ];
  for (const [payload, phase, installing, percent, message] of rows) {
    const next = infoFromProgress(before, payload);
    const what = JSON.stringify(payload);
    assert.deepEqual(
      { phase: next.phase, installing: next.installing, percent: next.percent, message: next.message, checking: next.checking, error: next.error },
      { phase, installing, percent, message, checking: false, error: false }, what);
    assert.equal(next.version, '2.0.0', `${what}: the offer is kept`);
  }
  assert.equal(infoFromProgress(null, { phase: 'downloading', percent: 5 }).message, null);
});

/** A fake native side and page around createUpdateState. */
function harness({ shell = true, answers = {}, atLogin = false } = {}) {
  const calls = [];
  const handlers = new Map();
  const toasts = [];
  const syncs = [];
  let hides = 0;
  let closes = 0;
  const S = { update: { info: null, appVersion: APP_VERSION } };
  const invoke = async (cmd, args) => {
    calls.push([cmd, args ?? null]);
    const a = answers[cmd];
    if (a && 'error' in a) throw a.error;
    return a ? a.value : null;
  };
  const updates = createUpdateState({
    update: S.update, shell, invoke,
    listen: (event, handler) => handlers.set(event, handler),
    showToast: (text, kind, ms) => toasts.push([text, kind, ms]),
    hideToast: () => { hides++; },
    startedAtLogin: async () => atLogin,
    hooks: { updateMenuState: () => {}, scheduleTraySync: (d) => syncs.push(d), closeMenu: () => { closes++; } },
  });
  return {
    S, calls, toasts, syncs, updates,
    emit: (event, payload) => handlers.get(event)({ event, payload }),
    counts: () => ({ hides, closes }),
  };
}

const FOUND = { available: true, current: APP_VERSION, version: '2.0.0', notes: null, source: 'GitHub', message: '发现新版本 v2.0.0' };

test('the background check: a found update opens the updater window, except in a run started at login', async () => {
  for (const atLogin of [false, true]) {
    const h = harness({ atLogin, answers: { check_for_update: { value: FOUND } } });
    await h.updates.checkUpdates(true);
    assert.deepEqual(h.S.update.info, { ...FOUND, checking: false, checked: true, error: false });
    assert.equal(h.updates.trayUpdateLabel(), '升级到 v2.0.0…');
    assert.equal(menuLabel(h.S.update.info).text, '升级到 v2.0.0');
    const opened = h.calls.filter(([c]) => c === 'open_updater_window');
    assert.deepEqual(opened, atLogin ? [] : [['open_updater_window', { autoCheck: false }]], `at login: ${atLogin}`);
    assert.equal(h.syncs.at(-1), 0, 'the tray learns the result at once');
  }
  // A check that fails, or answers nothing usable.
  for (const answer of [{ error: 'offline' }, { value: null }]) {
    const h = harness({ answers: { check_for_update: answer } });
    await h.updates.checkUpdates(true);
    assert.deepEqual(h.S.update.info, { available: false, checking: false, checked: true, error: true, message: null });
    assert.equal(h.updates.trayUpdateLabel(), '检查更新（检查失败，点击重试）');
    assert.deepEqual(h.calls.map(([c]) => c), ['check_for_update']);
  }
  // One check at a time.
  const h = harness({ answers: { check_for_update: { value: FOUND } } });
  const first = h.updates.checkUpdates(true);
  await h.updates.checkUpdates(true);
  await first;
  assert.deepEqual(h.calls.filter(([c]) => c === 'check_for_update').length, 1);
});

test('the update action: the updater window, and a check here when the window cannot open', async () => {
  let h = harness();
  await h.updates.handleUpdateAction();
  assert.deepEqual(h.calls, [['open_updater_window', { autoCheck: true }]]);
  assert.deepEqual(h.counts(), { hides: 1, closes: 1 });

  h = harness();
  h.S.update.info = { ...FOUND, checked: true };
  await h.updates.handleUpdateAction();
  assert.deepEqual(h.calls, [['open_updater_window', { autoCheck: false }]], 'an update already known is shown, not sought');

  // The window fails: the check runs here (never the failing window again) and says so.
  h = harness({ answers: { open_updater_window: { error: 'no window' }, check_for_update: { value: FOUND } } });
  await h.updates.handleUpdateAction();
  assert.deepEqual(h.calls.map(([c]) => c), ['open_updater_window', 'check_for_update']);
  assert.deepEqual(h.toasts, [[UPDATER_WINDOW_FAILED_TEXT, 'error', 3600]]);
  assert.equal(h.updates.trayUpdateLabel(), '升级到 v2.0.0…');

  // Without the shell: the desktop-only error, in the state and as a toast.
  h = harness({ shell: false });
  await h.updates.handleUpdateAction();
  assert.deepEqual(h.calls, []);
  assert.deepEqual(h.S.update.info, { available: false, error: true, message: DESKTOP_ONLY_TEXT });
  assert.deepEqual(h.toasts, [[DESKTOP_ONLY_TEXT, 'error', 3200]]);
  await h.updates.checkUpdates(true);
  assert.equal(h.toasts.length, 1, 'a background check without the shell does nothing');
});

test('native events: a missing status is ignored, progress without a payload counts as empty', () => {
  const h = harness();
  h.emit('update-status', null);
  assert.equal(h.S.update.info, null);
  h.emit('update-status', { available: false, current: APP_VERSION, message: '连接超时' });
  assert.equal(h.S.update.info.error, true);
  assert.equal(h.syncs.at(-1), 40);
  h.emit('update-progress', undefined);
  assert.equal(h.updates.trayUpdateLabel(), '正在下载更新…');
  h.emit('update-progress', { finished: true });
  assert.deepEqual([h.S.update.info.phase, h.S.update.info.installing, h.S.update.info.message], ['restarting', false, '连接超时']);
});
