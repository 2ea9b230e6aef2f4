// @ts-check
// Where the user's choices about the pet take effect: pet command ids (tray, shortcut, agents,
// other pages), menu actions (the control centre, or the in-page menu of a browser preview),
// opening and closing the control centre, and the one debounced sync of the tray and the bridge.
// What the menu shows is menu-model.js, the in-page menu's document menu-panel.js. This module
// owns the user's switches and the menu's part of the page's record; the parts it only reads come
// in as a read-only view, and the peek's part changes through the peek's own function. Work that
// belongs to other concerns of the page (peek, sound engine, AI bar, imports, poster, updates,
// encouragement, toasts) goes through `hooks`.
import { buildWorkshopShareUrl, WORKSHOP_PUBLIC_URL } from '../shared/pet-blueprint.js';
import { KEYS } from './page-state.js';
import { getAutostartCopy, resolveAutostartLocale } from '../centre/autostart-ui.js';
import { notePeekToggle } from './peek-mode.js';
import { buildAiToolsMenuEntries } from '../shared/ai-tools.js';
import { activeAiStatuses, buildMenuSnapshot, traySyncStates } from './menu-model.js';
import { createMenuPanel } from './menu-panel.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('./stage.js').Stage} Stage */
/** @typedef {import('../shared/page-env.js').Prefs} Prefs */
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

/** @typedef {import('../shared/types.js').PrefsState} PrefsState */
/** @typedef {import('../shared/types.js').MenuState} MenuState */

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
 * `own` is the menu's own parts of the page's record (the user's switches and the menu), `view`
 * the parts it reads, `peek` the peek's part for the peek's own function.
 * @param {{own: {prefs: S['prefs'], menu: S['menu']}, view: Omit<MenuView, 'peek'>, peek: S['peek'], win: Window, doc: Document,
 *   shell: boolean, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   prefs: Prefs, stage: Stage, switchSkin: (id: string) => Promise<void>, hooks: MenuHooks}} deps
 */
export function createMenuCommands({ own, view, peek, win, doc, shell, invoke, prefs, stage, switchSkin, hooks }) {
  // The record as this module sees it: its own parts, and the others to read.
  const page = { ...own, ...view, peek: /** @type {Readonly<S['peek']>} */ (peek) };
  const parts = { prefs: own.prefs, menu: own.menu, view: { ...view, peek } };
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let traySyncTimer;
  const panel = createMenuPanel({ win, doc, formatAiDetail: (s) => hooks.formatAiDetail(s) });
  /** @param {string} cmd @param {Record<string, unknown>} [args] */
  const quietly = (cmd, args) => invoke(cmd, args).catch(() => {});

  // --- the snapshot -----------------------------------------------------------------------

  const activeStatuses = () => activeAiStatuses(own.prefs, view.ai);
  /** @returns {PetMenuSnapshot} */
  const buildMenuStateSnapshot = () => buildMenuSnapshot(parts, hooks.encourageState(), (s) => hooks.formatAiDetail(s));

  // --- the tray and the bridge ---------------------------------------------------------------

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

  // --- the in-page menu of a browser preview ---------------------------------------------------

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

  // --- opening and closing ---------------------------------------------------------------

  /** @param {number} x @param {number} y @param {boolean} [preserveScroll] */
  function openMenu(x, y, preserveScroll = false) {
    page.menu.at = { x, y };
    if (shell) {
      page.menu.open = true;
      // The native side puts the control centre beside the pet window; x and y stay here.
      quietly('open_pet_menu', { state: buildMenuStateSnapshot() });
      return;
    }
    page.menu.open = true;
    if (page.peek.side) hooks.updatePeekClasses();
    updateMenuState();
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

  // --- the switches ------------------------------------------------------------------------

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
    renderAiMenuList();
    updateMenuState();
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
    renderAiMenuList();
    return true;
  }

  /** @param {boolean} next */
  function setSfxEnabled(next) {
    page.prefs.sfxEnabled = Boolean(next);
    hooks.setSfxEngine(page.prefs.sfxEnabled);
    prefs.set(KEYS.sfx, page.prefs.sfxEnabled ? '1' : '0');
    updateMenuState();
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
      updateMenuState();
    });
  }

  /** @param {string} id */
  async function switchToSkin(id) {
    hooks.noteSkinSwitch();
    await switchSkin(id);
  }

  /** @param {string} url */
  function openUrl(url) {
    if (shell) quietly('open_external_url', { url });
    else win.open(url, '_blank', 'noopener');
  }

  /** The interactive permission check; the menu and the tray learn its end at once. */
  function startPermissionCheck() {
    return Promise.resolve(hooks.checkPermission(true)).catch(() => {}).finally(() => {
      updateMenuState();
      scheduleTraySync(0);
    });
  }

  // --- pet commands ------------------------------------------------------------------------

  /** @param {unknown} raw a pet command id */
  function handlePetCommand(raw) {
    if (typeof raw !== 'string') return;
    const id = raw;
    if (id === 'action:open-menu') {
      toggleMenuAt(280, 260);
      return;
    }
    if (id.startsWith('skin:')) {
      hooks.noteSkinSwitch();
      switchSkin(id.slice(5)).catch((e) => console.warn('skin switch failed', e));
    } else if (id.startsWith('agent-skin:')) {
      // An agent's or another window's choice: switched, but not counted as the user's.
      switchSkin(id.slice(11)).catch((e) => console.warn('skin switch failed', e));
    } else if (id === 'toggle:keyboard') {
      toggleKeyboard();
    } else if (id === 'toggle:privacy') {
      if (!togglePrivacy()) return;
    } else if (id === 'toggle:sfx') {
      setSfxEnabled(!page.prefs.sfxEnabled);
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
      toggleLock();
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
      startPermissionCheck();
    } else if (id === 'action:update') {
      Promise.resolve(hooks.updateAction()).catch(() => {});
    } else if (id === 'action:quit') {
      invoke('quit_app').catch((e) => console.warn('quit_app failed', e));
    }
    updateMenuState();
    scheduleTraySync();
  }

  // --- menu actions ------------------------------------------------------------------------

  /** @param {'moreOpen' | 'skinsOpen' | 'importOpen' | 'aiToolsOpen'} which @param {unknown} open */
  function setPanel(which, open) {
    page.menu[which] = asBool(open) ? /** @type {boolean} */ (open) : !page.menu[which];
    return page.menu[which];
  }

  /**
   * @param {unknown} act @param {PetMenuAction} [data]
   * @returns {Promise<void>}
   */
  async function handleMenuAction(act, data = {}) {
    const refreshAndClose = () => {
      updateMenuState();
      closeMenu();
    };
    switch (act) {
      case 'ai-focus':
        if (shell && data.aiId) quietly('focus_ai_tool', { id: data.aiId });
        closeMenu();
        return;
      case 'toggle-ai-tools':
        setPanel('aiToolsOpen', data.open);
        renderAiMenuList();
        updateMenuState();
        reopenPreviewMenu();
        return;
      case 'ai-tool-toggle':
        if (!data.aiId) return refreshAndClose();
        hooks.toggleAiToolMonitor(data.aiId);
        reopenPreviewMenu();
        return;
      case 'size-reset':
        await stage.resetScaleToRecommended();
        return;
      case 'size-down':
      case 'size-up':
        await stage.stepScale(act === 'size-up' ? 1 : -1);
        updateMenuState();
        if (!shell && page.menu.open) {
          const at = page.menu.at ?? PREVIEW_MENU_AT;
          openMenu(at.x, at.y, false);
        }
        return;
      case 'skin':
        if (data.skin) await switchToSkin(data.skin);
        return refreshAndClose();
      case 'custom-pet':
        if (data.petId) await hooks.activateCustomPet(data.petId);
        return refreshAndClose();
      case 'custom-pet-edit': {
        if (!data.petId) return refreshAndClose();
        closeMenu();
        const pet = page.workshop.customPets.find((p) => p.id === data.petId);
        openUrl(pet ? buildWorkshopShareUrl(pet) : WORKSHOP_PUBLIC_URL);
        return;
      }
      case 'custom-pet-del':
        if (!data.petId) return refreshAndClose();
        await hooks.deleteCustomPet(data.petId);
        return;
      case 'toggle-import':
        if (!setPanel('importOpen', data.open)) {
          page.menu.importHint = '';
          page.menu.importHintErr = false;
        }
        updateMenuState();
        reopenPreviewMenu();
        return;
      case 'workshop-import-text':
        closeMenu();
        await hooks.importText(typeof data.text === 'string' ? data.text : '', data.fileName);
        return;
      case 'import-submit': {
        const box = panel.importBox();
        const ok = await hooks.importText(box?.value ?? '');
        if (ok === true) {
          if (box) box.value = '';
          closeMenu();
        }
        return;
      }
      case 'import-clip':
      case 'workshop-paste':
        closeMenu();
        await hooks.importFromClipboard();
        return;
      case 'workshop-open':
        closeMenu();
        openUrl(WORKSHOP_PUBLIC_URL);
        return;
      case 'recenter':
        await stage.recenter();
        return refreshAndClose();
      case 'keyboard':
        toggleKeyboard();
        return refreshAndClose();
      case 'privacy':
        if (!togglePrivacy()) return;
        return refreshAndClose();
      case 'sfx':
        setSfxEnabled(!page.prefs.sfxEnabled);
        return refreshAndClose();
      case 'peek':
        hooks.togglePeek();
        return refreshAndClose();
      case 'cursor-studio':
        closeMenu();
        if (shell) quietly('open_cursor_studio');
        else win.open('cursor-studio.html', '_blank', 'noopener');
        return;
      case 'kelo-card':
        closeMenu();
        await hooks.buildDailyPoster(null, false);
        return;
      case 'quota-widget':
      case 'quota-widget-desktop':
      case 'widget-guide': {
        closeMenu();
        const mode = act === 'quota-widget' ? 'card' : act === 'widget-guide' ? 'guide' : 'desktop';
        quietly('open_quota_widget', { mode });
        return;
      }
      case 'kelo-widget':
        closeMenu();
        quietly('open_kelo_widget', { alwaysOnTop: null });
        return;
      case 'both-widgets':
        closeMenu();
        quietly('open_both_desktop_widgets');
        return;
      case 'close-widgets':
        closeMenu();
        quietly('close_all_desktop_widgets');
        return;
      case 'toggle-skins':
        setPanel('skinsOpen', data.open);
        updateMenuState();
        reopenPreviewMenu();
        return;
      case 'toggle-more': {
        const opened = setPanel('moreOpen', data.open);
        updateMenuState();
        reopenPreviewMenu();
        if (opened && !shell) {
          win.requestAnimationFrame(() => panel.revealMore());
        }
        return;
      }
      case 'theme-import':
        closeMenu();
        await hooks.openThemePicker();
        return;
      case 'theme-reset':
        await hooks.resetTheme();
        return refreshAndClose();
      case 'ai':
        hooks.setAiMonitorEnabled(!page.prefs.aiEnabled);
        return refreshAndClose();
      case 'encourage-mode':
        if (!data.mode) return refreshAndClose();
        hooks.setEncourageMode(data.mode);
        updateMenuState();
        return;
      case 'encourage-break':
        hooks.toggleBreakReminder();
        updateMenuState();
        return;
      case 'lock':
        toggleLock();
        return refreshAndClose();
      case 'perm':
        startPermissionCheck();
        updateMenuState();
        return;
      case 'autostart':
        await hooks.toggleAutostart();
        return;
      case 'obs-copy':
        await hooks.copyObsUrl();
        return refreshAndClose();
      case 'mcp-copy':
        await hooks.copyMcpConfig();
        return refreshAndClose();
      case 'update':
        closeMenu();
        await hooks.updateAction();
        return;
      case 'github':
        await hooks.openGithub();
        return refreshAndClose();
      case 'quit':
        invoke('quit_app').catch((e) => console.warn('quit_app failed', e));
        return refreshAndClose();
      default:
        return refreshAndClose();
    }
  }

  /** "pet-menu-action": the payload's act, the whole payload as data. @param {unknown} payload */
  function onMenuAction(payload) {
    if (typeof payload !== 'object' || payload === null || !('act' in payload)) return;
    const action = /** @type {PetMenuAction} */ (payload);
    handleMenuAction(action.act, action).catch((e) => console.warn('menu action failed', action.act, e));
  }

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
        if (page.menu.open) closeMenu();
      },
      onMenuAt: toggleMenuAt,
    });
  }

  return {
    buildMenuStateSnapshot, updateMenuState, renderAiMenuList, scheduleTraySync, openMenu, closeMenu, onMenuClosed,
    reopenPreviewMenu, handlePetCommand, handleMenuAction, onMenuAction, setPrivacy, setSfxEnabled,
    showPermissionTip, hidePermissionTip, listenToPage,
  };
}

/** @typedef {ReturnType<typeof createMenuCommands>} MenuCommands */
