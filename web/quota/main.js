// @ts-check
// The quota card, page of the window "quota-widget": the day's advice, filter tabs, one card
// per AI account with its quota, reset clock and reset card, a settings drawer for the card's
// look and place, and the account editor (quota/editor.js). It reads the board at load, on
// the refresh button and whenever the window is opened again; it never polls, but asks again
// soon after a board that says it is still being read. Without the page interface (a plain
// browser) commands are skipped and `__MIZZLET_WIDGET_DEBUG` feeds it.
import { createNativeAccess } from '../shared/page-env.js';
import { THEME_MODES, cardAlpha, nextThemeMode, normalizeOpacity, normalizeThemeMode, resolveTheme, themeButtonTitle } from './appearance.js';
import { buildTabs, tabsShown, visibleItems } from './board.js';
import { buildCard, createTabBar, tickCards } from './cards.js';
import { createEditor, failureText } from './editor.js';
import { todaySinceMs } from './format.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */
/** @typedef {import('./board.js').QuotaSnapshot} QuotaSnapshot */
/** @typedef {import('./board.js').QuotaItem} QuotaItem */
/** @typedef {import('./board.js').WidgetPrefs} WidgetPrefs */
/** @typedef {import('./appearance.js').ThemeMode} ThemeMode */
/**
 * The page's options as `set_quota_widget_options` takes them.
 * @typedef {{theme?: string, opacity?: number, compact?: boolean, alwaysOnTop?: boolean,
 *   autoOpen?: boolean, snap?: string, pos?: [number, number]}} WidgetOptions
 */

const win = /** @type {Window & {__MIZZLET__?: PageInterface, __MIZZLET_WIDGET_DEBUG?: object}} */ (window);
const shell = win.__MIZZLET__ ?? null;
const { invoke, listen } = createNativeAccess(shell);
const hasBridge = Boolean(shell);

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const card = $('card');
const list = $('list');
const settings = $('settings');
const settingsBtn = $('btn-settings');
const opacity = /** @type {HTMLInputElement} */ ($('opacity'));
const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');

const state = {
  /** @type {QuotaSnapshot | null} */
  dashboard: null,
  skewMs: 0,
  activeFilter: 'all',
  /** @type {ThemeMode} */
  currentThemeMode: 'auto',
  currentOpacity: 92,
  /** @type {'light' | 'dark' | null} */
  systemTheme: null,
};

const now = () => Date.now() + state.skewMs;
const READING_RETRY_MS = 3000;

/** A command whose answer is a board; without the page interface it never answers. @param {string} cmd @param {Record<string, unknown>} args */
const boardCall = (cmd, args) => invoke(cmd, { ...args, sinceMs: todaySinceMs(now()) });

// --- appearance ----------------------------------------------------------------------------

/** @param {unknown} mode @param {unknown} value */
function applyAppearance(mode, value) {
  state.currentThemeMode = normalizeThemeMode(mode);
  state.currentOpacity = normalizeOpacity(value);
  const resolved = resolveTheme(state.currentThemeMode, state.systemTheme, darkQuery.matches);
  document.body.classList.toggle('resolved-light', resolved === 'light');
  document.body.classList.toggle('resolved-dark', resolved !== 'light');
  document.documentElement.style.setProperty('--card-alpha', cardAlpha(state.currentOpacity));
  const themeBtn = $('btn-theme');
  for (const svg of themeBtn.querySelectorAll('svg')) svg.toggleAttribute('hidden', svg.dataset.mode !== state.currentThemeMode);
  themeBtn.classList.toggle('active', state.currentThemeMode !== 'auto');
  themeBtn.title = themeButtonTitle(state.currentThemeMode, resolved);
  for (const b of $('theme-seg').querySelectorAll('button')) b.classList.toggle('active', b.dataset.mode === state.currentThemeMode);
  opacity.value = String(state.currentOpacity);
  $('opacity-value').textContent = `${state.currentOpacity}%`;
}

/** @param {WidgetPrefs} prefs */
function syncWidgetPrefsUI(prefs) {
  document.body.classList.toggle('compact', Boolean(prefs.compact));
  $('btn-compact').classList.toggle('active', Boolean(prefs.compact));
  const onTop = prefs.always_on_top !== false;
  const topBtn = $('btn-top');
  topBtn.classList.toggle('active', onTop);
  topBtn.title = onTop ? '当前：置顶悬浮（点击改贴桌面）' : '当前：贴桌面层级（点击置顶）';
  /** @type {HTMLInputElement} */ ($('sw-auto-open')).checked = Boolean(prefs.auto_open);
  /** @type {HTMLInputElement} */ ($('sw-on-top')).checked = onTop;
  /** @type {HTMLInputElement} */ ($('sw-compact')).checked = Boolean(prefs.compact);
  applyAppearance(prefs.theme ?? state.currentThemeMode, prefs.opacity ?? state.currentOpacity);
}

/** The page's own copy of a change, where no native side answers. @param {WidgetPrefs} prefs @param {WidgetOptions} o */
function mergedPrefs(prefs, o) {
  /** @type {WidgetPrefs} */
  const next = { ...prefs };
  if (o.theme !== undefined) next.theme = normalizeThemeMode(o.theme);
  if (o.opacity !== undefined) next.opacity = normalizeOpacity(o.opacity);
  if (o.compact !== undefined) next.compact = o.compact;
  if (o.alwaysOnTop !== undefined) next.always_on_top = o.alwaysOnTop;
  if (o.autoOpen !== undefined) next.auto_open = o.autoOpen;
  if (o.pos) [next.x, next.y] = o.pos;
  return next;
}

/** @param {WidgetOptions} options */
async function updateWidgetOpts(options) {
  if (options.theme !== undefined || options.opacity !== undefined) {
    applyAppearance(options.theme ?? state.currentThemeMode, options.opacity ?? state.currentOpacity);
  }
  /** @type {WidgetPrefs | undefined} */
  let prefs;
  if (hasBridge) {
    prefs = await invoke('set_quota_widget_options', options).catch(() => undefined);
  } else {
    prefs = mergedPrefs(state.dashboard?.widget ?? {}, options);
  }
  if (!prefs || typeof prefs !== 'object') return;
  if (state.dashboard) state.dashboard.widget = prefs;
  // Only the compact switch changes the list; every other option keeps it (and its scroll).
  if (options.compact === undefined || !state.dashboard) syncWidgetPrefsUI(prefs);
  else renderDashboard(state.dashboard);
}

// --- the board -----------------------------------------------------------------------------

const tabBar = createTabBar({ bar: $('tabs-bar'), tabs: $('tabs'), left: $('tabs-left'), right: $('tabs-right') }, (key) => {
  state.activeFilter = key;
  if (state.dashboard) renderDashboard(state.dashboard);
  tabBar.revealActive();
});

/** @param {QuotaSnapshot} board */
function renderAdvice(board) {
  const rec = board.recommendation ?? {};
  const urgency = rec.urgency === 'urgent' || rec.urgency === 'low' ? rec.urgency : 'good';
  const advice = $('advice');
  advice.classList.remove('urgent', 'good', 'low');
  advice.classList.add(urgency);
  $('advice-tag').textContent = urgency === 'urgent' ? '防浪费优先' : urgency === 'low' ? '待刷新' : '本地规划';
  /** @param {string} id @param {string} text */
  const put = (id, text) => {
    const node = $(id);
    node.textContent = text;
    node.title = text;
  };
  put('advice-headline', rec.headline || 'AI 额度规划');
  put('advice-reason', rec.reason || '');
  put('advice-tip', rec.secondary_tip || '');
  $('advice-tip').hidden = !rec.secondary_tip;
}

/** @param {QuotaSnapshot} board */
function renderDashboard(board) {
  state.dashboard = board;
  state.skewMs = typeof board.now_ms === 'number' && board.now_ms > 0 ? board.now_ms - Date.now() : 0;
  syncWidgetPrefsUI(board.widget ?? {});
  const at = now();
  renderAdvice(board);
  if (tabsShown(board)) {
    const tabs = buildTabs(board.items ?? [], at);
    if (!tabs.some((t) => t.key === state.activeFilter)) state.activeFilter = 'all';
    tabBar.render(tabs, state.activeFilter);
  } else {
    tabBar.hide();
    state.activeFilter = 'all';
  }
  const items = visibleItems(board, state.activeFilter, at);
  if (items.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'empty';
    empty.textContent = board.reading === true && !board.items?.length
      ? '正在读取本机的登录记录与日志，稍后自动刷新。'
      : '该筛选下暂无账号，点「全部」查看或点左下角添加。';
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...items.map((item) => buildCard(item, at, { openEditor, useResetCard })));
}

/** @type {ReturnType<typeof setTimeout> | null} */
let readingTimer = null;

// A board answered while other tools' files were still being read (a first reading of a huge
// log, a busy machine) is what was known by then, marked "reading": it is asked for again soon.
/** @param {QuotaSnapshot} board */
function showBoard(board) {
  renderDashboard(board);
  if (board.reading === true && readingTimer == null) {
    readingTimer = window.setTimeout(() => {
      readingTimer = null;
      refresh();
    }, READING_RETRY_MS);
  }
}

async function refresh() {
  if (!hasBridge) return;
  try {
    const board = await boardCall('get_ai_quotas', {});
    if (board && typeof board === 'object') showBoard(board);
  } catch (e) {
    // A board already shown stays; before the first one the reason replaces "scanning".
    if (state.dashboard) return;
    $('advice-headline').textContent = '暂时读不到额度数据';
    $('advice-reason').textContent = failureText(e);
  }
}

/** @param {string} id */
async function useResetCard(id) {
  if (!hasBridge) return;
  try {
    const board = await boardCall('use_ai_reset_card', { id });
    if (board && typeof board === 'object') showBoard(board);
  } catch (e) {
    const tip = $('advice-tip');
    tip.textContent = failureText(e);
    tip.title = tip.textContent;
    tip.hidden = false;
  }
}

// --- drawers -------------------------------------------------------------------------------

/** @param {boolean} open */
const setDrawerOpen = (open) => card.classList.toggle('drawer-open', open);

function closeSettings() {
  settings.hidden = true;
  settingsBtn.classList.remove('active');
  if (!editor.isOpen()) setDrawerOpen(false);
}

function openSettings() {
  editor.close();
  settings.hidden = false;
  settingsBtn.classList.add('active');
  setDrawerOpen(true);
}

const editor = createEditor({
  board: () => state.dashboard,
  now,
  clock: () => Date.now(),
  hasBridge,
  call: boardCall,
  render: showBoard,
  setDrawerOpen,
  closeSettings,
});

/** @param {QuotaItem | null} item @param {string} mode @param {string | null} [focusProvider] */
function openEditor(item, mode, focusProvider = null) {
  editor.open(item, mode, focusProvider);
}

// --- controls ------------------------------------------------------------------------------

$('btn-theme').addEventListener('click', () => updateWidgetOpts({ theme: nextThemeMode(state.currentThemeMode) }));
for (const b of $('theme-seg').querySelectorAll('button')) {
  b.addEventListener('click', () => updateWidgetOpts({ theme: normalizeThemeMode(b.dataset.mode) }));
}
let opacityTimer = 0;
opacity.addEventListener('input', () => {
  applyAppearance(state.currentThemeMode, Number(opacity.value));
  clearTimeout(opacityTimer);
  opacityTimer = window.setTimeout(() => updateWidgetOpts({ opacity: state.currentOpacity }), 160);
});
opacity.addEventListener('change', () => {
  clearTimeout(opacityTimer);
  updateWidgetOpts({ opacity: normalizeOpacity(Number(opacity.value)) });
});
$('btn-compact').addEventListener('click', () => updateWidgetOpts({ compact: !document.body.classList.contains('compact') }));
$('btn-top').addEventListener('click', () => updateWidgetOpts({ alwaysOnTop: state.dashboard?.widget?.always_on_top === false }));
for (const [id, key] of /** @type {const} */ ([['sw-auto-open', 'autoOpen'], ['sw-on-top', 'alwaysOnTop'], ['sw-compact', 'compact']])) {
  const sw = /** @type {HTMLInputElement} */ ($(id));
  sw.addEventListener('change', () => updateWidgetOpts({ [key]: sw.checked }));
}
for (const b of settings.querySelectorAll('[data-snap]')) {
  b.addEventListener('click', () => updateWidgetOpts({ snap: /** @type {HTMLElement} */ (b).dataset.snap }));
}
settingsBtn.addEventListener('click', () => (settings.hidden ? openSettings() : closeSettings()));
$('settings-done').addEventListener('click', closeSettings);
$('btn-refresh').addEventListener('click', () => { refresh(); });
$('btn-close').addEventListener('click', () => { shell?.window.close().catch(() => {}); });
$('btn-add').addEventListener('click', () => openEditor(null, 'add'));

// The head moves the window, except where it holds a control.
$('head').addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  if (/** @type {HTMLElement} */ (e.target).closest('button, a, input, select, textarea, label')) return;
  invoke('start_drag').catch(() => {});
});

document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape') return;
  if (editor.isOpen()) editor.close();
  else closeSettings();
});

// The card's place is saved 350 ms after it stops moving, in logical pixels.
let moveTimer = 0;
shell?.window.onMoved((position) => {
  clearTimeout(moveTimer);
  moveTimer = window.setTimeout(async () => {
    const scale = await shell.window.scaleFactor().then((s) => (s > 0 ? s : 1), () => 1);
    updateWidgetOpts({ pos: [position.x / scale, position.y / scale] });
  }, 350);
}).catch(() => {});

// The system's theme: the window's at load and when it changes, and the media query.
/** @param {unknown} theme */
const takeSystemTheme = (theme) => {
  state.systemTheme = theme === 'light' || theme === 'dark' ? theme : null;
  applyAppearance(state.currentThemeMode, state.currentOpacity);
};
shell?.window.theme().then(takeSystemTheme, () => {});
shell?.window.onThemeChanged(takeSystemTheme).catch(() => {});
darkQuery.addEventListener('change', (e) => takeSystemTheme(e.matches ? 'dark' : 'light'));

/** @param {unknown} mode */
function applyMode(mode) {
  if (mode === 'guide') openSettings();
  else if (mode === 'add') openEditor(null, 'add');
  else closeSettings();
}
listen('quota-widget-mode', (e) => {
  applyMode(e.payload);
  refresh();
});

// --- the clock -----------------------------------------------------------------------------

const tick = () => {
  if (!document.hidden) tickCards(list, now());
};
document.addEventListener('visibilitychange', tick);

// --- for a developer in a plain browser ----------------------------------------------------

win.__MIZZLET_WIDGET_DEBUG = {
  /** @param {QuotaSnapshot} board */
  setDashboard: (board) => renderDashboard(board),
  /** @param {boolean} on */
  openGuide: (on) => (on ? openSettings() : closeSettings()),
  /** @param {QuotaItem | null} item @param {string} mode */
  openEditor: (item, mode) => openEditor(item, mode ?? (item ? 'edit' : 'add')),
  /** @param {boolean} on */
  setCompact: (on) => updateWidgetOpts({ compact: Boolean(on) }),
  /** @param {string} theme */
  setTheme: (theme) => updateWidgetOpts({ theme }),
  /** @param {number} value */
  setOpacity: (value) => updateWidgetOpts({ opacity: value }),
  /** @param {string} t */
  setSystemTheme: (t) => takeSystemTheme(t),
};

// --- start-up ------------------------------------------------------------------------------

applyAppearance(THEME_MODES[0], 92);
const startMode = new URLSearchParams(location.search).get('mode');
if (startMode === 'guide' || startMode === 'add') applyMode(startMode);
refresh();
setInterval(tick, 1000);
