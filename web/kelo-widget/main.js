// @ts-check
// The kelo widget, page of the window "kelo-widget": today's keys and AI tokens, the share of
// the top three tools, a payoff panel that turns the day into equivalents, and the buttons for
// the daily poster and the share caption. Keys and clicks come from the pet page's day record in
// local storage; tokens from get_daily_ai_usage. Without the page interface it still draws from
// local storage and keeps option changes to itself.
import { createNativeAccess } from '../shared/page-env.js';
import { cardAlpha, nextThemeMode, normalizeOpacity, normalizeThemeMode, resolveTheme, themeButtonTitle } from '../quota/appearance.js';
import { HOME_URL, STATS_PREFIX, localMidnight, todayKey } from '../stats/day-stats.js';
import { keloWidgetView, readDayStats } from './view.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */
/** @typedef {import('../stats/day-stats.js').DailyAiUsage} DailyAiUsage */
/** @typedef {import('./view.js').WidgetStats} WidgetStats */
/** @typedef {{auto_open: boolean, always_on_top: boolean, compact: boolean, theme: string, opacity: number,
 *   x?: number | null, y?: number | null}} KeloPrefs */

const PAYOFF_KEY = 'mizzlet.payoffIdx';
const TOKEN_WAIT_MS = 2000;
const READING_RETRY_MS = 3000;
const win = /** @type {Window & {__MIZZLET__?: PageInterface, __MIZZLET_KELO_WIDGET_DEBUG?: object}} */ (window);
const shell = win.__MIZZLET__ ?? null;
const { invoke, listen } = createNativeAccess(shell);
/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const darkQuery = win.matchMedia('(prefers-color-scheme: dark)');

const state = {
  /** @type {KeloPrefs} */
  prefs: { auto_open: false, always_on_top: false, compact: false, theme: 'auto', opacity: 92 },
  /** @type {DailyAiUsage | null} */
  usage: null,
  /** @type {WidgetStats | null} demo statistics replace local storage and stop token refreshes */
  demo: null,
  /** @type {'light' | 'dark' | null} */
  systemTheme: null,
  perspectiveIndex: 0,
  signature: '',
  caption: '',
};

/** @param {string} key */
function readStorage(key) {
  try {
    return win.localStorage.getItem(key);
  } catch {
    return null;
  }
}
state.perspectiveIndex = Math.max(0, Math.floor(Number(readStorage(PAYOFF_KEY)) || 0));

// --- appearance and preferences ------------------------------------------------------------

function resolved() {
  return resolveTheme(normalizeThemeMode(state.prefs.theme), state.systemTheme, darkQuery.matches);
}

function applyAppearance() {
  const mode = normalizeThemeMode(state.prefs.theme);
  const shown = resolved();
  const opacity = normalizeOpacity(state.prefs.opacity);
  document.body.classList.toggle('resolved-light', shown === 'light');
  document.body.classList.toggle('resolved-dark', shown === 'dark');
  document.body.style.setProperty('--card-alpha', cardAlpha(opacity));
  const themeBtn = $('btn-theme');
  themeBtn.title = themeButtonTitle(mode, shown);
  themeBtn.classList.toggle('active', mode !== 'auto');
  for (const b of document.querySelectorAll('#theme-seg button'))
    b.classList.toggle('active', /** @type {HTMLElement} */ (b).dataset.theme === mode);
  /** @type {HTMLInputElement} */ ($('opacity')).value = String(opacity);
  $('opacity-val').textContent = `${opacity}%`;
}

function applyPrefs() {
  const p = state.prefs;
  document.body.classList.toggle('compact', Boolean(p.compact));
  const pin = $('btn-pin');
  pin.classList.toggle('active', Boolean(p.always_on_top));
  pin.title = p.always_on_top ? '当前：悬浮置顶（点击贴合桌面）' : '当前：贴合桌面层（点击悬浮置顶）';
  /** @type {HTMLInputElement} */ ($('chk-auto')).checked = Boolean(p.auto_open);
  /** @type {HTMLInputElement} */ ($('chk-top')).checked = Boolean(p.always_on_top);
  /** @type {HTMLInputElement} */ ($('chk-compact')).checked = Boolean(p.compact);
  applyAppearance();
}

/** @param {unknown} value */
function takePrefs(value) {
  if (!value || typeof value !== 'object') return;
  state.prefs = { ...state.prefs, .../** @type {KeloPrefs} */ (value) };
  applyPrefs();
  renderMetrics(true);
}

/** @param {Record<string, unknown>} patch */
async function updateOpts(patch) {
  if ('theme' in patch) state.prefs.theme = String(patch.theme);
  if ('opacity' in patch) state.prefs.opacity = Number(patch.opacity);
  if ('compact' in patch) state.prefs.compact = Boolean(patch.compact);
  if ('alwaysOnTop' in patch) state.prefs.always_on_top = Boolean(patch.alwaysOnTop);
  if ('autoOpen' in patch) state.prefs.auto_open = Boolean(patch.autoOpen);
  applyPrefs();
  try {
    takePrefs(await invoke('set_kelo_widget_options', patch));
  } catch {
    // Kept as shown; the next answer puts the stored values back.
  }
}

// --- rendering -------------------------------------------------------------------------------

function dayStats() {
  return state.demo ?? readDayStats(readStorage(STATS_PREFIX + todayKey()));
}

/** @param {boolean} [force] */
function renderMetrics(force = false) {
  const view = keloWidgetView({
    stats: dayStats(), usage: state.usage, perspectiveIndex: state.perspectiveIndex,
    compact: Boolean(state.prefs.compact), date: todayKey(),
  });
  if (!force && view.signature === state.signature) return;
  state.signature = view.signature;
  state.caption = view.caption;
  $('rank').textContent = view.rank;
  $('keys').textContent = view.keys;
  setPill($('keys-pill'), view.keysPill);
  $('keys-sub').textContent = view.keysSub;
  $('tokens').textContent = view.tokens;
  setPill($('tokens-pill'), view.tokensPill);
  $('tokens-sub').textContent = view.tokensSub;
  const bar = $('share-bar');
  bar.replaceChildren(...view.segments.map((s) => {
    const seg = document.createElement('span');
    seg.style.width = `${s.width}%`;
    seg.style.background = s.color;
    seg.title = s.title;
    seg.dataset.tool = s.id;
    return seg;
  }));
  $('share-legend').textContent = view.segments.length ? view.segments.map((s) => s.legend).join('  ') : view.legendEmpty;
  setPill($('lever-pill'), view.pill);
  $('payoff-tag').textContent = view.payoffTag;
  setPill($('payoff-cycle'), view.cycleMark);
  const head = $('payoff-head');
  const em = document.createElement('b');
  em.textContent = view.head.emphasis;
  head.replaceChildren(document.createTextNode(view.head.prefix), em, document.createTextNode(view.head.suffix));
  $('chips').replaceChildren(...view.chips.map((c) => {
    const chip = document.createElement('span');
    chip.className = `chip ${c.tone}`;
    chip.title = c.tooltip;
    const value = document.createElement('b');
    value.textContent = c.value;
    chip.append(value, document.createTextNode(c.label));
    return chip;
  }));
}

/** @param {HTMLElement} el @param {string} text */
function setPill(el, text) {
  el.textContent = text;
  el.hidden = !text;
}

/** @type {ReturnType<typeof setTimeout> | null} */
let readingTimer = null;

// The totals answer within TOKEN_WAIT_MS: a log still being read (a first reading of a very
// large one) gives what was read so far, marked "reading", and is asked again soon after.
async function refreshTokens() {
  if (state.demo) return;
  try {
    const usage = await invoke('get_daily_ai_usage', { sinceMs: localMidnight(Date.now()), waitMs: TOKEN_WAIT_MS });
    if (usage && typeof usage === 'object') state.usage = usage;
  } catch {
    // The previous figures stay.
  }
  renderMetrics();
  if (state.usage?.reading === true && readingTimer == null)
    readingTimer = setTimeout(() => { readingTimer = null; refreshTokens(); }, READING_RETRY_MS);
}

// --- controls --------------------------------------------------------------------------------

// The pet draws the poster: the ask joins the pet's other commands, in the order asked.
function askForPoster() {
  invoke('request_kelo_card_refresh', { posterTheme: resolved() }).catch(() => {});
}

async function copyCaption() {
  const text = state.caption || keloWidgetView({ stats: dayStats(), usage: state.usage, perspectiveIndex: state.perspectiveIndex, compact: false, date: todayKey() }).caption;
  let ok = false;
  try {
    await navigator.clipboard.writeText(text);
    ok = true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    area.remove();
  }
  if (!ok) return;
  const btn = $('btn-copy');
  btn.textContent = '已复制 ✓';
  setTimeout(() => { btn.textContent = '复制文案'; }, 1800);
}

/** @param {boolean} on */
function openDrawer(on) {
  $('drawer').hidden = !on;
  $('card').classList.toggle('drawer-open', on);
}

function cyclePerspective() {
  state.perspectiveIndex += 1;
  try {
    win.localStorage.setItem(PAYOFF_KEY, String(state.perspectiveIndex));
  } catch {
    // Kept for this page only.
  }
  renderMetrics(true);
}

$('btn-share').addEventListener('click', askForPoster);
$('btn-share-foot').addEventListener('click', askForPoster);
$('btn-theme').addEventListener('click', () => updateOpts({ theme: nextThemeMode(normalizeThemeMode(state.prefs.theme)) }));
$('btn-size').addEventListener('click', () => updateOpts({ compact: !state.prefs.compact }));
$('btn-pin').addEventListener('click', () => updateOpts({ alwaysOnTop: !state.prefs.always_on_top }));
$('btn-options').addEventListener('click', () => openDrawer($('drawer').hidden));
$('btn-done').addEventListener('click', () => openDrawer(false));
$('btn-close').addEventListener('click', () => {
  if (shell) shell.window.close();
});
$('btn-copy').addEventListener('click', () => { copyCaption(); });
$('brand').addEventListener('click', (e) => {
  e.preventDefault();
  invoke('open_external_url', { url: HOME_URL }).catch(() => {});
});
$('payoff').addEventListener('click', cyclePerspective);
for (const b of document.querySelectorAll('#theme-seg button'))
  b.addEventListener('click', () => updateOpts({ theme: /** @type {HTMLElement} */ (b).dataset.theme }));
for (const b of document.querySelectorAll('.corners button'))
  b.addEventListener('click', () => updateOpts({ snap: /** @type {HTMLElement} */ (b).dataset.snap }));
$('chk-auto').addEventListener('change', (e) => updateOpts({ autoOpen: /** @type {HTMLInputElement} */ (e.target).checked }));
$('chk-top').addEventListener('change', (e) => updateOpts({ alwaysOnTop: /** @type {HTMLInputElement} */ (e.target).checked }));
$('chk-compact').addEventListener('change', (e) => updateOpts({ compact: /** @type {HTMLInputElement} */ (e.target).checked }));

const opacityInput = /** @type {HTMLInputElement} */ ($('opacity'));
/** @type {ReturnType<typeof setTimeout> | null} */
let opacityTimer = null;
opacityInput.addEventListener('input', () => {
  state.prefs.opacity = Number(opacityInput.value);
  applyAppearance();
  if (opacityTimer) clearTimeout(opacityTimer);
  opacityTimer = setTimeout(() => { opacityTimer = null; updateOpts({ opacity: Number(opacityInput.value) }); }, 160);
});
opacityInput.addEventListener('change', () => {
  if (opacityTimer) clearTimeout(opacityTimer);
  opacityTimer = null;
  updateOpts({ opacity: Number(opacityInput.value) });
});

// A press on the card itself moves the window.
$('card').addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  const target = /** @type {HTMLElement} */ (e.target);
  if (target.closest('button, a, input, label, select, textarea, .drawer, .payoff')) return;
  invoke('start_drag').catch(() => {});
});

if (shell) {
  /** @type {ReturnType<typeof setTimeout> | null} */
  let moveTimer = null;
  shell.window.onMoved(() => {
    if (moveTimer) clearTimeout(moveTimer);
    moveTimer = setTimeout(async () => {
      moveTimer = null;
      try {
        const [pos, scale] = await Promise.all([shell.window.outerPosition(), shell.window.scaleFactor()]);
        const s = scale > 0 ? scale : 1;
        updateOpts({ pos: [pos.x / s, pos.y / s] });
      } catch {
        // Not saved; the next move tries again.
      }
    }, 350);
  });
  Promise.resolve(shell.window.theme()).then((t) => {
    state.systemTheme = t === 'light' || t === 'dark' ? t : null;
    applyAppearance();
  }).catch(() => {});
  shell.window.onThemeChanged((t) => {
    state.systemTheme = t === 'light' || t === 'dark' ? t : null;
    applyAppearance();
  });
}
darkQuery.addEventListener('change', () => applyAppearance());
listen('kelo-widget-prefs', (e) => takePrefs(e.payload));
win.addEventListener('storage', (e) => {
  if (e.key === PAYOFF_KEY) {
    state.perspectiveIndex = Math.max(0, Math.floor(Number(e.newValue) || 0));
    renderMetrics(true);
  } else if (e.key && e.key.startsWith(STATS_PREFIX)) renderMetrics(true);
});
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'visible') return;
  renderMetrics(true);
  refreshTokens();
});
setInterval(() => { if (document.visibilityState === 'visible') renderMetrics(); }, 1500);
setInterval(() => { if (document.visibilityState === 'visible') refreshTokens(); }, 15_000);

win.__MIZZLET_KELO_WIDGET_DEBUG = {
  /** @param {unknown} stats @param {DailyAiUsage | null} usage @param {Partial<KeloPrefs>} [prefs] */
  setDemo(stats, usage, prefs) {
    state.demo = stats ? readDayStats(JSON.stringify(stats)) : null;
    state.usage = usage ?? null;
    if (prefs) state.prefs = { ...state.prefs, ...prefs };
    applyPrefs();
    renderMetrics(true);
  },
  openDrawer,
  /** @param {string} theme */
  setSystemTheme(theme) {
    state.systemTheme = theme === 'light' || theme === 'dark' ? theme : null;
    applyAppearance();
  },
  cyclePerspective,
};

applyPrefs();
renderMetrics(true);
invoke('get_kelo_widget_prefs').then(takePrefs).catch(() => {});
refreshTokens();
