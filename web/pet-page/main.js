// @ts-check
// The pet page: the entry of the pet window "main", of the OBS source and of a browser preview.
// It owns the state record and the start-up; each concern lives in a module beside it.
import { SKINS } from '../shared/skins.js';
import { createLiveCat } from '../engines/loader.js';
import { createNativeAccess, createPrefs, detectRunMode, forcedPerfTier } from '../shared/page-env.js';
import { KEYS, chooseStartScale, chooseStartSkin, createPageState, readStoredPreferences, skinIdAt } from './page-state.js';
import { APP_VERSION } from '../shared/version.js';
import { recommendedScale } from './stage/stage-geometry.js';
import { createStage, setMonitor, setScaleTarget } from './stage/stage.js';
import { createFrameLoop } from './frame-loop.js';
import { chooseCustomPet, chooseSkin, createLiveMount } from './live-mount.js';
import { visibleHudBoxes } from './stage/hit-shape.js';
import { createMenuCommands, setAiMonitoring, setDisabledAiTools, setSoundOn } from './menu/menu-commands.js';
import { decodePetInput } from '../shared/pet-blueprint.js';
import { loadDisabledAiTools, saveDisabledAiTools, toggleDisabledAiTool } from '../shared/ai-tools.js';
import { createSfxEngine } from './sfx.js';
import { createPetReactions, hitShapeFor } from './pet-reactions.js';
import { isKeyboardVisible, isPeekingHidden } from './frame-rules.js';
import { createPeekMode } from './stage/peek-mode.js';
import { createAiHud } from './hud/ai-hud.js';
import { createMcpReactions } from './mcp-reactions.js';
import { startObsEventStream } from './obs-stream.js';
import { formatAiDetail } from './hud/ai-status-rules.js';
import { createCopyLinks } from './menu/copy-links.js';
import { attachKeloStats } from './hud/stats-hooks.js';
import { attachEncouragement } from './hud/encourage.js';
import { createToast } from './hud/toast.js';
import { createUpdateState, setAppVersion } from './update-state.js';
import { createStarPromptController } from './hud/star-prompt.js';
import { createStarPromptPage } from './hud/star-prompt-page.js';
import { formatAutostartError, resolveAutostartLocale } from '../centre/autostart-ui.js';
import { createImports, restoreWorkshop } from './menu/imports.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */
/** @typedef {import('../shared/types.js').AiPerf} AiPerf */
/** @typedef {import('./frame-loop.js').FrameLoop} FrameLoop */
/** @typedef {import('./menu/menu-commands.js').MenuHooks} MenuHooks */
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
const native = createNativeAccess(shell);
const { invoke } = native;
/**
 * Every native event may change what shows (a key, a pointer move, a bubble, a status): the
 * frame loop, which waits between idle frames, is woken after each handler.
 * @type {typeof native.listen}
 */
const listen = (event, handler) => native.listen(event, (e) => {
  try {
    handler(e);
  } finally {
    loop?.wakeFrame(true);
  }
});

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
  isAiBarAnimating: (now) => now < S.ai.barAnimUntil,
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
    setDisabledAiTools(S.prefs, loadDisabledAiTools(prefs.view));
  },
  afterShellStart: () => {},
  startPageTimers: () => {},
  startObsStream: () => {},
  /** @param {unknown} _event a "pet-mcp" request of an agent */
  onPetMcp: (_event) => {},
  // What the user did, for the day's statistics and the encouragement engine. Agent reactions
  // (an agent's pat or celebration) never come through these.
  /** @param {string} _label */
  onUserKey: (_label) => {},
  onUserClick: () => {},
  onUserPat: () => {},
  /** @param {string} _kind 'key' | 'click' | 'pointer' */
  onActivity: (_kind) => {},
  /** @param {string} _toolName one finished AI round (two tools done in one update: two calls) */
  onAiDone: (_toolName) => {},
  /** @param {{toolName: string, recentOutput: number, hasExternalMessage: boolean}} _info */
  onAiCelebrate: (_info) => {},
  /** @param {number} _combo a third head pat in a row */
  headPatMessage: (_combo) => {},
  /** @param {Record<string, any>} _record a "config" or "snapshot" of the OBS stream @returns {Promise<unknown> | void} */
  syncObsSkin: (_record) => {},
  /** @param {unknown} _theme @returns {Promise<unknown> | void} */
  applyObsTheme: (_theme) => {},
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
    setAiMonitoring(S.prefs, on);
    prefs.set(KEYS.aiMonitor[0], on ? '1' : '0');
    sendAiMonitorSettings();
    concerns.updateMenuState();
  },
  /** @param {string} id */
  toggleAiToolMonitor: (id) => {
    setDisabledAiTools(S.prefs, toggleDisabledAiTool(S.prefs.aiDisabledTools, id).disabledSet);
    saveDisabledAiTools(S.prefs.aiDisabledTools, prefs.view);
    sendAiMonitorSettings();
    concerns.updateMenuState();
  },
  /** @param {{detail?: string}} status */
  formatAiDetail: (status) => (typeof status.detail === 'string' ? status.detail : ''),
  encourageState: () => ({ mode: 'gentle', breakReminder: true }),
  /** @param {string} _mode */
  setEncourageMode: (_mode) => {},
  toggleBreakReminder: () => {},
  /** @param {boolean} _on */
  setBreakReminder: (_on) => {},
  // The user clicked a break reminder: the break was taken.
  acknowledgeBreak: () => {},
  /** @param {unknown} _usage @returns {Promise<unknown> | void} */
  exportKeloCard: (_usage) => {},
  /** @returns {unknown} */
  statsSnapshot: () => null,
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
  /** @param {string} text @param {'latest' | 'error' | 'star'} _kind @param {number} _autoHideMs 0 stays */
  showToast: (text, _kind, _autoHideMs) => console.warn(text),
  /** @param {'milestone' | 'delight'} _reason @returns {boolean} whether the star prompt shows */
  maybePromptStar: (_reason) => false,
};

/** The monitor's switch and the switched-off tools, for the native side. */
function sendAiMonitorSettings() {
  invoke('set_ai_monitor_enabled', { enabled: S.prefs.aiEnabled, disabledTools: [...S.prefs.aiDisabledTools] }).catch(() => {});
}

const canvas = /** @type {HTMLCanvasElement} */ (doc.getElementById('stage'));
const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { alpha: true }));

/** @type {ReturnType<typeof createLiveMount>} */
let mount;
/** @type {FrameLoop} */
let loop;
/** What runs once, when the first pet frame is drawn. @type {Array<() => void>} */
const petShown = [];
/** The control centre's page loads this long after the pet first shows, out of its way. */
const PREPARE_CENTRE_AFTER_MS = 1500;
const getLive = () => mount?.getLive() ?? null;

function syncHitShape() {
  if (!shell) return;
  const shape = hitShapeFor({
    live: getLive(),
    hiddenAtEdge: S.peek.side && !S.peek.popped ? S.peek.side : null,
    hudBoxes: visibleHudBoxes(doc),
    offX: S.stage.offX ?? 0,
    offY: S.stage.offY ?? 0,
    uiScale: S.stage.uiScale,
  });
  invoke('set_hit_shape', shape).catch((e) => console.warn('set_hit_shape failed', e));
}

const stage = createStage({
  stage: S.stage, peek: S.peek, win, doc, canvas, ctx, shell, invoke, prefs, getLive,
  hooks: {
    layoutHud: () => concerns.layoutHud(),
    updateMenuState: () => concerns.updateMenuState(),
    updatePeekClasses: () => concerns.updatePeekClasses(),
    reopenPreviewMenu: () => concerns.reopenPreviewMenu(),
    syncHitShape,
  },
});

loop = createFrameLoop({
  anim: S.anim,
  view: { input: S.input, stage: S.stage, peek: S.peek, prefs: S.prefs, menu: S.menu, ai: S.ai, agents: S.agents },
  win, doc, stage, ctx, canvas, getLive, forcedPerf: forcedPerfTier(win.location.search),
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
    petShown: () => petShown.forEach((f) => f()),
  },
});

mount = createLiveMount({
  choice: S.pet, input: S.input, anim: S.anim, view: { workshop: S.workshop }, doc, stage, getLoop: () => loop, prefs, createLive: createLiveCat,
  hooks: {
    layoutHud: () => concerns.layoutHud(),
    hideKeyBadge: () => concerns.hideKeyBadge(),
    updateMenuState: () => concerns.updateMenuState(),
    syncHitShape,
  },
});

// --- menus and pet commands ---------------------------------------------------------------
const menu = createMenuCommands({
  own: { prefs: S.prefs, menu: S.menu }, peek: S.peek,
  view: { ai: S.ai, stage: S.stage, update: S.update, pet: S.pet, workshop: S.workshop, shell: S.shell },
  win, doc, shell: Boolean(shell), invoke, prefs, stage,
  switchSkin: (id, skinSwitch) => mount.switchSkin(id, skinSwitch),
  hooks: /** @type {MenuHooks} */ (concerns),
});
concerns.updateMenuState = menu.updateMenuState;
concerns.scheduleTraySync = menu.scheduleTraySync;
concerns.reopenPreviewMenu = menu.reopenPreviewMenu;
menu.listenToPage();

// --- reactions, peek and sound, the AI HUD, agents and the OBS stream -----------------------
const sfx = createSfxEngine({ now: () => win.performance.now() });
const peek = createPeekMode({
  peek: S.peek, view: { stage: S.stage, menu: S.menu, input: S.input }, win, doc, shell: Boolean(shell), invoke, stage,
  hooks: {
    releaseAllLiveKeys: () => reactions.releaseAllLiveKeys(),
    syncHitShape,
    updateMenuState: () => concerns.updateMenuState(),
    wakeFrame: () => loop.wakeFrame(),
    isHeld: () => reactions.isPressing(),
  },
});
const reactions = createPetReactions({
  input: S.input, anim: S.anim, peek: S.peek, view: { ai: S.ai, prefs: S.prefs, menu: S.menu, stage: S.stage },
  win, doc, shell, invoke, getLive, loop, stage, sfx,
  hooks: {
    keyboardShown: () => isKeyboardVisible({ prefs: S.prefs, peek: S.peek }),
    peekingHidden: () => isPeekingHidden({ peek: S.peek, menu: S.menu }),
    onUserKey: (label) => concerns.onUserKey(label),
    onUserClick: () => concerns.onUserClick(),
    onUserPat: () => concerns.onUserPat(),
    onActivity: (kind) => concerns.onActivity(kind),
    headPatMessage: (combo) => concerns.headPatMessage(combo),
    popPeek: (ms) => peek.popPeekTemporarily(ms),
    setPeekMode: (side) => peek.setPeekMode(side),
    openMenu: (x, y) => menu.openMenu(x, y),
    closeMenu: () => menu.closeMenu(),
    syncHitShape,
  },
});
const hud = createAiHud({
  ai: S.ai, view: { prefs: S.prefs, stage: S.stage, input: S.input, anim: S.anim, pet: S.pet, workshop: S.workshop },
  win, doc, shell: Boolean(shell), invoke, getLive, loop, sfx,
  hooks: {
    syncHitShape,
    updateMenuState: () => concerns.updateMenuState(),
    renderAiMenuList: () => menu.renderAiMenuList(),
    releaseAllLiveKeys: () => reactions.releaseAllLiveKeys(),
    hideKeyBadge: () => reactions.hideKeyBadge(),
    popPeek: (ms) => peek.popPeekTemporarily(ms),
    isBusy: () => reactions.isPressing(),
    isHeld: () => reactions.isDragging(),
    onAiDone: (name) => concerns.onAiDone(name),
    onAiCelebrate: (info) => concerns.onAiCelebrate(info),
    acknowledgeBreak: () => concerns.acknowledgeBreak(),
  },
});
const mcp = createMcpReactions({ agents: S.agents, view: { anim: S.anim, ai: S.ai }, win, getLive, hud, loop, petHead: reactions.petHead });
const copyLinks = createCopyLinks({
  win, doc, shell: Boolean(shell), invoke, showToast: (text, kind, ms) => concerns.showToast(text, kind, ms),
});
// Themes and workshop pets: pastes, the clipboard, the file picker, drops and the OBS stream.
const imports = createImports({
  workshop: S.workshop, others: { pet: S.pet, input: S.input, anim: S.anim, menu: S.menu }, win, doc, shell: Boolean(shell), invoke, prefs, mount,
  hooks: {
    showToast: (text, kind, ms) => concerns.showToast(text, kind, ms),
    layoutHud: () => concerns.layoutHud(),
    updateMenuState: () => concerns.updateMenuState(),
    wakeFrame: () => loop.wakeFrame(),
    hideKeyBadge: () => concerns.hideKeyBadge(),
    syncHitShape,
    openMenu: (x, y) => menu.openMenu(x, y),
  },
});
imports.attach();
Object.assign(concerns, {
  importFromClipboard: imports.importWorkshopFromClipboard,
  openThemePicker: imports.openNativeImportPicker,
  importText: imports.loadThemeOrPetText,
  activateCustomPet: imports.switchToCustomPet,
  deleteCustomPet: imports.removeCustomPet,
  resetTheme: imports.resetTheme,
  applyObsTheme: imports.applyObsTheme,
});
// The day's statistics and the daily poster. Made after first-run detection above, so the tracker
// never writes before the page knows whether this is an earlier install; an OBS copy keeps none.
/** @type {ReturnType<typeof attachKeloStats> | null} */
let keloStats = null;
// Whether this run was started at login: known shortly after start-up, false until then.
let runStartedAtLogin = false;
if (!isObsMode) {
  keloStats = attachKeloStats({
    concerns, win, shell: Boolean(shell), invoke, storage: pageStorage(), writable: () => true, appVersion: APP_VERSION,
    getPetCanvas: () => {
      const pet3d = /** @type {HTMLCanvasElement | null} */ (doc.getElementById('stage3d'));
      return pet3d && !pet3d.hidden ? pet3d : canvas;
    },
    getSkinId: () => (S.pet.activeCustomPet ? 'custom' : skinIdAt(S.pet.skinIndex)),
    closeMenu: () => menu.closeMenu(),
    drawFrame: () => loop.render(),
    getCustomPet: () => S.pet.activeCustomPet,
    getSkin: () => SKINS[S.pet.skinIndex] ?? null,
    getThemeName: () => S.workshop.customTheme?.name ?? '',
  });
}
// Cheers, milestones, break reminders and the daily greeting; focus time for the statistics.
attachEncouragement({
  concerns, anim: S.anim, view: { ai: S.ai, prefs: S.prefs, menu: S.menu, input: S.input },
  win, doc, isObs: isObsMode, storage: prefs.view, tracker: keloStats?.tracker ?? null,
  peakRefreshed: () => keloStats?.peakRefreshed() ?? false,
  getSkinId: () => (S.pet.activeCustomPet ? 'custom' : skinIdAt(S.pet.skinIndex)),
  getLive, isHeld: reactions.isPressing, hud, loop, startedAtLogin: () => runStartedAtLogin,
});

/** An agent's request; the privacy switch is the page entry's. @param {any} payload */
function onAgentRequest(payload) {
  if (payload?.action === 'set_privacy') menu.setPrivacy(Boolean(payload.enabled));
  mcp.handleMcpPayload(payload);
}

/** The OBS source follows the desktop pet's look; it stores nothing. @param {Record<string, any>} rec */
async function syncObsSkin(rec) {
  if (rec.skin === 'custom' && rec.customPet) {
    const pet = decodePetInput(rec.customPet);
    if (!pet) return;
    chooseCustomPet(S.pet, pet);
    await mount.mountLive('custom', pet);
    return;
  }
  if (typeof rec.skin === 'string' && rec.skin && (S.pet.activeCustomPet || skinIdAt(S.pet.skinIndex) !== rec.skin || !getLive())) {
    await mount.switchSkin(rec.skin);
  }
}

const setAiMonitorSwitch = concerns.setAiMonitorEnabled;
const toggleAiToolSwitch = concerns.toggleAiToolMonitor;
const afterShellStartBefore = concerns.afterShellStart;
Object.assign(concerns, {
  getAiPerf: hud.getAiPerf,
  isPressing: reactions.isPressing,
  stepPeek: peek.stepPeek,
  updateKeyBadge: reactions.updateKeyBadge,
  hideKeyBadge: reactions.hideKeyBadge,
  layoutHud: () => hud.layoutTopHud(false),
  updatePeekClasses: peek.updatePeekBodyClasses,
  playGrumpy: () => { if (!S.ai.passwordShield) sfx.playGrumpy(); },
  onPetInput: reactions.onPetInput,
  setSfxEnabled: (/** @type {boolean} */ on) => sfx.setEnabled(on),
  setSfxEngine: (/** @type {boolean} */ on) => sfx.setEnabled(on),
  onPetMcp: (/** @type {unknown} */ payload) => mcp.handleMcpPayload(payload),
  releaseAllLiveKeys: reactions.releaseAllLiveKeys,
  redrawAiBar: hud.renderAiBar,
  togglePeek: () => { void peek.togglePeekMode(); },
  copyObsUrl: copyLinks.copyObsUrl,
  copyMcpConfig: copyLinks.copyMcpConfig,
  setAiMonitorEnabled: (/** @type {boolean} */ on) => {
    setAiMonitorSwitch(on);
    hud.onMonitorSwitched(on);
    concerns.scheduleTraySync();
  },
  toggleAiToolMonitor: (/** @type {string} */ id) => {
    toggleAiToolSwitch(id);
    hud.applyAiStatuses(S.ai.rawStatuses);
  },
  formatAiDetail: (/** @type {any} */ status) => formatAiDetail(status, S.prefs.privacy),
  afterShellStart: () => {
    afterShellStartBefore();
    // What the monitor already knows; a finish reported here happened before this run.
    invoke('get_ai_statuses').then((list) => hud.applyAiStatuses(list), () => {});
  },
  startObsStream: () => {
    startObsEventStream({
      input: S.input, prefs: S.prefs, view: { stage: S.stage }, win, doc,
      hooks: {
        pressKey: reactions.pressKey, releaseKey: reactions.releaseKey, releaseAllLiveKeys: reactions.releaseAllLiveKeys,
        setPrivacy: (on) => menu.setPrivacy(on), setPasswordShield: hud.setPasswordShield,
        applyAiStatuses: (list) => hud.applyAiStatuses(list), resetAiStatuses: (list) => hud.resetAiStatuses(list), showPetBubble: hud.showPetBubble, renderAiBar: hud.renderAiBar,
        handleMcpPayload: onAgentRequest, wakeFrame: () => loop.wakeFrame(),
        showToast: (text, kind, ms) => concerns.showToast(text, kind, ms),
        syncObsSkin,
        applyTheme: (theme) => concerns.applyObsTheme(theme),
      },
    });
  },
});
listen('pet-pointer', (e) => reactions.onPetPointer(e.payload));
listen('ai-status', (e) => hud.applyAiStatuses(Array.isArray(e.payload) ? e.payload : []));
listen('pet-privacy-shield', (e) => hud.setPasswordShield(e.payload?.active === true));

// --- the toast line, updates and the star prompt --------------------------------------------
const toast = createToast({ win, doc, el: doc.getElementById('update-toast'), syncHitShape });
/** @type {Promise<boolean> | null} */
let launchedAtLogin = null;
// Asked once: a run started at login stays quiet (no permission guide, no updater window).
const startedAtLogin = () => (launchedAtLogin ??= invoke('get_autostart_state').then(
  (state) => state?.launchedByAutostart === true, () => false));
const updates = createUpdateState({
  update: S.update, shell: Boolean(shell), invoke, listen, showToast: toast.showToast, hideToast: toast.hideUpdateToast, startedAtLogin,
  hooks: {
    updateMenuState: () => concerns.updateMenuState(),
    scheduleTraySync: (delay) => menu.scheduleTraySync(delay),
    closeMenu: () => menu.closeMenu(),
  },
});
const star = createStarPromptPage({
  view: { shell: S.shell, prefs: S.prefs, ai: S.ai, menu: S.menu, peek: S.peek, input: S.input }, win, shell: Boolean(shell), isObs: isObsMode, loadedAt: win.performance.now(),
  // An OBS copy keeps no record of its own.
  controller: createStarPromptController({ storage: isObsMode ? null : pageStorage() }),
  invoke, listen, toast,
  hooks: {
    keysToday: () => keloStats?.tracker.getSnapshot().keys ?? 0,
    sessionPets: reactions.sessionPets,
    isDragging: reactions.isDragging,
    spawnHearts: (n) => loop.spawnHearts(n),
    spawnHeadStars: (n) => hud.spawnAiHeadStars(n),
    showPetBubble: (options) => hud.showPetBubble(options),
  },
});
const afterShellStartToasts = concerns.afterShellStart;
Object.assign(concerns, {
  showToast: toast.showToast,
  maybePromptStar: star.maybePromptStar,
  noteSkinSwitch: star.noteSkinSwitch,
  updateAction: updates.handleUpdateAction,
  openGithub: () => star.openGithubStarPage({ celebrate: false }),
  trayUpdateLabel: updates.trayUpdateLabel,
  afterShellStart: () => {
    afterShellStartToasts();
    startedAtLogin().then((yes) => {
      runStartedAtLogin = yes;
      if (yes) S.shell.autostartSilent = true;
    }, () => {});
    updates.scheduleSilentCheck();
    if (!isObsMode) star.startChances();
  },
});
listen('autostart-error', (e) => toast.showToast(formatAutostartError(e.payload, resolveAutostartLocale()), 'error', 5200));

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
  if (interactive) S.shell.autostartSilent = false;
  const granted = (await invoke('accessibility_trusted')) === true;
  S.shell.permission = granted;
  if (granted) {
    hidePermissionTip();
  } else {
    if (interactive) invoke('open_accessibility_settings').catch(() => {});
    if (interactive || !S.shell.autostartSilent) showPermissionTip({ interactive });
  }
  concerns.scheduleTraySync();
  return granted;
}

// --- native events (subscribed before start-up: every handler tolerates a missing pet) ------
listen('pet-input', (e) => {
  const event = e.payload;
  if (event && event.kind === 'ready') {
    S.shell.permission = true;
    hidePermissionTip();
    concerns.scheduleTraySync();
  }
  concerns.onPetInput(event);
});
// The native side sends these (and "pet-mcp") only once start-up has taken what it kept
// (takeHeldCommands).
listen('pet-command', (e) => menu.handlePetCommand(e.payload));
listen('pet-menu-action', (e) => menu.onMenuAction(e.payload));
listen('pet-menu-closed', () => menu.onMenuClosed());
// The page's privacy mode changes only when the native side says so.
listen('pet-mcp', (e) => onAgentRequest(e.payload));
listen('pet-permission', (e) => {
  S.shell.permission = Boolean(e.payload?.accessibility);
  if (S.shell.permission) hidePermissionTip();
  else if (!S.shell.autostartSilent) showPermissionTip();
  concerns.updateMenuState();
});

// --- the page's own window events ---------------------------------------------------------
/** @type {ReturnType<typeof setTimeout> | undefined} */
let resizeHitTimer;
// The page's own input (a press, a drag, the wheel, a key while focused) wakes the loop too.
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'wheel', 'keydown', 'keyup']) {
  doc.addEventListener(type, () => loop?.wakeFrame(true), { capture: true, passive: true });
}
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
  /** @param {unknown} on */
  setBreakReminder: (on) => concerns.setBreakReminder(Boolean(on)),
  stats: () => concerns.statsSnapshot(),
  /** @param {unknown} mockAiUsage */
  exportKeloCard: (mockAiUsage) => concerns.exportKeloCard(mockAiUsage),
  previewStarPrompt: () => star.previewStarPrompt(),
  starState: () => star.starState(),
  /** @param {unknown} list */
  set: (list) => {
    hud.resetAiStatuses(list);
  },
  /** @param {string} id */
  dismiss: (id) => hud.triggerLocalDismiss(id),
  /** @param {string} label */
  pressKey: (label) => {
    reactions.pressKey(label);
    setTimeout(() => reactions.releaseKey(label), 60);
  },
  /** @param {unknown} active */
  setShield: (active) => hud.setPasswordShield(active === true),
  /** @param {unknown} side */
  setPeek: (side) => peek.setPeekMode(side),
  petHead: (side = 1) => reactions.petHead(Number(side) || 1, 1),
  /** @param {Record<string, any>} options */
  bubble: (options) => hud.showPetBubble(options),
  /** @param {string} reaction @param {string} [message] */
  react: (reaction, message) => mcp.react(reaction, message ?? null, null),
  reactions: () => ({ presses: reactions.pressCount(), pats: reactions.sessionPets() }),
  state: () => ({
    skin: S.pet.activeCustomPet ? 'custom' : skinIdAt(S.pet.skinIndex),
    ai: concerns.getAiPerf(win.performance.now()),
    shield: S.ai.passwordShield,
    peekSide: S.peek.side,
    sfxEnabled: S.prefs.sfxEnabled,
    themeName: S.workshop.customTheme?.name ?? null,
    sleep: Math.round(S.anim.sleep * 1000) / 1000,
    hearts: S.anim.hearts.length,
    stars: S.anim.stars.length,
    mood: getLive()?.moodState?.() ?? null,
    bubbleVisible: hud.isPetBubbleVisible(),
    rateCount: hud.rateCount(),
    keyBadgeVisible: reactions.keyBadgeVisible(),
  }),
};

// Frame counts in the console (shown with MIZZLET_CONSOLE=1) for whoever measures the page's cost,
// when the stored switch asks for them; the first line comes with the first drawn pet frame.
const perfLogMs = Number(prefs.get(KEYS.perfLog));
if (perfLogMs >= 250) {
  // With the renderer's holdings and the page's element count, for a long run's memory.
  const held = () => {
    const stats = getLive()?.stats?.();
    return stats ? { geometries: stats.geometries, textures: stats.textures, programs: stats.programs } : null;
  };
  const report = () => console.log(`mizzlet-perf ${JSON.stringify({ unixMs: Math.round(win.performance.timeOrigin + win.performance.now()),
    skin: S.pet.activeCustomPet ? 'custom' : skinIdAt(S.pet.skinIndex), sleep: Math.round(S.anim.sleep * 100) / 100,
    ...loop.counts(), gl: held(), elements: doc.getElementsByTagName('*').length })}`);
  petShown.push(() => {
    report();
    setInterval(report, perfLogMs);
  });
}
// Once the pet is on screen, the control centre's window is made (hidden) and its page loaded,
// so that it shows at once when first asked for.
if (shell && !isObsMode) petShown.push(() => setTimeout(() => invoke('prepare_pet_menu').catch(() => {}), PREPARE_CENTRE_AFTER_MS));

// --- start-up -----------------------------------------------------------------------------
/**
 * How long placing the window waits for the first pet: a mount that never ends (an engine whose
 * storage never answers) must not keep the window from its size and place.
 */
const PLACE_WAITS_FOR_MOUNT_MS = 10000;
/**
 * How long the kept commands wait for start-up to place the window: one that never ends (a
 * native answer that never comes) must not keep every command from the pet for good.
 */
const TAKE_COMMANDS_BY_MS = 30000;

/**
 * Waits for `work`, no longer than `ms`; the timer goes with the wait.
 * @param {Promise<unknown>} work @param {number} ms @returns {Promise<unknown>}
 */
function waitAtMost(work, ms) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  return Promise.race([work, new Promise((resolve) => { timer = setTimeout(resolve, ms); })]).finally(() => clearTimeout(timer));
}

/**
 * One kept item: a command id, an agent's request {mcp}, or a choice made in the control centre
 * {menu}, each as its own event would have carried it.
 * @param {unknown} item
 */
function takeHeldItem(item) {
  if (typeof item === 'string') menu.handlePetCommand(item);
  else if (item && typeof item === 'object' && 'menu' in item) menu.onMenuAction(item.menu);
  else onAgentRequest(/** @type {{mcp?: unknown}} */ (item)?.mcp);
}

let heldTaken = false;
/**
 * What came before the page listened (the tray, a second start, the peek shortcut, an agent or
 * the control centre during a slow first start), in the order asked. Taken once the window is
 * placed and sized, so that a dock asked for early lands flush at the edge with the window's real
 * size and place, and the placing does not undo it; until then the native side keeps them, and
 * everything after them, for the page. Taken once.
 */
function takeHeldCommands() {
  if (!shell || heldTaken) return;
  heldTaken = true;
  invoke('take_pet_commands').then((items) => (Array.isArray(items) ? items : []).forEach(takeHeldItem), () => {});
}

/**
 * Start-up up to the window placed, sized and followed; answers how the pet's mount went, or
 * goes on while the mount takes longer than it may wait (`mounted` answers then).
 * @returns {Promise<{mounted: Promise<import('./live-mount.js').MountResult>}>}
 */
async function placePet() {
  if (isObsMode) doc.body.classList.add('obs-mode');
  stage.fit();

  const stored = readStoredPreferences(prefs);
  setAiMonitoring(S.prefs, stored.aiEnabled);
  concerns.loadDisabledAiTools();
  setSoundOn(S.prefs, stored.sfxEnabled);
  concerns.setSfxEnabled(S.prefs.sfxEnabled);
  restoreWorkshop(S.workshop, { customTheme: stored.theme, customPets: stored.customPets });
  chooseCustomPet(S.pet, stored.activeCustomPet);

  const skin = chooseStartSkin({ saved: stored.skin, earlierInstall, obs: isObsMode });
  chooseSkin(S.pet, skin.skinIndex);
  if (skin.store) prefs.set(KEYS.skin[0], skin.store);

  // The work area is asked for first: the native side answers while the page loads and builds
  // the pet (on a first start its answer takes about as long as the build).
  const areaAsked = stage.getMonitorArea();
  // A pet that cannot be mounted must not keep the window from being placed and sized: the
  // failure is reported once the rest of start-up is done.
  const mounted = S.pet.activeCustomPet
    ? mount.mountLive('custom', S.pet.activeCustomPet)
    : mount.mountLive(SKINS[S.pet.skinIndex].live3d);
  await waitAtMost(mounted, PLACE_WAITS_FOR_MOUNT_MS);

  const area = await areaAsked;
  if (area) setMonitor(S.stage, area);
  const autoScale = area ? recommendedScale(area.w, area.h) : shell ? 0.65 : 1;
  setScaleTarget(S.stage, chooseStartScale(stored.scale, autoScale));

  if (shell) {
    // The window keeps the size the native placement gave it when this is refused.
    await invoke('resize_window', { scale: S.stage.uiScaleTarget }).catch((e) => console.warn('resize_window failed', e));
    await stage.recenter();
    // The window manager may settle the move a little later; the hit test must see where it ended.
    setTimeout(() => invoke('sync_geometry').catch(() => {}), 260);
  }
  syncHitShape();
  await stage.refreshWinPos();
  await stage.followWindowMoves();
  return { mounted };
}

async function start() {
  // Taken also when placing failed (the native side would otherwise keep every command from then
  // on), and when it has not ended by the deadline.
  const deadline = shell ? setTimeout(takeHeldCommands, TAKE_COMMANDS_BY_MS) : undefined;
  const { mounted } = await placePet().finally(() => {
    clearTimeout(deadline);
    takeHeldCommands();
  });

  if (shell) {
    invoke('get_app_version').then((v) => {
      setAppVersion(S.update, v, APP_VERSION);
      concerns.updateMenuState();
    }, () => {});
    concerns.afterShellStart();
  }
  if (!isObsMode) concerns.startPageTimers();
  await checkPermission(false);
  concerns.updateMenuState();
  if (isObsMode && !shell) concerns.startObsStream();
  loop.wakeFrame();
  const result = await mounted;
  if (!result.ok) throw result.error;
}

start().catch((e) => {
  console.warn('start-up failed', e);
  stage.showFailure(e);
});
