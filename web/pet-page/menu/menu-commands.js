// @ts-check
// Where the user's choices about the pet take effect: pet command ids (tray, shortcut, agents,
// other pages), menu actions (the control centre, or the in-page menu of a browser preview),
// opening and closing the control centre, and the one debounced sync of the tray and the bridge.
// What the menu shows is menu-model.js, the in-page menu's document menu-panel.js. This module
// owns the user's switches and the menu's part of the page's record; the parts it only reads come
// in as a read-only view, and the peek's part changes through the peek's own function. Work that
// belongs to other concerns of the page (peek, sound engine, AI bar, imports, poster, updates,
// encouragement, toasts) goes through `hooks`.
import { buildWorkshopShareUrl, WORKSHOP_PUBLIC_URL } from '../../shared/pet-blueprint.js';
import { KEYS } from '../page-state.js';
import { getAutostartCopy, resolveAutostartLocale } from '../../centre/autostart-ui.js';
import { notePeekToggle } from '../stage/peek-mode.js';
import { buildAiToolsMenuEntries } from '../../shared/ai-tools.js';
import { activeAiStatuses, buildMenuSnapshot, traySyncStates } from './menu-model.js';
import { createMenuPanel } from './menu-panel.js';

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('../stage/stage.js').Stage} Stage */
/** @typedef {import('../../shared/page-env.js').Prefs} Prefs */
/** @typedef {import('./menu-model.js').ShownAiStatus} ShownAiStatus */
/** @typedef {import('./menu-model.js').EncourageState} EncourageState */
/** @typedef {import('./menu-model.js').PetMenuSnapshot} PetMenuSnapshot */
/** @typedef {import('./menu-model.js').PetMenuAction} PetMenuAction */
/** @typedef {import('./menu-model.js').MenuView} MenuView */
/**
 * The other concerns of the pet page; each has a quiet default until its module fills it.
 * @typedef {{
 *   wakeFrame(): void, syncHitShape(): void, releaseAllLiveKeys(): void, hideKeyBadge(): void,
 *   redrawAiBar(): void, togglePeek(): void, updatePeekClasses(): void, setSfxEngine(on: boolean): void,
 *   setAiMonitorEnabled(on: boolean): void, toggleAiToolMonitor(id: string): void,
 *   formatAiDetail(status: ShownAiStatus): string, encourageState(): EncourageState,
 *   setEncourageMode(mode: string): void, toggleBreakReminder(): void,
 *   noteSkinSwitch(): void, buildDailyPoster(theme: 'light' | 'dark' | null, nextAngle: boolean): Promise<unknown> | void,
 *   importFromClipboard(): Promise<unknown> | void, openThemePicker(): Promise<unknown> | void,
 *   importText(text: string, fileName?: string): Promise<boolean | unknown> | boolean | void,
 *   activateCustomPet(id: string): Promise<unknown> | void, deleteCustomPet(id: string): Promise<unknown> | void,
 *   resetTheme(): Promise<unknown> | void, copyObsUrl(): Promise<unknown> | void, copyMcpConfig(): Promise<unknown> | void,
 *   updateAction(): Promise<unknown> | void, openGithub(): Promise<unknown> | void, toggleAutostart(): Promise<unknown> | void,
 *   trayUpdateLabel(): string | null, checkPermission(interactive: boolean): Promise<unknown>,
 *   showToast(text: string, kind: 'latest' | 'error' | 'star', autoHideMs: number): void,
 * }} MenuHooks
 */

export const TRAY_SYNC_DELAY_MS = 60;

/** @typedef {import('../../shared/types.js').PrefsState} PrefsState */
/** @typedef {import('../../shared/types.js').MenuState} MenuState */

// --- what other concerns may do to the user's switches and to the menu ----------------------

/** @param {PrefsState} prefs @param {boolean} on the keyboard shows (as the desktop pet's does) */
export function setKeyboardShown(prefs, on) {
  prefs.showKeyboard = on;
}

/** @param {PrefsState} prefs @param {boolean} on the AI monitor is on */
export function setAiMonitoring(prefs, on) {
  prefs.aiEnabled = on;
}

/** @param {PrefsState} prefs @param {Set<string>} tools the tools the monitor leaves out */
export function setDisabledAiTools(prefs, tools) {
  prefs.aiDisabledTools = tools;
}

/** @param {PrefsState} prefs @param {boolean} on the pet's sounds are on */
export function setSoundOn(prefs, on) {
  prefs.sfxEnabled = on;
}

/** The import panel opens with `text` as a hint in the error colour. @param {MenuState} menu @param {string} text */
export function showImportHint(menu, text) {
  menu.importOpen = true;
  menu.importHint = text;
  menu.importHintErr = true;
}
const PREVIEW_MENU_AT = Object.freeze({ x: 180, y: 40 });
const LOCK_FAILED_TOAST = '无法切换点击穿透，已保持原来的状态';
const LOCK_FAILED_TOAST_MS = 3600;

/** @param {unknown} v */
const asBool = (v) => v === true || v === false;

/**
 * What every group of commands reaches. `page` is the record as this module sees it (its own
 * parts, and the others to read), `parts` the same for the menu model.
 * @param {{own: {prefs: S['prefs'], menu: S['menu']}, view: Omit<MenuView, 'peek'>, peek: S['peek'], win: Window, doc: Document,
 *   shell: boolean, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   prefs: Prefs, stage: Stage, switchSkin: (id: string, skinSwitch?: number) => Promise<void>, hooks: MenuHooks}} deps
 */
function menuContext({ own, view, peek, win, doc, shell, invoke, prefs, stage, switchSkin, hooks }) {
  return {
    own, view, peek, win, shell, invoke, prefs, stage, switchSkin, hooks,
    page: { ...own, ...view, peek: /** @type {Readonly<S['peek']>} */ (peek) },
    parts: { prefs: own.prefs, menu: own.menu, view: { ...view, peek } },
    panel: createMenuPanel({ win, doc, formatAiDetail: (s) => hooks.formatAiDetail(s) }),
    /** @param {string} cmd @param {Record<string, unknown>} [args] */
    quietly: (cmd, args) => invoke(cmd, args).catch(() => {}),
  };
}
/** @typedef {ReturnType<typeof menuContext>} MenuContext */

/**
 * The snapshot and its sync: the in-page menu, the control centre, and (debounced) the tray
 * and the bridge.
 * @param {MenuContext} ctx
 */
function menuSync({ own, view, page, parts, panel, shell, hooks, quietly }) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let traySyncTimer;
  const activeStatuses = () => activeAiStatuses(own.prefs, view.ai);
  /** @returns {PetMenuSnapshot} */
  const buildMenuStateSnapshot = () => buildMenuSnapshot(parts, hooks.encourageState(), (s) => hooks.formatAiDetail(s));

  /** One pair of commands for a burst of changes, `delay` ms after the last. @param {number} [delay] */
  function scheduleTraySync(delay = TRAY_SYNC_DELAY_MS) {
    if (!shell) return;
    clearTimeout(traySyncTimer);
    traySyncTimer = setTimeout(() => {
      traySyncTimer = undefined;
      const { bridge, tray } = traySyncStates(parts, getAutostartCopy(resolveAutostartLocale()).trayLabel, hooks.trayUpdateLabel() ?? null);
      quietly('sync_bridge_state', bridge);
      quietly('sync_tray_state', tray);
    }, Math.max(0, delay));
  }

  /** The AI group of the in-page menu. @param {boolean} [syncRemote] */
  function renderAiMenuList(syncRemote = true) {
    panel.renderAiList(page.prefs.aiEnabled, activeStatuses(),
      buildAiToolsMenuEntries(/** @type {any[]} */ (page.ai.rawStatuses), page.prefs.aiDisabledTools), page.menu.aiToolsOpen);
    if (syncRemote && shell && page.menu.open) quietly('sync_pet_menu_state', { state: buildMenuStateSnapshot() });
  }

  /** Everything the in-page menu, the control centre and the tray show. */
  function updateMenuState() {
    const snap = buildMenuStateSnapshot();
    panel.applySnapshot(snap, activeStatuses());
    if (shell && page.menu.open) quietly('sync_pet_menu_state', { state: snap });
    scheduleTraySync();
  }

  return { buildMenuStateSnapshot, scheduleTraySync, renderAiMenuList, updateMenuState };
}
/** @typedef {ReturnType<typeof menuSync>} MenuSync */

/** Opening and closing the menu. @param {MenuContext} ctx @param {MenuSync} sync */
function menuOpening({ page, panel, shell, invoke, hooks, quietly }, sync) {
  /** @param {number} x @param {number} y @param {boolean} [preserveScroll] */
  function openMenu(x, y, preserveScroll = false) {
    page.menu.at = { x, y };
    if (shell) {
      page.menu.open = true;
      // The native side puts the control centre beside the pet window; x and y stay here.
      quietly('open_pet_menu', { state: sync.buildMenuStateSnapshot() });
      return;
    }
    page.menu.open = true;
    if (page.peek.side) hooks.updatePeekClasses();
    sync.updateMenuState();
    panel.place(x, y, preserveScroll);
  }

  function closeMenu() {
    if (!page.menu.open) return;
    page.menu.open = false;
    page.menu.moreOpen = false;
    page.menu.skinsOpen = false;
    page.menu.importOpen = false;
    page.menu.aiToolsOpen = false;
    page.menu.importHintErr = false;
    page.menu.importHint = '';
    if (shell) quietly('close_pet_menu');
    invoke('set_menu_open', { open: false }).catch((e) => console.warn('set_menu_open failed', e));
    panel.hide(shell);
    if (page.peek.side) hooks.updatePeekClasses();
  }

  /** The control centre hid itself: the panels that belong to one opening close with it. */
  function onMenuClosed() {
    if (!page.menu.open) return;
    page.menu.open = false;
    page.menu.moreOpen = false;
    page.menu.skinsOpen = false;
    quietly('set_menu_open', { open: false });
  }

  /** In browser preview the in-page menu comes back where it was, so a change stays in view. */
  function reopenPreviewMenu() {
    if (shell || !page.menu.open) return;
    const at = page.menu.at ?? PREVIEW_MENU_AT;
    openMenu(at.x, at.y, true);
  }

  /** @param {number} x @param {number} y */
  function toggleMenuAt(x, y) {
    if (page.menu.open) closeMenu();
    else openMenu(x, y);
  }

  return { openMenu, closeMenu, onMenuClosed, reopenPreviewMenu, toggleMenuAt };
}
/** @typedef {ReturnType<typeof menuOpening>} MenuOpening */

/** The user's switches and the small actions several commands share. @param {MenuContext} ctx @param {MenuSync} sync */
function menuSwitches({ page, peek, win, shell, invoke, prefs, switchSkin, hooks, quietly }, sync) {
  function toggleKeyboard() {
    page.prefs.showKeyboard = !page.prefs.showKeyboard;
    notePeekToggle(peek, win.performance.now());
    if (!page.prefs.showKeyboard) hooks.releaseAllLiveKeys();
    hooks.wakeFrame();
  }

  /** The mode itself: set by the native side's answer in shell mode. @param {boolean} on */
  function setPrivacy(on) {
    const turnedOn = on && !page.prefs.privacy;
    page.prefs.privacy = on;
    if (turnedOn) hooks.hideKeyBadge();
    hooks.redrawAiBar();
    sync.renderAiMenuList();
    sync.updateMenuState();
  }

  /** @returns {boolean} whether the page changed it itself (browser preview) */
  function togglePrivacy() {
    if (shell) {
      // The bridge answers with "pet-mcp" {action: "set_privacy"}, which sets the mode.
      invoke('set_bridge_privacy', { enabled: !page.prefs.privacy }).catch((e) => console.warn('set_bridge_privacy failed', e));
      return false;
    }
    page.prefs.privacy = !page.prefs.privacy;
    if (page.prefs.privacy) hooks.hideKeyBadge();
    hooks.redrawAiBar();
    sync.renderAiMenuList();
    return true;
  }

  /** @param {boolean} next */
  function setSfxEnabled(next) {
    page.prefs.sfxEnabled = Boolean(next);
    hooks.setSfxEngine(page.prefs.sfxEnabled);
    prefs.set(KEYS.sfx, page.prefs.sfxEnabled ? '1' : '0');
    sync.updateMenuState();
  }

  function toggleLock() {
    const locked = !page.prefs.locked;
    page.prefs.locked = locked;
    invoke('set_lock', { locked }).catch((e) => {
      // The window lets clicks through or not as the native side has it: the page follows.
      console.warn('set_lock failed', e);
      if (page.prefs.locked !== locked) return;
      page.prefs.locked = !locked;
      hooks.showToast(LOCK_FAILED_TOAST, 'error', LOCK_FAILED_TOAST_MS);
      sync.updateMenuState();
    });
  }

  /** The user's choice. @param {string} id @param {number} [skinSwitch] the native side's switch number */
  async function switchToSkin(id, skinSwitch = 0) {
    hooks.noteSkinSwitch();
    await switchSkin(id, skinSwitch);
  }

  /** @param {string} url */
  function openUrl(url) {
    if (shell) quietly('open_external_url', { url });
    else win.open(url, '_blank', 'noopener');
  }

  /** The interactive permission check; the menu and the tray learn its end at once. */
  function startPermissionCheck() {
    return Promise.resolve(hooks.checkPermission(true)).catch(() => {}).finally(() => {
      sync.updateMenuState();
      sync.scheduleTraySync(0);
    });
  }

  return { toggleKeyboard, setPrivacy, togglePrivacy, setSfxEnabled, toggleLock, switchToSkin, openUrl, startPermissionCheck };
}
/** @typedef {ReturnType<typeof menuSwitches>} MenuSwitches */

/**
 * Pet command ids from the tray, the shortcuts, agents and other pages.
 * @param {MenuContext} ctx @param {MenuSync} sync @param {MenuOpening} opening @param {MenuSwitches} switches
 */
function petCommandHandler({ page, invoke, stage, switchSkin, hooks, quietly }, sync, opening, switches) {
  /** @param {unknown} raw a pet command id */
  return function handlePetCommand(raw) {
    if (typeof raw !== 'string') return;
    const id = raw;
    if (id === 'action:open-menu') {
      opening.toggleMenuAt(280, 260);
      return;
    }
    if (id === 'action:show-menu') {
      // A later start of the program: the control centre comes forward, never closes.
      opening.openMenu(280, 260);
      return;
    }
    if (id.startsWith('skin:') || id.startsWith('agent-skin:')) {
      // An agent's or another window's choice ("agent-skin:") is switched, but not counted as the
      // user's. Each carries the native side's switch number ("skin:<id>:<n>").
      const agents = id.startsWith('agent-skin:');
      if (!agents) hooks.noteSkinSwitch();
      const [skin, skinSwitch] = id.slice(agents ? 11 : 5).split(':');
      switchSkin(skin, Number(skinSwitch) || 0).catch((e) => console.warn('skin switch failed', e));
    } else if (id === 'toggle:keyboard') {
      switches.toggleKeyboard();
    } else if (id === 'toggle:privacy') {
      if (!switches.togglePrivacy()) return;
    } else if (id === 'toggle:sfx') {
      switches.setSfxEnabled(!page.prefs.sfxEnabled);
    } else if (id === 'toggle:peek') {
      hooks.togglePeek();
    } else if (id === 'action:cursor-studio') {
      quietly('open_cursor_studio');
    } else if (id === 'action:kelo-card' || id.startsWith('action:kelo-card:')) {
      const theme = id.includes(':light') ? 'light' : id.includes(':dark') ? 'dark' : null;
      Promise.resolve(hooks.buildDailyPoster(theme, id.endsWith(':next'))).catch(() => {});
    } else if (id === 'action:quota-widget') {
      quietly('open_quota_widget', { mode: 'card' });
    } else if (id === 'action:widget-guide') {
      quietly('open_quota_widget', { mode: 'guide' });
    } else if (id === 'action:kelo-widget') {
      quietly('open_kelo_widget', { alwaysOnTop: null });
    } else if (id === 'action:both-widgets') {
      quietly('open_both_desktop_widgets');
    } else if (id === 'action:workshop-paste') {
      Promise.resolve(hooks.importFromClipboard()).catch(() => {});
    } else if (id === 'action:theme-import') {
      Promise.resolve(hooks.openThemePicker()).catch(() => {});
    } else if (id === 'toggle:ai') {
      hooks.setAiMonitorEnabled(!page.prefs.aiEnabled);
    } else if (id.startsWith('encourage:')) {
      hooks.setEncourageMode(id.slice('encourage:'.length));
    } else if (id === 'toggle:break-reminder') {
      hooks.toggleBreakReminder();
    } else if (id === 'toggle:lock') {
      switches.toggleLock();
    } else if (id.startsWith('scale:')) {
      // No sender writes anything but a number; anything else changes nothing.
      const v = Number(id.slice(6));
      if (id.length > 6 && Number.isFinite(v)) stage.applyScale(v).catch(() => {});
    } else if (id === 'action:recenter') {
      stage.recenter().catch(() => {});
    } else if (id === 'action:obs-copy') {
      Promise.resolve(hooks.copyObsUrl()).catch(() => {});
    } else if (id === 'action:mcp-copy') {
      Promise.resolve(hooks.copyMcpConfig()).catch(() => {});
    } else if (id === 'action:perms') {
      switches.startPermissionCheck();
    } else if (id === 'action:update') {
      Promise.resolve(hooks.updateAction()).catch(() => {});
    } else if (id === 'action:quit') {
      invoke('quit_app').catch((e) => console.warn('quit_app failed', e));
    }
    sync.updateMenuState();
    sync.scheduleTraySync();
  };
}

/**
 * A group of menu actions by name; each gets the action's payload and its name.
 * @typedef {Record<string, (data: PetMenuAction, act: string) => Promise<void> | void>} MenuActionGroup
 * @typedef {{ctx: MenuContext, sync: MenuSync, opening: MenuOpening, switches: MenuSwitches, refreshAndClose: () => void}} MenuActionDeps
 */

/** The menu's own panels: the AI tools list, import, skins, more. @param {MenuActionDeps} deps @returns {MenuActionGroup} */
function panelActions({ ctx: { page, panel, shell, win, hooks, quietly }, sync, opening, refreshAndClose }) {
  /** @param {'moreOpen' | 'skinsOpen' | 'importOpen' | 'aiToolsOpen'} which @param {unknown} open */
  const setPanel = (which, open) => {
    page.menu[which] = asBool(open) ? /** @type {boolean} */ (open) : !page.menu[which];
    return page.menu[which];
  };
  return {
    'ai-focus': (data) => {
      if (shell && data.aiId) quietly('focus_ai_tool', { id: data.aiId });
      opening.closeMenu();
    },
    'toggle-ai-tools': (data) => {
      setPanel('aiToolsOpen', data.open);
      sync.renderAiMenuList();
      sync.updateMenuState();
      opening.reopenPreviewMenu();
    },
    'ai-tool-toggle': (data) => {
      if (!data.aiId) return refreshAndClose();
      hooks.toggleAiToolMonitor(data.aiId);
      opening.reopenPreviewMenu();
    },
    'toggle-import': (data) => {
      if (!setPanel('importOpen', data.open)) {
        page.menu.importHint = '';
        page.menu.importHintErr = false;
      }
      sync.updateMenuState();
      opening.reopenPreviewMenu();
    },
    'toggle-skins': (data) => {
      setPanel('skinsOpen', data.open);
      sync.updateMenuState();
      opening.reopenPreviewMenu();
    },
    'toggle-more': (data) => {
      const opened = setPanel('moreOpen', data.open);
      sync.updateMenuState();
      opening.reopenPreviewMenu();
      if (opened && !shell) {
        win.requestAnimationFrame(() => panel.revealMore());
      }
    },
  };
}

/** The pet's look: size, place, skins, workshop pets and themes. @param {MenuActionDeps} deps @returns {MenuActionGroup} */
function lookActions({ ctx: { page, shell, stage, hooks }, sync, opening, switches, refreshAndClose }) {
  /** @param {PetMenuAction} _data @param {string} act */
  const stepSize = async (_data, act) => {
    await stage.stepScale(act === 'size-up' ? 1 : -1);
    sync.updateMenuState();
    if (!shell && page.menu.open) {
      const at = page.menu.at ?? PREVIEW_MENU_AT;
      opening.openMenu(at.x, at.y, false);
    }
  };
  return {
    'size-reset': async () => {
      await stage.resetScaleToRecommended();
    },
    'size-down': stepSize,
    'size-up': stepSize,
    recenter: async () => {
      await stage.recenter();
      return refreshAndClose();
    },
    skin: async (data) => {
      if (data.skin) await switches.switchToSkin(data.skin, typeof data.skinSwitch === 'number' ? data.skinSwitch : 0);
      return refreshAndClose();
    },
    'custom-pet': async (data) => {
      if (data.petId) await hooks.activateCustomPet(data.petId);
      return refreshAndClose();
    },
    'custom-pet-edit': (data) => {
      if (!data.petId) return refreshAndClose();
      opening.closeMenu();
      const pet = page.workshop.customPets.find((p) => p.id === data.petId);
      switches.openUrl(pet ? buildWorkshopShareUrl(pet) : WORKSHOP_PUBLIC_URL);
    },
    'custom-pet-del': async (data) => {
      if (!data.petId) return refreshAndClose();
      await hooks.deleteCustomPet(data.petId);
    },
    'theme-import': async () => {
      opening.closeMenu();
      await hooks.openThemePicker();
    },
    'theme-reset': async () => {
      await hooks.resetTheme();
      return refreshAndClose();
    },
  };
}

/** Imports of workshop pets and themes. @param {MenuActionDeps} deps @returns {MenuActionGroup} */
function importActions({ ctx: { panel, hooks }, opening, switches }) {
  const fromClipboard = async () => {
    opening.closeMenu();
    await hooks.importFromClipboard();
  };
  return {
    'workshop-import-text': async (data) => {
      opening.closeMenu();
      await hooks.importText(typeof data.text === 'string' ? data.text : '', data.fileName);
    },
    'import-submit': async () => {
      const box = panel.importBox();
      const ok = await hooks.importText(box?.value ?? '');
      if (ok === true) {
        if (box) box.value = '';
        opening.closeMenu();
      }
    },
    'import-clip': fromClipboard,
    'workshop-paste': fromClipboard,
    'workshop-open': () => {
      opening.closeMenu();
      switches.openUrl(WORKSHOP_PUBLIC_URL);
    },
  };
}

/** Other windows: the cursor studio, the poster, the desktop widgets. @param {MenuActionDeps} deps @returns {MenuActionGroup} */
function windowActions({ ctx: { shell, win, hooks, quietly }, opening }) {
  /** @param {PetMenuAction} _data @param {string} act */
  const quotaWidget = (_data, act) => {
    opening.closeMenu();
    const mode = act === 'quota-widget' ? 'card' : act === 'widget-guide' ? 'guide' : 'desktop';
    quietly('open_quota_widget', { mode });
  };
  return {
    'cursor-studio': () => {
      opening.closeMenu();
      if (shell) quietly('open_cursor_studio');
      else win.open('cursor-studio.html', '_blank', 'noopener');
    },
    'kelo-card': async () => {
      opening.closeMenu();
      await hooks.buildDailyPoster(null, false);
    },
    'quota-widget': quotaWidget,
    'quota-widget-desktop': quotaWidget,
    'widget-guide': quotaWidget,
    'kelo-widget': () => {
      opening.closeMenu();
      quietly('open_kelo_widget', { alwaysOnTop: null });
    },
    'both-widgets': () => {
      opening.closeMenu();
      quietly('open_both_desktop_widgets');
    },
    'close-widgets': () => {
      opening.closeMenu();
      quietly('close_all_desktop_widgets');
    },
  };
}

/** The switches: keyboard, privacy, sound, peek, AI, encouragement, lock, permission, start at login. @param {MenuActionDeps} deps @returns {MenuActionGroup} */
function switchActions({ ctx: { page, hooks }, sync, switches, refreshAndClose }) {
  return {
    keyboard: () => {
      switches.toggleKeyboard();
      return refreshAndClose();
    },
    privacy: () => {
      if (!switches.togglePrivacy()) return;
      return refreshAndClose();
    },
    sfx: () => {
      switches.setSfxEnabled(!page.prefs.sfxEnabled);
      return refreshAndClose();
    },
    peek: () => {
      hooks.togglePeek();
      return refreshAndClose();
    },
    ai: () => {
      hooks.setAiMonitorEnabled(!page.prefs.aiEnabled);
      return refreshAndClose();
    },
    'encourage-mode': (data) => {
      if (!data.mode) return refreshAndClose();
      hooks.setEncourageMode(data.mode);
      sync.updateMenuState();
    },
    'encourage-break': () => {
      hooks.toggleBreakReminder();
      sync.updateMenuState();
    },
    lock: () => {
      switches.toggleLock();
      return refreshAndClose();
    },
    perm: () => {
      switches.startPermissionCheck();
      sync.updateMenuState();
    },
    autostart: async () => {
      await hooks.toggleAutostart();
    },
  };
}

/** The tools: OBS and MCP set-up, updates, the project page, quitting. @param {MenuActionDeps} deps @returns {MenuActionGroup} */
function toolActions({ ctx: { invoke, hooks }, opening, refreshAndClose }) {
  return {
    'obs-copy': async () => {
      await hooks.copyObsUrl();
      return refreshAndClose();
    },
    'mcp-copy': async () => {
      await hooks.copyMcpConfig();
      return refreshAndClose();
    },
    update: async () => {
      opening.closeMenu();
      await hooks.updateAction();
    },
    github: async () => {
      await hooks.openGithub();
      return refreshAndClose();
    },
    quit: () => {
      invoke('quit_app').catch((e) => console.warn('quit_app failed', e));
      return refreshAndClose();
    },
  };
}

/**
 * Menu actions from the control centre or the in-page menu: each group's table, one lookup.
 * @param {MenuContext} ctx @param {MenuSync} sync @param {MenuOpening} opening @param {MenuSwitches} switches
 */
function menuActionHandler(ctx, sync, opening, switches) {
  const refreshAndClose = () => {
    sync.updateMenuState();
    opening.closeMenu();
  };
  /** @type {MenuActionDeps} */
  const deps = { ctx, sync, opening, switches, refreshAndClose };
  /** @type {MenuActionGroup} */
  const actions = { ...panelActions(deps), ...lookActions(deps), ...importActions(deps), ...windowActions(deps), ...switchActions(deps),
    ...toolActions(deps) };

  /**
   * @param {unknown} act @param {PetMenuAction} [data]
   * @returns {Promise<void>}
   */
  async function handleMenuAction(act, data = {}) {
    if (typeof act !== 'string' || !Object.hasOwn(actions, act)) return refreshAndClose();
    return actions[act](data, act);
  }

  /** "pet-menu-action": the payload's act, the whole payload as data. @param {unknown} payload */
  function onMenuAction(payload) {
    if (typeof payload !== 'object' || payload === null || !('act' in payload)) return;
    const action = /** @type {PetMenuAction} */ (payload);
    handleMenuAction(action.act, action).catch((e) => console.warn('menu action failed', action.act, e));
  }

  return { handleMenuAction, onMenuAction };
}

/**
 * `own` is the menu's own parts of the page's record (the user's switches and the menu), `view`
 * the parts it reads, `peek` the peek's part for the peek's own function.
 * @param {{own: {prefs: S['prefs'], menu: S['menu']}, view: Omit<MenuView, 'peek'>, peek: S['peek'], win: Window, doc: Document,
 *   shell: boolean, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   prefs: Prefs, stage: Stage, switchSkin: (id: string, skinSwitch?: number) => Promise<void>, hooks: MenuHooks}} deps
 */
export function createMenuCommands(deps) {
  const ctx = menuContext(deps);
  const { page, panel, shell, quietly } = ctx;
  const sync = menuSync(ctx);
  const opening = menuOpening(ctx, sync);
  const switches = menuSwitches(ctx, sync);
  const handlePetCommand = petCommandHandler(ctx, sync, opening, switches);
  const { handleMenuAction, onMenuAction } = menuActionHandler(ctx, sync, opening, switches);

  // --- the permission guide ------------------------------------------------------------------

  /** In shell mode the guide is a window of its own; the page's tip never shows there. */
  function showPermissionTip(/** @type {string} */ _subText, { interactive = false } = {}) {
    if (!shell) return;
    panel.hideTip();
    quietly('open_permission_guide', { interactive });
  }

  function hidePermissionTip() {
    if (shell) quietly('close_permission_guide');
  }

  // --- the page's own input for the menu -----------------------------------------------------

  function listenToPage() {
    panel.listen({
      onAction: (act, data) => {
        handleMenuAction(act, data).catch((err) => console.warn('menu action failed', act, err));
      },
      onSizeReset: () => {
        handleMenuAction('size-reset').catch(() => {});
      },
      onEscape: () => {
        if (page.menu.open) opening.closeMenu();
      },
      onMenuAt: opening.toggleMenuAt,
    });
  }

  return {
    buildMenuStateSnapshot: sync.buildMenuStateSnapshot, updateMenuState: sync.updateMenuState, renderAiMenuList: sync.renderAiMenuList,
    scheduleTraySync: sync.scheduleTraySync, openMenu: opening.openMenu, closeMenu: opening.closeMenu, onMenuClosed: opening.onMenuClosed,
    reopenPreviewMenu: opening.reopenPreviewMenu, handlePetCommand, handleMenuAction, onMenuAction,
    setPrivacy: switches.setPrivacy, setSfxEnabled: switches.setSfxEnabled, showPermissionTip, hidePermissionTip, listenToPage,
  };
}

/** @typedef {ReturnType<typeof createMenuCommands>} MenuCommands */
