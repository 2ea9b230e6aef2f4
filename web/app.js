// @ts-check
// The pet page: the entry of the pet window "main", of the OBS source and of a browser preview.
// It owns the state record and the start-up; each concern lives in a module beside it.
import { SKINS } from './pet/skins.js';
import { createLiveCat } from './pet/live3d.js';
import { createNativeAccess, createPrefs, detectRunMode, forcedPerfTier } from './page-env.js';
import {
  APP_VERSION, KEYS, chooseStartScale, chooseStartSkin, createPageState, readStoredPreferences, skinIdAt,
} from './page-state.js';
import { recommendedScale } from './stage-geometry.js';
import { createStage } from './stage.js';
import { createFrameLoop } from './frame-loop.js';
import { createLiveMount } from './live-mount.js';
import { buildHitShape, visibleHudBoxes } from './hit-shape.js';
import { createMenuCommands } from './menu-commands.js';
import { decodePetInput } from './pet/pet-blueprint.js';
import { loadDisabledAiTools, saveDisabledAiTools, toggleDisabledAiTool } from './ai-tools.js';

/** @typedef {import('./types.js').PageInterface} PageInterface */
/** @typedef {import('./types.js').AiPerf} AiPerf */
/** @typedef {import('./frame-loop.js').FrameLoop} FrameLoop */
/** @typedef {import('./menu-commands.js').MenuHooks} MenuHooks */
/**
 * @typedef {Window & typeof globalThis & {
 *   __MIZZLET__?: PageInterface, __DBG?: boolean, __DIDI_MOOD_DEBUG?: string,
 *   __MIZZLET_PERF?: () => unknown, __MIZZLET_AI_DEBUG?: Record<string, unknown>,
 * }} PageWindow
 */

const win = /** @type {PageWindow} */ (window);
const doc = document;
const shell = win.__MIZZLET__ ?? null;
const { obs: isObsMode } = detectRunMode(win.location, Boolean(shell));
const { invoke, listen } = createNativeAccess(shell);

/** @returns {Storage | null} */
function pageStorage() {
  try {
    return win.localStorage;
  } catch {
    return null;
  }
}

// An OBS source writes nothing: it is a copy of the pet, not the user's pet.
const prefs = createPrefs(pageStorage(), { writable: !isObsMode });
// Asked before anything below may write: the records that the stats tracker and the star prompt
// keep would otherwise make every first run look like an upgrade.
const earlierInstall = prefs.hasEarlierInstall();

const S = createPageState(win.performance.now());
win.__DBG = false;

/** @type {AiPerf} */
const IDLE_AI = Object.freeze({ workingCount: 0, waitingCount: 0, attentionCount: 0, waiting: false, celebrating: false, celebrateAt: 0 });

// What the page's other concerns (reactions, HUD, peek and sound, menus, imports, toasts, OBS
// stream) provide; each stays quiet until its module takes its place here.
const concerns = {
  /** @param {number} _now @returns {AiPerf} */
  getAiPerf: (_now) => IDLE_AI,
  isPressing: () => false,
  /** @param {number} now */
  isAiBarAnimating: (now) => now < S.aiBarAnimUntil,
  /** @param {number} _now */
  stepPeek: (_now) => {},
  /** @param {number} _now */
  updateKeyBadge: (_now) => {},
  hideKeyBadge: () => {},
  layoutHud: () => {},
  updateMenuState: () => {},
  updatePeekClasses: () => {},
  scheduleTraySync: () => {},
  reopenPreviewMenu: () => {},
  recordStrike: () => {},
  playGrumpy: () => {},
  /** @param {unknown} _event a PetInputEvent */
  onPetInput: (_event) => {},
  /** @param {boolean} _on */
  setSfxEnabled: (_on) => {},
  loadDisabledAiTools: () => {
    S.aiDisabledTools = loadDisabledAiTools(prefs.view);
  },
  afterShellStart: () => {},
  startPageTimers: () => {},
  startObsStream: () => {},
  /** @param {unknown} _event a "pet-mcp" request of an agent */
  onPetMcp: (_event) => {},
  // What the menu and the pet commands ask of the other concerns (menu-commands.js).
  wakeFrame: () => loop.wakeFrame(),
  syncHitShape: () => syncHitShape(),
  releaseAllLiveKeys: () => {},
  redrawAiBar: () => {},
  togglePeek: () => {},
  /** @param {boolean} _on */
  setSfxEngine: (_on) => {},
  /** @param {boolean} on */
  setAiMonitorEnabled: (on) => {
    S.aiEnabled = on;
    prefs.set(KEYS.aiMonitor[0], on ? '1' : '0');
    sendAiMonitorSettings();
    concerns.updateMenuState();
  },
  /** @param {string} id */
  toggleAiToolMonitor: (id) => {
    S.aiDisabledTools = toggleDisabledAiTool(S.aiDisabledTools, id).disabledSet;
    saveDisabledAiTools(S.aiDisabledTools, prefs.view);
    sendAiMonitorSettings();
    concerns.updateMenuState();
  },
  /** @param {{detail?: string}} status */
  formatAiDetail: (status) => (typeof status.detail === 'string' ? status.detail : ''),
  encourageState: () => ({ mode: 'gentle', breakReminder: true }),
  /** @param {string} _mode */
  setEncourageMode: (_mode) => {},
  toggleBreakReminder: () => {},
  noteSkinSwitch: () => {},
  /** @param {'light' | 'dark' | null} _theme @param {boolean} _nextAngle @returns {Promise<unknown> | void} */
  buildDailyPoster: (_theme, _nextAngle) => {},
  /** @returns {Promise<unknown> | void} */
  importFromClipboard: () => {},
  /** @returns {Promise<unknown> | void} */
  openThemePicker: () => {},
  /** @param {string} _text @param {string} [_fileName] @returns {Promise<boolean | unknown> | boolean | void} */
  importText: (_text, _fileName) => false,
  /** @param {string} _id @returns {Promise<unknown> | void} */
  activateCustomPet: (_id) => {},
  /** @param {string} _id @returns {Promise<unknown> | void} */
  deleteCustomPet: (_id) => {},
  /** @returns {Promise<unknown> | void} */
  resetTheme: () => {},
  /** @returns {Promise<unknown> | void} */
  copyObsUrl: () => {},
  /** @returns {Promise<unknown> | void} */
  copyMcpConfig: () => {},
  /** @returns {Promise<unknown> | void} */
  updateAction: () => {},
  /** @returns {Promise<unknown> | void} */
  openGithub: () => {},
  /** @returns {Promise<unknown> | void} */
  toggleAutostart: () => {},
  /** @returns {string | null} */
  trayUpdateLabel: () => null,
  /** @param {boolean} interactive */
  checkPermission: (interactive) => checkPermission(interactive),
  /** @param {string} text @param {'latest' | 'error'} _kind */
  showToast: (text, _kind) => console.warn(text),
};

/** The monitor's switch and the switched-off tools, for the native side. */
function sendAiMonitorSettings() {
  invoke('set_ai_monitor_enabled', { enabled: S.aiEnabled, disabledTools: [...S.aiDisabledTools] }).catch(() => {});
}

const canvas = /** @type {HTMLCanvasElement} */ (doc.getElementById('stage'));
const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { alpha: true }));

/** @type {ReturnType<typeof createLiveMount>} */
let mount;
/** @type {FrameLoop} */
let loop;
const getLive = () => mount?.getLive() ?? null;

function syncHitShape() {
  if (!shell) return;
  const shape = buildHitShape({
    live: getLive(),
    hiddenAtEdge: S.peekSide && !S.peekPopped ? S.peekSide : null,
    hudBoxes: visibleHudBoxes(doc),
    offX: S.offX ?? 0,
    offY: S.offY ?? 0,
    uiScale: S.uiScale,
  });
  invoke('set_hit_shape', shape).catch((e) => console.warn('set_hit_shape failed', e));
}

const stage = createStage({
  S, win, doc, canvas, ctx, shell, invoke, prefs, getLive,
  hooks: {
    layoutHud: () => concerns.layoutHud(),
    updateMenuState: () => concerns.updateMenuState(),
    updatePeekClasses: () => concerns.updatePeekClasses(),
    reopenPreviewMenu: () => concerns.reopenPreviewMenu(),
    syncHitShape,
  },
});

loop = createFrameLoop({
  S, win, doc, stage, ctx, canvas, getLive, forcedPerf: forcedPerfTier(win.location.search),
  hooks: {
    getAiPerf: (now) => concerns.getAiPerf(now),
    isPressing: () => concerns.isPressing(),
    isAiBarAnimating: (now) => concerns.isAiBarAnimating(now),
    stepPeek: (now) => concerns.stepPeek(now),
    updateKeyBadge: (now) => concerns.updateKeyBadge(now),
    layoutHud: () => concerns.layoutHud(),
    recordStrike: () => concerns.recordStrike(),
    playGrumpy: () => concerns.playGrumpy(),
    syncHitShape,
  },
});

mount = createLiveMount({
  S, doc, stage, getLoop: () => loop, prefs, createLive: createLiveCat,
  hooks: {
    layoutHud: () => concerns.layoutHud(),
    hideKeyBadge: () => concerns.hideKeyBadge(),
    updateMenuState: () => concerns.updateMenuState(),
    syncHitShape,
  },
});

// --- menus and pet commands ---------------------------------------------------------------
const menu = createMenuCommands({
  S, win, doc, shell: Boolean(shell), invoke, prefs, stage,
  switchSkin: (id) => mount.switchSkin(id),
  hooks: /** @type {MenuHooks} */ (concerns),
});
concerns.updateMenuState = menu.updateMenuState;
concerns.scheduleTraySync = menu.scheduleTraySync;
concerns.reopenPreviewMenu = menu.reopenPreviewMenu;
menu.listenToPage();

// --- permission tip: in the shell the guide is a window of its own ----------------------------
/** @param {{interactive?: boolean}} [options] */
const showPermissionTip = (options = {}) => menu.showPermissionTip('', options);
const hidePermissionTip = () => menu.hidePermissionTip();

/**
 * Whether the native side may read the keyboard. A check the user asked for also opens the
 * system settings and always shows the guide, even in a run started at login.
 * @param {boolean} interactive
 */
async function checkPermission(interactive) {
  if (!shell) return true;
  if (interactive) S.autostartSilent = false;
  const granted = (await invoke('accessibility_trusted')) === true;
  S.permission = granted;
  if (granted) {
    hidePermissionTip();
  } else {
    if (interactive) invoke('open_accessibility_settings').catch(() => {});
    if (interactive || !S.autostartSilent) showPermissionTip({ interactive });
  }
  concerns.scheduleTraySync();
  return granted;
}

// --- native events (subscribed before start-up: every handler tolerates a missing pet) ------
listen('pet-input', (e) => {
  const event = e.payload;
  if (event && event.kind === 'ready') {
    S.permission = true;
    hidePermissionTip();
    concerns.scheduleTraySync();
  }
  concerns.onPetInput(event);
});
listen('pet-command', (e) => menu.handlePetCommand(e.payload));
listen('pet-menu-action', (e) => menu.onMenuAction(e.payload));
listen('pet-menu-closed', () => menu.onMenuClosed());
listen('pet-mcp', (e) => {
  // The page's privacy mode changes only when the native side says so.
  if (e.payload?.action === 'set_privacy') menu.setPrivacy(Boolean(e.payload.enabled));
  concerns.onPetMcp(e.payload);
});
listen('pet-permission', (e) => {
  S.permission = Boolean(e.payload?.accessibility);
  if (S.permission) hidePermissionTip();
  else if (!S.autostartSilent) showPermissionTip();
  concerns.updateMenuState();
});

// --- the page's own window events ---------------------------------------------------------
/** @type {ReturnType<typeof setTimeout> | undefined} */
let resizeHitTimer;
win.addEventListener('resize', () => {
  stage.fit();
  clearTimeout(resizeHitTimer);
  resizeHitTimer = setTimeout(syncHitShape, 100);
});

// For inspection from the web view's console; the menu and command concerns add theirs.
win.__MIZZLET_AI_DEBUG = {
  /** @param {string} id */
  switchSkin: (id) => mount.switchSkin(id),
  /** @param {unknown} on */
  setSfx: (on) => menu.setSfxEnabled(Boolean(on)),
  openMenu: (x = 180, y = 40) => menu.openMenu(x, y),
  closeMenu: () => menu.closeMenu(),
  /** @param {unknown} raw */
  decodePet: (raw) => decodePetInput(raw),
  encourageState: () => concerns.encourageState(),
  /** @param {string} mode */
  setEncourageMode: (mode) => concerns.setEncourageMode(mode),
  state: () => ({
    skin: S.activeCustomPet ? 'custom' : skinIdAt(S.skinIndex),
    ai: concerns.getAiPerf(win.performance.now()),
    shield: S.passwordShield,
    peekSide: S.peekSide,
    sfxEnabled: S.sfxEnabled,
    themeName: S.customTheme?.name ?? null,
    sleep: Math.round(S.sleep * 1000) / 1000,
    hearts: S.hearts.length,
    stars: S.stars.length,
    mood: getLive()?.moodState?.() ?? null,
  }),
};

// --- start-up -----------------------------------------------------------------------------
async function start() {
  if (isObsMode) doc.body.classList.add('obs-mode');
  stage.fit();

  const stored = readStoredPreferences(prefs);
  S.aiEnabled = stored.aiEnabled;
  concerns.loadDisabledAiTools();
  S.sfxEnabled = stored.sfxEnabled;
  concerns.setSfxEnabled(S.sfxEnabled);
  S.customTheme = stored.theme;
  S.customPets = stored.customPets;
  S.activeCustomPet = stored.activeCustomPet;
  S.activeCustomPetId = stored.activeCustomPet?.id ?? null;

  const skin = chooseStartSkin({ saved: stored.skin, earlierInstall, obs: isObsMode });
  S.skinIndex = skin.skinIndex;
  if (skin.store) prefs.set(KEYS.skin[0], skin.store);

  // A pet that cannot be mounted must not keep the window from being placed and sized: the
  // failure is reported once the rest of start-up is done.
  const mounted = S.activeCustomPet
    ? await mount.mountLive('custom', S.activeCustomPet)
    : await mount.mountLive(SKINS[S.skinIndex].live3d);

  const area = await stage.getMonitorArea();
  if (area) S.mon = area;
  const autoScale = area ? recommendedScale(area.w, area.h) : shell ? 0.65 : 1;
  S.uiScaleTarget = chooseStartScale(stored.scale, autoScale);

  if (shell) {
    // The window keeps the size the native placement gave it when this is refused.
    await invoke('resize_window', { scale: S.uiScaleTarget }).catch((e) => console.warn('resize_window failed', e));
    await stage.recenter();
    // The window manager may settle the move a little later; the hit test must see where it ended.
    setTimeout(() => invoke('sync_geometry').catch(() => {}), 260);
  }
  syncHitShape();
  await stage.refreshWinPos();
  await stage.followWindowMoves();

  if (shell) {
    invoke('get_app_version').then((v) => {
      S.appVersion = typeof v === 'string' && v ? v : APP_VERSION;
      concerns.updateMenuState();
    }, () => {});
    concerns.afterShellStart();
  }
  if (!isObsMode) concerns.startPageTimers();
  await checkPermission(false);
  concerns.updateMenuState();
  if (isObsMode && !shell) concerns.startObsStream();
  loop.wakeFrame();
  if (!mounted.ok) throw mounted.error;
}

start().catch((e) => {
  console.warn('start-up failed', e);
  stage.showFailure(e);
});
