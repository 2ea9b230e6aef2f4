// @ts-check
// The pet page's view of updates: what the native side reports ("update-status",
// "update-progress"), the background check after start-up, the update action of the menu, the
// version pill and the tray, and the tray item's text. Checking, downloading and installing are
// the native side's; the page only keeps `S.update.info` and shows it.
import { APP_VERSION } from '../shared/version.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('./hud/toast.js').ShowToast} ShowToast */
/**
 * A check's outcome as the native side sends it.
 * @typedef {{available?: boolean, current?: string, version?: string | null, notes?: string | null,
 *   source?: string | null, message?: string | null}} UpdateCheckResult
 * The page's update state: the last outcome plus what runs now.
 * @typedef {UpdateCheckResult & {checking?: boolean, checked?: boolean, error?: boolean, installing?: boolean,
 *   phase?: string | null, percent?: number | null}} UpdateInfo
 */

/** The background check waits this long after start-up, so that it never slows the start. */
export const SILENT_CHECK_DELAY_MS = 8000;

/** The version the native side reports; `fallback` when it reports none. @param {import('../shared/types.js').UpdateState} update @param {unknown} v @param {string} fallback */
export function setAppVersion(update, v, fallback) {
  update.appVersion = typeof v === 'string' && v ? v : fallback;
}
/** The menu and tray learn of native update events this long after them. */
export const UPDATE_EVENT_SYNC_MS = 40;
export const DESKTOP_ONLY_TEXT = '仅桌面版支持在线升级';
export const DESKTOP_ONLY_TOAST_MS = 3200;
export const UPDATER_WINDOW_FAILED_TEXT = '无法打开升级窗口，已改为在后台检查更新';
export const UPDATER_WINDOW_FAILED_TOAST_MS = 3600;
// Words of the native side's messages that mean the check itself failed.
const FAILURE_MARKS = Object.freeze(['超时', '失败', '无法连接', '未就绪']);

/** @param {unknown} v @returns {v is Record<string, any>} */
const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A check that offers nothing and says it could not ask counts as failed. @param {UpdateCheckResult} result */
export function isFailedCheck(result) {
  if (result.available) return false;
  const message = typeof result.message === 'string' ? result.message : '';
  return FAILURE_MARKS.some((mark) => message.includes(mark));
}

/**
 * The state after a check's outcome; null for a payload that is no outcome.
 * @param {unknown} result @returns {UpdateInfo | null}
 */
export function infoFromCheck(result) {
  if (!isRecord(result)) return null;
  const r = /** @type {UpdateCheckResult} */ (result);
  return { ...r, checking: false, checked: true, error: isFailedCheck(r) };
}

/** What a check that could not run at all leaves. @returns {UpdateInfo} */
export const failedCheckInfo = () => ({ available: false, checking: false, checked: true, error: true, message: null });

/**
 * The state after an installation step; a missing payload counts as an empty one.
 * @param {UpdateInfo | null} prev @param {unknown} payload @returns {UpdateInfo}
 */
export function infoFromProgress(prev, payload) {
  const p = isRecord(payload) ? payload : {};
  const finished = p.finished === true;
  const named = typeof p.phase === 'string' && p.phase ? p.phase : null;
  let message = prev?.message ?? null;
  if (named === 'restarting') message = '安装完成，正在重启…';
  return {
    ...(prev ?? {}),
    installing: !finished,
    checking: false,
    phase: named ?? (finished ? 'restarting' : 'downloading'),
    percent: typeof p.percent === 'number' && Number.isFinite(p.percent) ? Math.round(p.percent) : null,
    error: false,
    message,
  };
}

/**
 * The tray's update item; null leaves the tray's own text.
 * @param {UpdateInfo | null | undefined} info @param {string} [appVersion] the page's version
 * @returns {string | null}
 */
export function trayUpdateLabel(info, appVersion) {
  if (!info) return null;
  // The last step ends the installation ("restarting" comes finished): it still reads as such,
  // never as an offer of the update just installed.
  if (info.installing || info.phase === 'restarting') {
    if (info.phase === 'restarting') return '安装完成，正在重启…';
    if (info.phase === 'installing') return '正在安装更新…';
    return typeof info.percent === 'number' ? `正在下载更新 ${info.percent}%…` : '正在下载更新…';
  }
  if (info.checking) return '正在检查更新…';
  if (info.available && info.version) return `升级到 v${info.version}…`;
  if (info.error) return '检查更新（检查失败，点击重试）';
  if (info.checked && !info.available) return `检查更新（已是最新 v${info.current || appVersion || APP_VERSION}）`;
  return null;
}

/**
 * @typedef {{updateMenuState(): void, scheduleTraySync(delay?: number): void, closeMenu(): void}} UpdateHooks
 * `update` is the updates' own part of the page's record.
 * @param {{update: S['update'], shell: boolean, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   listen: (event: string, handler: (e: {payload: any}) => void) => unknown,
 *   showToast: ShowToast, hideToast: () => void, startedAtLogin: () => Promise<boolean> | boolean,
 *   hooks: UpdateHooks}} deps
 */
export function createUpdateState({ update, shell, invoke, listen, showToast, hideToast, startedAtLogin, hooks }) {
  const info = () => /** @type {UpdateInfo | null} */ (update.info);

  /** @param {number} delay */
  const publish = (delay) => {
    hooks.updateMenuState();
    hooks.scheduleTraySync(delay);
  };

  listen('update-status', (e) => {
    const next = infoFromCheck(e.payload);
    if (!next) return;
    update.info = next;
    publish(UPDATE_EVENT_SYNC_MS);
  });
  listen('update-progress', (e) => {
    update.info = infoFromProgress(info(), e.payload);
    publish(UPDATE_EVENT_SYNC_MS);
  });

  /**
   * A check. The user's own opens the updater window, which checks by itself; the background
   * one asks the native side here and opens the window only for an update it found.
   * @param {boolean} silent @param {{openWindow?: boolean}} [options]
   */
  async function checkUpdates(silent, { openWindow = true } = {}) {
    if (!shell) {
      if (silent) return;
      update.info = { available: false, error: true, message: DESKTOP_ONLY_TEXT };
      hooks.updateMenuState();
      showToast(DESKTOP_ONLY_TEXT, 'error', DESKTOP_ONLY_TOAST_MS);
      return;
    }
    if (!silent) {
      await invoke('open_updater_window', { autoCheck: true }).catch(() => {});
      return;
    }
    if (info()?.checking) return;
    update.info = { ...(info() ?? {}), checking: true, error: false };
    publish(0);
    /** @type {UpdateInfo} */
    let next;
    try {
      next = infoFromCheck(await invoke('check_for_update')) ?? failedCheckInfo();
    } catch {
      next = failedCheckInfo();
    }
    update.info = next;
    publish(0);
    if (next.available && openWindow && !(await startedAtLogin())) {
      invoke('open_updater_window', { autoCheck: false }).catch(() => {});
    }
  }

  /** The menu's "update", the version pill and the pet command "action:update". */
  async function handleUpdateAction() {
    hooks.closeMenu();
    if (!shell) return checkUpdates(false);
    hideToast();
    const known = info();
    try {
      await invoke('open_updater_window', { autoCheck: !(known?.available || known?.installing) });
    } catch {
      // The window would only fail the same way again: the check runs here, and the menu and
      // the tray show what it finds.
      showToast(UPDATER_WINDOW_FAILED_TEXT, 'error', UPDATER_WINDOW_FAILED_TOAST_MS);
      await checkUpdates(true, { openWindow: false });
    }
  }

  /** The background check, once, a while after start-up. */
  function scheduleSilentCheck() {
    setTimeout(() => { void checkUpdates(true); }, SILENT_CHECK_DELAY_MS);
  }

  return {
    checkUpdates,
    handleUpdateAction,
    scheduleSilentCheck,
    trayUpdateLabel: () => trayUpdateLabel(info(), update.appVersion),
  };
}
