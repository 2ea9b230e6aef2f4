// @ts-check
// The control centre, page of the window "pet-menu": shows what the pet page reports (a menu
// snapshot) and sends each choice back to it as a menu action. It keeps no pet state: only
// which panels are expanded, the text being pasted, and the start-at-login switch, which talks
// to the native side itself.
import { decodePetInput } from '../shared/pet-blueprint.js';
import { MAX_IMPORT_BYTES, READ_ERROR_TOAST, acceptsImportFileName } from '../shared/import-rules.js';
import { applySkinPickerDOM } from './skin-picker.js';
import { getAiToolColor } from '../shared/ai-tools.js';
import { createNativeAccess } from '../shared/page-env.js';
import {
  aiToolChip, applyUpdateItem, applyVersionPill, defaultAiTools, paintSkinSwatches, renderAiToolsSummary,
} from './menu-view.js';
import { applyAutostartDOM, createAutostartController, resolveAutostartLocale } from './autostart-ui.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */
/** @typedef {import('../pet-page/menu/menu-model.js').PetMenuSnapshot} PetMenuSnapshot */
/** @typedef {import('../pet-page/menu/menu-model.js').PetMenuAction} PetMenuAction */
/** @typedef {import('../shared/ai-tools.js').AiToolMenuEntry} AiToolMenuEntry */
/** @typedef {Window & typeof globalThis & {__MIZZLET__?: PageInterface, __MIZZLET_MENU_DEBUG?: Record<string, unknown>}} MenuWindow */

const win = /** @type {MenuWindow} */ (window);
const doc = document;
const shell = win.__MIZZLET__ ?? null;
const { invoke, listen } = createNativeAccess(shell);

const DEFAULT_HINT = '粘贴工坊链接 (#pet=mz1...)、微信分享文案或 JSON：';
const EMPTY_PASTE_HINT = '请先粘贴工坊链接、分享文案或 JSON，或点右侧「读剪贴板 / 选文件」';
const BAD_PASTE_HINT = '未识别到有效的 Mizzlet 角色链接 (#pet=mz1...) 或 JSON，请重新复制';
const EMPTY_CLIPBOARD_HINT = '剪贴板为空，请先去工坊点「复制链接」再回来点我哦';
const BREAK_TIP_ON = '连续专注满 50 分钟后在停顿间隙温柔提醒喝水休息';
const BREAK_TIP_OFF = '需先将暖心鼓励设为「温柔开启」才会生效';
const ATTENTION_DOT = '#df8446';
// Body padding (14 + 20), the panel's two borders and two spare pixels: no scroll bar.
const HEIGHT_EXTRA = 38;
const AUTOSTART_FOCUS_REFRESH_MS = 400;
// After these the window stays open: the user is still choosing.
const STAYS_OPEN = new Set([
  'size-down', 'size-up', 'size-reset', 'toggle-more', 'toggle-skins', 'toggle-import', 'import-submit', 'import-clip',
  'perm', 'custom-pet-del', 'encourage-mode', 'encourage-break', 'autostart',
]);

let moreOpen = false;
let skinsOpen = false;
let importOpen = false;
let aiToolsOpen = false;
/** @type {PetMenuSnapshot | null} */
let lastState = null;
let lastFocusRefresh = 0;
/** @type {string | null} */
let themeHint = null;

const byId = (/** @type {string} */ id) => doc.getElementById(id);
const menu = /** @type {HTMLElement} */ (byId('menu'));
const importBox = /** @type {HTMLTextAreaElement} */ (byId('ws-imp-text'));

// --- height ---------------------------------------------------------------------------------
let heightFrame = 0;
function syncHeight() {
  if (!shell || heightFrame) return;
  heightFrame = win.requestAnimationFrame(() => {
    heightFrame = 0;
    const content = Math.max(menu.scrollHeight || 420, menu.getBoundingClientRect().height);
    invoke('resize_pet_menu', { height: Math.ceil(content + HEIGHT_EXTRA) }).catch(() => {});
  });
}

// --- start at login -------------------------------------------------------------------------
const autostart = createAutostartController({
  invoke,
  isDesktop: Boolean(shell),
  locale: resolveAutostartLocale(),
  onChange: (state) => {
    applyAutostartDOM({ btnEl: byId('menu-autostart'), labelEl: byId('autostart-label'), noticeEl: byId('autostart-notice'), state });
    syncHeight();
  },
});
applyAutostartDOM({ btnEl: byId('menu-autostart'), labelEl: byId('autostart-label'), noticeEl: byId('autostart-notice'), state: autostart.getState() });

// --- applying a snapshot ----------------------------------------------------------------------

/** @param {HTMLElement} el @param {boolean} on */
function setSwitch(el, on) {
  el.classList.toggle('on', on);
  el.setAttribute('aria-checked', String(on));
}

/** @param {string} text @param {boolean} err */
function setHint(text, err) {
  const hint = byId('ws-imp-hint');
  if (!hint) return;
  hint.textContent = text;
  hint.classList.toggle('is-err', err);
}

function renderPicker() {
  const s = lastState;
  applySkinPickerDOM({
    pickerEl: byId('skin-picker'), activeSkin: s?.skin ?? null, customPets: s?.customPets ?? [],
    activeCustomPetId: s?.activeCustomPetId ?? '', expanded: skinsOpen,
  });
}

/** The per-tool list of a snapshot: its own, or the catalogue all on. @param {PetMenuSnapshot | null} s */
const toolsOf = (s) => (Array.isArray(s?.aiTools) && s.aiTools.length ? s.aiTools : defaultAiTools());

/** @param {PetMenuSnapshot} s */
function renderAiGroup(s) {
  const group = /** @type {HTMLElement} */ (byId('ai-menu-list'));
  const active = /** @type {HTMLElement} */ (byId('ai-active-list'));
  const grid = /** @type {HTMLElement} */ (byId('ai-tools-grid'));
  if (s.toggles?.ai === false) {
    group.hidden = true;
    active.replaceChildren();
    active.hidden = true;
    grid.hidden = true;
    return;
  }
  group.hidden = false;
  const items = Array.isArray(s.aiItems) ? s.aiItems : [];
  active.replaceChildren(...items.map((item) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = 'ai-active-item';
    b.dataset.act = 'ai-focus';
    b.dataset.aiId = item.id;
    const name = String(item.name ?? item.id);
    const detail = String(item.detail ?? '');
    b.title = detail ? `${name} · ${detail}` : name;
    const dot = doc.createElement('span');
    dot.className = 'ai-dot';
    dot.style.background = item.state === 'attention' ? ATTENTION_DOT : getAiToolColor(item.id);
    const label = doc.createElement('span');
    label.className = 'ai-name';
    label.textContent = name;
    const text = doc.createElement('span');
    text.className = 'ai-detail';
    text.textContent = detail;
    b.append(dot, label, text);
    return b;
  }));
  active.hidden = items.length === 0;
  const tools = toolsOf(s);
  renderAiToolsSummary(doc, tools);
  grid.hidden = !aiToolsOpen;
  grid.replaceChildren(...tools.map((t) => aiToolChip(doc, t)));
}

/** @param {unknown} raw a snapshot from the pet page */
function applyState(raw) {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return;
  const s = /** @type {PetMenuSnapshot} */ (raw);
  lastState = s;
  applyVersionPill(/** @type {HTMLElement} */ (byId('app-version')), s);
  if (typeof s.menuSkinsOpen === 'boolean') skinsOpen = s.menuSkinsOpen;
  renderPicker();

  const scale = typeof s.scale === 'number' ? s.scale : 1;
  const scaleValue = byId('scale-value');
  if (scaleValue) scaleValue.textContent = `${Math.round(scale * 100)}%`;
  for (const [act, key] of [['size-down', 'canSizeDown'], ['size-up', 'canSizeUp']]) {
    const b = /** @type {HTMLButtonElement | null} */ (menu.querySelector(`[data-act="${act}"]`));
    if (b) b.disabled = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (s))[key] === false;
  }

  const toggles = s.toggles ?? {};
  const encourage = s.encourage ?? { mode: 'gentle', breakReminder: toggles.breakReminder !== false };
  for (const el of /** @type {HTMLElement[]} */ ([...menu.querySelectorAll('[data-toggle]')])) {
    const key = /** @type {string} */ (el.dataset.toggle);
    const on = key === 'breakReminder' ? Boolean(encourage.breakReminder) : /** @type {Record<string, unknown>} */ (toggles)[key] === true;
    setSwitch(el, on);
  }
  const mode = encourage.mode || 'gentle';
  for (const el of /** @type {HTMLElement[]} */ ([...menu.querySelectorAll('[data-encourage-mode]')])) {
    const on = el.dataset.encourageMode === mode;
    el.classList.toggle('active', on);
    el.setAttribute('aria-checked', String(on));
  }
  const breakBtn = byId('encourage-break-btn');
  if (breakBtn) {
    breakBtn.classList.toggle('is-muted', mode !== 'gentle');
    breakBtn.title = mode === 'gentle' ? BREAK_TIP_ON : BREAK_TIP_OFF;
  }

  const themeName = typeof s.customThemeName === 'string' ? s.customThemeName : '';
  /** @type {HTMLElement} */ (byId('menu-theme-reset')).hidden = !themeName;
  /** @type {HTMLElement} */ (byId('theme-label')).textContent = themeName ? `主题：${themeName}` : '导入角色 / 主题文件';
  /** @type {HTMLElement} */ (byId('theme-kbd')).textContent = themeName ? '已应用' : 'JSON';

  if (typeof s.menuMoreOpen === 'boolean') moreOpen = s.menuMoreOpen;
  /** @type {HTMLElement} */ (byId('menu-more')).hidden = !moreOpen;

  if (typeof s.menuImportOpen === 'boolean') importOpen = s.menuImportOpen;
  /** @type {HTMLElement} */ (byId('workshop-import-panel')).hidden = !importOpen;
  if (s.menuImportHint) setHint(s.menuImportHint, Boolean(s.menuImportHintErr));
  else if (!importOpen) setHint(DEFAULT_HINT, false);
  if (importOpen) win.requestAnimationFrame(() => importBox.focus());

  const badge = /** @type {HTMLElement} */ (byId('ai-menu-count'));
  const count = typeof s.aiCount === 'number' ? s.aiCount : 0;
  badge.hidden = count === 0;
  badge.textContent = count ? String(count) : '';
  badge.classList.toggle('working', Boolean(s.aiWorkingOnly));

  if (typeof s.menuAiToolsOpen === 'boolean') aiToolsOpen = s.menuAiToolsOpen;
  renderAiGroup(s);

  applyUpdateItem(/** @type {HTMLElement} */ (byId('menu-update')), byId('update-label'), byId('update-badge'), s.updateInfo);
  /** @type {HTMLElement} */ (menu.querySelector('[data-act="perm"]')).hidden = s.permission === true;
  syncHeight();
}

// --- sending choices --------------------------------------------------------------------------

/** @param {PetMenuAction} action */
function send(action) {
  invoke('dispatch_pet_menu_action', { payload: action }).catch(() => {});
}

function closeWindow() {
  if (shell) invoke('close_pet_menu').catch(() => {});
}

/** @param {boolean} open */
function setImportOpen(open) {
  importOpen = open;
  /** @type {HTMLElement} */ (byId('workshop-import-panel')).hidden = !open;
  if (open) win.requestAnimationFrame(() => importBox.focus());
  else setHint(DEFAULT_HINT, false);
  syncHeight();
}

/** @param {string} raw pasted text */
function submitImport(raw) {
  const text = raw.trim();
  if (!text) {
    setHint(EMPTY_PASTE_HINT, true);
    importBox.focus();
    return;
  }
  if (!decodePetInput(text)) {
    setHint(BAD_PASTE_HINT, true);
    importBox.focus();
    return;
  }
  importBox.value = '';
  setImportOpen(false);
  send({ act: 'workshop-import-text', text });
  closeWindow();
}

async function importFromClipboard() {
  /** @type {unknown} */
  let text = shell ? await invoke('read_clipboard_text').catch(() => '') : '';
  if (typeof text !== 'string' || !text.trim()) {
    text = await navigator.clipboard?.readText?.().catch(() => '') ?? '';
  }
  if (typeof text !== 'string' || !text.trim()) {
    setHint(EMPTY_CLIPBOARD_HINT, true);
    return;
  }
  importBox.value = text.trim();
  submitImport(importBox.value);
}

/** A switched-off tool leaves the active list at once, before the pet page answers. @param {string} id */
function toggleToolLocally(id) {
  if (!lastState) return;
  const tools = toolsOf(lastState).map((t) => (t.id === id ? { ...t, enabled: !t.enabled } : t));
  const now = tools.find((t) => t.id === id);
  const items = (lastState.aiItems ?? []).filter((item) => !(now && !now.enabled && item.id === id));
  applyState({ ...lastState, aiTools: tools, aiItems: items, aiCount: items.length });
}

/** @param {HTMLElement} control */
function onControl(control) {
  const act = control.dataset.act ?? '';
  const d = control.dataset;
  switch (act) {
    case 'toggle-skins':
      skinsOpen = !skinsOpen;
      renderPicker();
      syncHeight();
      return send({ act, open: skinsOpen });
    case 'autostart':
      autostart.toggle();
      return;
    case 'toggle-ai-tools':
      aiToolsOpen = !aiToolsOpen;
      /** @type {HTMLElement} */ (byId('ai-tools-grid')).hidden = !aiToolsOpen;
      syncHeight();
      return send({ act, open: aiToolsOpen });
    case 'ai-tool-toggle':
      if (!d.aiId) break;
      toggleToolLocally(d.aiId);
      return send({ act, aiId: d.aiId });
    case 'toggle-more':
      moreOpen = !moreOpen;
      /** @type {HTMLElement} */ (byId('menu-more')).hidden = !moreOpen;
      syncHeight();
      return send({ act, open: moreOpen });
    case 'toggle-import':
      setImportOpen(!importOpen);
      return send({ act, open: importOpen });
    case 'import-submit':
      return submitImport(importBox.value);
    case 'import-clip':
      importFromClipboard().catch(() => {});
      return;
    default:
      break;
  }
  /** @type {PetMenuAction} */
  const action = { act };
  if (d.skin !== undefined) action.skin = d.skin;
  if (d.aiId !== undefined) action.aiId = d.aiId;
  if (d.petId !== undefined) action.petId = d.petId;
  if (d.encourageMode !== undefined) action.mode = d.encourageMode;
  if (lastState && act === 'encourage-mode' && action.mode) {
    const breakReminder = lastState.encourage?.breakReminder ?? true;
    applyState({ ...lastState, encourage: { mode: action.mode, breakReminder } });
  }
  if (lastState && act === 'encourage-break') {
    const on = !(lastState.encourage?.breakReminder ?? lastState.toggles?.breakReminder ?? true);
    applyState({
      ...lastState,
      toggles: { ...lastState.toggles, breakReminder: on },
      encourage: { mode: lastState.encourage?.mode ?? 'gentle', breakReminder: on },
    });
  }
  send(action);
  if (!STAYS_OPEN.has(act)) closeWindow();
}

menu.addEventListener('click', (e) => {
  const control = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (e.target).closest?.('[data-act]'));
  if (control && menu.contains(control) && !(/** @type {HTMLButtonElement} */ (control)).disabled) onControl(control);
});
byId('scale-value')?.addEventListener('dblclick', () => send({ act: 'size-reset' }));
importBox.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && !e.shiftKey) {
    e.preventDefault();
    submitImport(importBox.value);
  }
});
win.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') closeWindow();
});

// A dropped file never opens in the window: a pet or theme file is read and sent for import.
win.addEventListener('dragover', (e) => {
  e.preventDefault();
  if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
});
win.addEventListener('drop', (e) => {
  e.preventDefault();
  const file = e.dataTransfer?.files?.[0];
  if (!file || !acceptsImportFileName(file.name)) return;
  // The same cap as the file picker's: a huge file is refused unread.
  if (file.size > MAX_IMPORT_BYTES) {
    importOpen = true;
    /** @type {HTMLElement} */ (byId('workshop-import-panel')).hidden = false;
    setHint(READ_ERROR_TOAST, true);
    return;
  }
  file.text().then((text) => {
    if (!text) return;
    send({ act: 'workshop-import-text', text, fileName: file.name });
    closeWindow();
  }, () => {});
});

// --- look -------------------------------------------------------------------------------------

function applyTheme() {
  const dark = themeHint === 'dark' || (themeHint !== 'light' && win.matchMedia?.('(prefers-color-scheme: dark)').matches);
  doc.body.classList.toggle('resolved-dark', Boolean(dark));
  doc.body.classList.toggle('resolved-light', !dark);
}

// --- start ------------------------------------------------------------------------------------

function refreshAutostart() {
  autostart.refresh().catch(() => {});
}

async function start() {
  paintSkinSwatches(menu);
  renderPicker();
  if (shell?.window) {
    themeHint = await shell.window.theme().catch(() => null);
    shell.window.onThemeChanged((t) => {
      themeHint = t;
      applyTheme();
    }).catch(() => {});
  }
  win.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', (e) => {
    themeHint = e.matches ? 'dark' : 'light';
    applyTheme();
  });
  applyTheme();

  listen('pet-menu-state', (e) => applyState(e.payload));
  listen('pet-menu-opened', () => {
    autostart.clearNotice();
    refreshAutostart();
  });
  listen('autostart-changed', (e) => autostart.applyExternalState(e.payload));
  listen('autostart-error', (e) => autostart.applyExternalError(e.payload));
  win.addEventListener('focus', () => {
    const now = win.performance.now();
    if (now - lastFocusRefresh < AUTOSTART_FOCUS_REFRESH_MS) return;
    lastFocusRefresh = now;
    refreshAutostart();
  });
  win.__MIZZLET_MENU_DEBUG = {
    applyState,
    refreshAutostart,
    /** @param {unknown} t */
    setTheme: (t) => {
      themeHint = t === 'light' || t === 'dark' ? t : null;
      applyTheme();
    },
  };
  if (shell) {
    invoke('get_pet_menu_state').then(applyState, () => {});
    refreshAutostart();
  }
}

start().catch((e) => console.warn('control centre start-up failed', e));
