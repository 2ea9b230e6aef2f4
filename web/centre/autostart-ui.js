// @ts-check
// The start-at-login switch as the pages show it: the state the native side reports (never a
// position it did not report), a busy flag while a switch runs, a notice after a failure, and
// the texts in Chinese and English. No timers, no storage: pages hand the events
// "autostart-changed" and "autostart-error" to the controller themselves.

/**
 * @typedef {{supported: boolean, enabled: boolean, launchedByAutostart: boolean, canEnable: boolean,
 *   blockReason: string | null, blockMessage: string | null, blockMessageEn: string | null}} AutostartState
 * @typedef {{kind: 'warn' | 'error', text: string}} AutostartNotice
 * @typedef {AutostartState & {busy: boolean, notice: AutostartNotice | null, locale: 'zh' | 'en'}} AutostartSnapshot
 * @typedef {{kind: 'success' | 'warn' | 'error', text: string}} AutostartFeedback
 * @typedef {{ok: boolean, busy?: boolean, rolledBack: boolean, message?: string, state: AutostartSnapshot}} AutostartResult
 * @typedef {{label: string, trayLabel: string, tooltipEnabled: string, tooltipDisabled: string,
 *   tooltipUnsupported: string, enabledToast: string, disabledToast: string, desktopOnlyError: string,
 *   genericError: string, blockMessages: Readonly<Record<BlockCode, string>>}} AutostartCopy
 * @typedef {'removable_media' | 'autostart_unwritable' | 'temp_directory' | 'invalid_path'} BlockCode
 */

const BLOCK_MESSAGES = {
  zh: {
    removable_media: '当前正从可移动磁盘或挂载的镜像运行，请先将 Mizzlet 安装到固定目录后再开启开机自启动',
    autostart_unwritable: '无法写入开机自启动目录（~/.config/autostart），请检查该目录的权限后再试',
    temp_directory: '当前正从系统临时目录运行，请先将 Mizzlet 安装或移动到固定目录后再开启开机自启动',
    invalid_path: '无法识别当前应用安装路径，请重新安装 Mizzlet 后再试',
  },
  en: {
    removable_media: 'Mizzlet is running from removable media or a mounted image. Please install it to a permanent folder first',
    autostart_unwritable: 'The autostart folder (~/.config/autostart) cannot be written. Please check its permissions and try again',
    temp_directory: 'Mizzlet is running from a temporary directory. Please install or move it to a permanent folder first',
    invalid_path: 'Unable to determine the current Mizzlet executable path. Please reinstall and try again',
  },
};

export const AUTOSTART_COPY = Object.freeze({
  zh: Object.freeze({
    label: '开机自启动',
    trayLabel: '开机自启动',
    tooltipEnabled: '已开启开机自启动（登录后静默出现在桌角，不弹窗打扰）',
    tooltipDisabled: '开启后登录系统时自动在桌角静默启动 Mizzlet',
    tooltipUnsupported: '仅桌面版支持开机自启动',
    enabledToast: '已开启开机自启动（下次登录将静默启动）',
    disabledToast: '已关闭开机自启动',
    desktopOnlyError: '仅桌面版支持开机自启动',
    genericError: '切换开机自启动失败，请检查 ~/.config/autostart 目录后重试',
    blockMessages: Object.freeze(BLOCK_MESSAGES.zh),
  }),
  en: Object.freeze({
    label: 'Launch at Login',
    trayLabel: 'Launch at Login',
    tooltipEnabled: 'Launch at Login is enabled (starts silently in the corner without popups)',
    tooltipDisabled: 'Start Mizzlet silently in the desktop corner when you log in',
    tooltipUnsupported: 'Launch at Login is only available in the desktop app',
    enabledToast: 'Launch at Login enabled (starts silently on next login)',
    disabledToast: 'Launch at Login disabled',
    desktopOnlyError: 'Launch at Login is only available in the desktop app',
    genericError: 'Failed to update Launch at Login. Please check system login items and try again',
    blockMessages: Object.freeze(BLOCK_MESSAGES.en),
  }),
});

export const BLOCK_CODES = Object.freeze(new Set(Object.keys(BLOCK_MESSAGES.zh)));

/** @param {unknown} v */
const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
/** @param {unknown} v @returns {string} */
const trim = (v) => (typeof v === 'string' ? v.trim() : '');
/** @param {unknown} code */
const isBlockCode = (code) => BLOCK_CODES.has(trim(code));

/**
 * "en" for an English language tag, else "zh".
 * @param {unknown} [source] a tag, a navigator-like record, or nothing for the browser's own
 * @returns {'zh' | 'en'}
 */
export function resolveAutostartLocale(source) {
  /** @type {unknown} */
  let tag;
  if (typeof source === 'string') tag = source;
  else if (isRecord(source)) {
    const s = /** @type {{language?: unknown, languages?: unknown}} */ (source);
    tag = s.language || (Array.isArray(s.languages) ? s.languages[0] : undefined);
  } else {
    const nav = /** @type {{language?: string, languages?: readonly string[]} | undefined} */ (globalThis.navigator);
    tag = nav?.language || nav?.languages?.[0];
  }
  const t = trim(tag).toLowerCase();
  return t === 'en' || t.startsWith('en-') || t.startsWith('en_') ? 'en' : 'zh';
}

/** @param {unknown} locale @returns {AutostartCopy} */
export function getAutostartCopy(locale) {
  return locale === 'en' ? AUTOSTART_COPY.en : AUTOSTART_COPY.zh;
}

/** @param {unknown} raw @param {boolean} [fallbackSupported] @returns {AutostartState} */
export function normalizeAutostartState(raw, fallbackSupported = true) {
  if (!isRecord(raw)) {
    return {
      supported: fallbackSupported, enabled: false, launchedByAutostart: false, canEnable: fallbackSupported,
      blockReason: null, blockMessage: null, blockMessageEn: null,
    };
  }
  const r = /** @type {Record<string, unknown>} */ (raw);
  const supported = r.supported === true;
  const blockReason = trim(r.blockReason) || null;
  return {
    supported,
    enabled: supported && r.enabled === true,
    launchedByAutostart: r.launchedByAutostart === true,
    canEnable: supported && r.canEnable !== false && !blockReason,
    blockReason,
    blockMessage: trim(r.blockMessage) || null,
    blockMessageEn: trim(r.blockMessageEn) || null,
  };
}

/** @param {AutostartState | null | undefined} state @param {'zh' | 'en'} [locale] */
export function formatAutostartBlockReason(state, locale = 'zh') {
  const copy = getAutostartCopy(locale);
  if (!state || state.canEnable) return '';
  if (!state.supported) return copy.tooltipUnsupported;
  if (isBlockCode(state.blockReason)) return copy.blockMessages[/** @type {BlockCode} */ (trim(state.blockReason))];
  const native = locale === 'en' ? state.blockMessageEn : state.blockMessage;
  return native || state.blockMessage || state.blockMessageEn || copy.genericError;
}

/** @param {unknown} err @param {'zh' | 'en'} [locale] */
export function formatAutostartError(err, locale = 'zh') {
  const copy = getAutostartCopy(locale);
  if (err === undefined || err === null) return copy.genericError;
  if (typeof err === 'string') return err.trim() || copy.genericError;
  if (!isRecord(err)) return copy.genericError;
  const e = /** @type {Record<string, unknown>} */ (err);
  if (isBlockCode(e.code)) return copy.blockMessages[/** @type {BlockCode} */ (trim(e.code))];
  const message = locale === 'en' ? trim(e.messageEn) || trim(e.message) : trim(e.message) || trim(e.messageEn);
  if (message) return message;
  if (isRecord(e.state)) {
    const state = normalizeAutostartState(e.state, true);
    if (!state.canEnable) return formatAutostartBlockReason(state, locale);
  }
  return copy.genericError;
}

/** @param {unknown} err @returns {'warn' | 'error'} */
const noticeKind = (err) => (isRecord(err) && isBlockCode(/** @type {{code?: unknown}} */ (err).code) ? 'warn' : 'error');

/**
 * @param {{invoke?: (cmd: string, args?: Record<string, unknown>) => Promise<any>, isDesktop?: boolean,
 *   locale?: unknown, onChange?: (s: AutostartSnapshot) => void, onFeedback?: (f: AutostartFeedback) => void}} [options]
 */
export function createAutostartController({ invoke = async () => null, isDesktop = true, locale, onChange, onFeedback } = {}) {
  const l = (locale === undefined ? resolveAutostartLocale() : locale) === 'en' ? 'en' : 'zh';
  const copy = getAutostartCopy(l);
  let state = normalizeAutostartState(null, isDesktop);
  let busy = false;
  /** @type {AutostartNotice | null} */
  let notice = null;
  /** @type {Promise<AutostartSnapshot> | null} */
  let reading = null;
  // A page function that throws instead of rejecting must not leave a read in flight or the
  // switch busy for good.
  /** @param {string} cmd @param {Record<string, unknown>} [args] @returns {Promise<any>} */
  const call = (cmd, args) => {
    try {
      return Promise.resolve(invoke(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  };

  /** @returns {AutostartSnapshot} */
  const snapshot = () => ({ ...state, busy, notice: notice ? { ...notice } : null, locale: l });
  const changed = () => {
    const s = snapshot();
    onChange?.(s);
    return s;
  };
  const unsupported = () => {
    state = { ...normalizeAutostartState(null, false), supported: false, enabled: false, canEnable: false };
  };
  /** @param {AutostartFeedback} f */
  const feedback = (f) => onFeedback?.(f);

  /** @returns {Promise<AutostartSnapshot>} */
  function refresh() {
    if (!isDesktop) {
      unsupported();
      return Promise.resolve(changed());
    }
    if (reading) return reading;
    reading = (async () => {
      try {
        const raw = await call('get_autostart_state');
        if (isRecord(raw)) {
          state = normalizeAutostartState(raw, true);
          if (notice?.kind === 'warn' && state.canEnable) notice = null;
        }
      } catch { /* the last known state stays: never on without a report */ }
      reading = null;
      return changed();
    })();
    return reading;
  }

  /** @param {unknown} target @returns {Promise<AutostartResult>} */
  async function setEnabled(target) {
    const want = Boolean(target);
    if (busy) return { ok: false, busy: true, rolledBack: false, state: snapshot() };
    if (!isDesktop) {
      unsupported();
      notice = { kind: 'warn', text: copy.desktopOnlyError };
      const s = changed();
      feedback({ ...notice });
      return { ok: false, rolledBack: true, message: copy.desktopOnlyError, state: s };
    }
    const wasOn = state.enabled;
    busy = true;
    changed();
    try {
      const raw = await call('set_autostart_enabled', { enabled: want });
      state = normalizeAutostartState(raw, true);
      notice = null;
      busy = false;
      const message = state.enabled ? copy.enabledToast : copy.disabledToast;
      const s = changed();
      feedback({ kind: 'success', text: message });
      return { ok: true, rolledBack: false, message, state: s };
    } catch (error) {
      const e = /** @type {{state?: unknown}} */ (error);
      if (isRecord(error) && isRecord(e.state)) {
        state = normalizeAutostartState(e.state, true);
      } else {
        const raw = await call('get_autostart_state').catch(() => null);
        if (isRecord(raw)) state = normalizeAutostartState(raw, true);
        else state = { ...state, enabled: want ? false : wasOn };
      }
      const message = formatAutostartError(error, l);
      notice = { kind: noticeKind(error), text: message };
      busy = false;
      const s = changed();
      feedback({ ...notice });
      return { ok: false, rolledBack: true, message, state: s };
    }
  }

  return {
    locale: l,
    copy,
    getState: snapshot,
    refresh,
    setEnabled,
    toggle: () => setEnabled(!state.enabled),
    /** @param {unknown} raw */
    applyExternalState(raw) {
      if (!isRecord(raw)) return snapshot();
      state = normalizeAutostartState(raw, isDesktop);
      if (state.enabled) notice = null;
      return changed();
    },
    /** @param {unknown} err */
    applyExternalError(err) {
      const e = /** @type {{state?: unknown}} */ (err);
      state = isRecord(err) && isRecord(e.state) ? normalizeAutostartState(e.state, isDesktop) : { ...state, enabled: false };
      notice = { kind: noticeKind(err), text: formatAutostartError(err, l) };
      const s = changed();
      feedback({ ...notice });
      return s;
    },
    clearNotice() {
      if (!notice) return snapshot();
      notice = null;
      return changed();
    },
  };
}

/** @typedef {ReturnType<typeof createAutostartController>} AutostartController */

/**
 * Renders a state into the switch, its label and its notice; any element may be missing.
 * @param {{btnEl?: HTMLElement | null, labelEl?: HTMLElement | null, noticeEl?: HTMLElement | null,
 *   state: AutostartSnapshot | null, locale?: 'zh' | 'en'}} input
 */
export function applyAutostartDOM({ btnEl, labelEl, noticeEl, state, locale }) {
  const l = locale ?? state?.locale ?? resolveAutostartLocale();
  const copy = getAutostartCopy(l);
  if (labelEl) labelEl.textContent = copy.label;
  if (btnEl && state) {
    const blocked = !state.supported || !state.canEnable;
    btnEl.classList.toggle('on', state.enabled);
    btnEl.classList.toggle('is-busy', state.busy);
    btnEl.classList.toggle('is-blocked', blocked);
    btnEl.setAttribute('aria-checked', String(state.enabled));
    btnEl.setAttribute('aria-busy', String(state.busy));
    btnEl.title = !state.supported ? copy.tooltipUnsupported
      : !state.canEnable ? formatAutostartBlockReason(state, l)
        : state.enabled ? copy.tooltipEnabled : copy.tooltipDisabled;
  }
  if (noticeEl) {
    const text = state?.notice?.text ?? '';
    noticeEl.textContent = text;
    noticeEl.className = text ? `autostart-notice is-${state?.notice?.kind ?? 'warn'}` : 'autostart-notice';
    noticeEl.hidden = !text;
  }
}
