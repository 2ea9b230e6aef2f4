// @ts-check
// Where the user's choices about the pet take effect: pet command ids (tray, shortcut, agents,
// other pages), menu actions (the control centre, or the in-page menu of a browser preview),
// the menu's snapshot, opening and closing the control centre, and the one debounced sync of
// the tray and the bridge. Work that belongs to other concerns of the page (peek, sound engine,
// AI bar, imports, poster, updates, encouragement, toasts) goes through `hooks`.
import { buildWorkshopShareUrl, WORKSHOP_PUBLIC_URL } from '../shared/pet-blueprint.js';
import { KEYS, skinIdAt } from './page-state.js';
import { APP_VERSION } from '../shared/version.js';
import { applySkinPickerDOM } from '../centre/skin-picker.js';
import { buildAiToolsMenuEntries, getAiToolColor } from '../shared/ai-tools.js';
import {
  aiToolChip, applyPlatformLabels, applyUpdateItem, applyVersionPill, isMacPlatform, paintSkinSwatches, renderAiToolsSummary,
} from '../centre/menu-view.js';
import { getAutostartCopy, resolveAutostartLocale } from '../centre/autostart-ui.js';
import { notePeekToggle } from './peek-mode.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('./stage.js').Stage} Stage */
/** @typedef {import('../shared/page-env.js').Prefs} Prefs */
/** @typedef {import('../shared/ai-tools.js').AiToolMenuEntry} AiToolMenuEntry */
/**
 * An AI tool's status as the page shows it (Part of the AI bar).
 * @typedef {{id: string, name?: string, state?: string, detail?: string}} ShownAiStatus
 * @typedef {{mode: string, breakReminder: boolean}} EncourageState
 * @typedef {import('../centre/menu-view.js').UpdateInfo} UpdateInfo
 */
/**
 * What the control centre shows, in the order the pet page writes it.
 * @typedef {{
 *   appVersion: string, skin: string, scale: number, canSizeDown: boolean, canSizeUp: boolean,
 *   toggles: {keyboard: boolean, privacy: boolean, sfx: boolean, peek: boolean, ai: boolean, lock: boolean, breakReminder: boolean},
 *   encourage: EncourageState, customThemeName: string, customPets: {id: string, name: string, color: string}[],
 *   activeCustomPetId: string, menuMoreOpen: boolean, menuSkinsOpen: boolean, menuImportOpen: boolean,
 *   menuAiToolsOpen: boolean, menuImportHint: string, menuImportHintErr: boolean, aiCount: number,
 *   aiWorkingOnly: boolean, aiItems: {id: string, name: string, state: string, detail: string}[],
 *   aiTools: AiToolMenuEntry[], updateInfo: UpdateInfo | null, permission: boolean,
 * }} PetMenuSnapshot
 * A control-centre choice.
 * @typedef {{act?: unknown, skin?: string, aiId?: string, petId?: string, mode?: string, open?: unknown,
 *   text?: string, fileName?: string}} PetMenuAction
 */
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
const SIZE_DOWN_LIMIT = 0.355;
const SIZE_UP_LIMIT = 1.995;
const PREVIEW_MENU_AT = Object.freeze({ x: 180, y: 40 });
const ATTENTION_DOT = '#df8446';
const LOCK_FAILED_TOAST = '无法切换点击穿透，已保持原来的状态';
const LOCK_FAILED_TOAST_MS = 3600;

/** @param {unknown} v */
const asBool = (v) => v === true || v === false;

/**
 * @param {{S: S, win: Window, doc: Document, shell: boolean, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   prefs: Prefs, stage: Stage, switchSkin: (id: string) => Promise<void>, hooks: MenuHooks}} deps
 */
export function createMenuCommands({ S, win, doc, shell, invoke, prefs, stage, switchSkin, hooks }) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let traySyncTimer;
  const menuEl = () => doc.getElementById('menu');
  const byId = (/** @type {string} */ id) => doc.getElementById(id);
  /** @param {string} cmd @param {Record<string, unknown>} [args] */
  const quietly = (cmd, args) => invoke(cmd, args).catch(() => {});

  // --- the snapshot -----------------------------------------------------------------------

  /** @returns {ShownAiStatus[]} the shown statuses that count: working or waiting for the user */
  function activeAiStatuses() {
    if (!S.prefs.aiEnabled) return [];
    return /** @type {ShownAiStatus[]} */ (S.ai.statuses).filter((s) => s && (s.state === 'attention' || s.state === 'working'));
  }

  /** @returns {PetMenuSnapshot} */
  function buildMenuStateSnapshot() {
    const scale = S.stage.uiScaleTarget ?? 1;
    const encourage = hooks.encourageState();
    const active = activeAiStatuses();
    return {
      appVersion: S.update.appVersion || APP_VERSION,
      skin: skinIdAt(S.pet.skinIndex),
      scale,
      canSizeDown: scale > SIZE_DOWN_LIMIT,
      canSizeUp: scale < SIZE_UP_LIMIT,
      toggles: {
        keyboard: S.prefs.showKeyboard, privacy: S.prefs.privacy, sfx: S.prefs.sfxEnabled, peek: Boolean(S.peek.side),
        ai: S.prefs.aiEnabled, lock: S.prefs.locked, breakReminder: encourage.breakReminder,
      },
      encourage: { mode: encourage.mode, breakReminder: encourage.breakReminder },
      customThemeName: S.workshop.customTheme?.name ?? '',
      customPets: S.workshop.customPets.map((p) => ({ id: p.id, name: p.name, color: p.colors?.primary || '#38bdf8' })),
      activeCustomPetId: S.pet.activeCustomPetId ?? '',
      menuMoreOpen: Boolean(S.menu.moreOpen),
      menuSkinsOpen: Boolean(S.menu.skinsOpen),
      menuImportOpen: Boolean(S.menu.importOpen),
      menuAiToolsOpen: Boolean(S.menu.aiToolsOpen),
      menuImportHint: S.menu.importHint ?? '',
      menuImportHintErr: Boolean(S.menu.importHintErr),
      aiCount: active.length,
      aiWorkingOnly: active.length > 0 && active.every((s) => s.state === 'working'),
      aiItems: active.map((s) => ({
        id: s.id, name: s.name ?? s.id, state: s.state ?? 'idle', detail: hooks.formatAiDetail(s),
      })),
      aiTools: buildAiToolsMenuEntries(/** @type {any[]} */ (S.ai.rawStatuses), S.prefs.aiDisabledTools),
      updateInfo: /** @type {UpdateInfo | null} */ (S.update.info ?? null),
      permission: S.shell.permission,
    };
  }

  // --- the tray and the bridge ---------------------------------------------------------------

  /** One pair of commands for a burst of changes, `delay` ms after the last. @param {number} [delay] */
  function scheduleTraySync(delay = TRAY_SYNC_DELAY_MS) {
    if (!shell) return;
    clearTimeout(traySyncTimer);
    traySyncTimer = setTimeout(() => {
      traySyncTimer = undefined;
      const info = /** @type {UpdateInfo | null} */ (S.update.info);
      quietly('sync_bridge_state', {
        skin: S.pet.activeCustomPet ? 'custom' : skinIdAt(S.pet.skinIndex),
        keyboard: S.prefs.showKeyboard,
        theme: S.workshop.customTheme ?? null,
        customPet: S.pet.activeCustomPet ?? null,
      });
      quietly('sync_tray_state', {
        skin: skinIdAt(S.pet.skinIndex),
        scale: S.stage.uiScaleTarget ?? 1,
        keyboard: S.prefs.showKeyboard,
        privacy: S.prefs.privacy,
        sfx: S.prefs.sfxEnabled,
        peeking: Boolean(S.peek.side),
        locked: S.prefs.locked,
        permission: S.shell.permission,
        aiEnabled: S.prefs.aiEnabled,
        autostartLabel: getAutostartCopy(resolveAutostartLocale()).trayLabel,
        updateVersion: info?.available && info.version ? info.version : null,
        updateLabel: hooks.trayUpdateLabel() ?? null,
      });
    }, Math.max(0, delay));
  }

  // --- the in-page menu of a browser preview ---------------------------------------------------

  /** @param {HTMLElement | null} el @param {boolean} on */
  const setSwitch = (el, on) => {
    el?.classList.toggle('on', on);
    el?.setAttribute('aria-checked', String(on));
  };

  /** The AI group of the in-page menu. @param {boolean} [syncRemote] */
  function renderAiMenuList(syncRemote = true) {
    const list = byId('ai-menu-list');
    const activeList = byId('ai-active-list');
    const grid = byId('ai-tools-grid');
    if (list && activeList && grid) {
      if (!S.prefs.aiEnabled) {
        list.hidden = true;
        activeList.replaceChildren();
        activeList.hidden = true;
        grid.hidden = true;
      } else {
        list.hidden = false;
        activeList.replaceChildren(...activeAiStatuses().map((s) => {
          const b = doc.createElement('button');
          b.type = 'button';
          b.className = 'ai-active-item';
          b.dataset.act = 'ai-focus';
          b.dataset.aiId = s.id;
          const dot = doc.createElement('span');
          dot.className = 'ai-dot';
          dot.style.background = s.state === 'attention' ? ATTENTION_DOT : getAiToolColor(s.id);
          const name = doc.createElement('span');
          name.textContent = s.name ?? s.id;
          const detail = doc.createElement('span');
          detail.className = 'ai-detail';
          detail.textContent = hooks.formatAiDetail(s);
          b.append(dot, name, detail);
          return b;
        }));
        activeList.hidden = activeList.childElementCount === 0;
        const tools = buildAiToolsMenuEntries(/** @type {any[]} */ (S.ai.rawStatuses), S.prefs.aiDisabledTools);
        renderAiToolsSummary(doc, tools);
        grid.hidden = !S.menu.aiToolsOpen;
        grid.replaceChildren(...tools.map((t) => aiToolChip(doc, t)));
      }
    }
    if (syncRemote && shell && S.menu.open) quietly('sync_pet_menu_state', { state: buildMenuStateSnapshot() });
  }

  /** Everything the in-page menu, the control centre and the tray show. */
  function updateMenuState() {
    const snap = buildMenuStateSnapshot();
    const version = byId('app-version');
    if (version) applyVersionPill(version, snap);
    applySkinPickerDOM({
      pickerEl: byId('skin-picker'), activeSkin: snap.skin, customPets: snap.customPets,
      activeCustomPetId: snap.activeCustomPetId, expanded: snap.menuSkinsOpen,
    });
    const scaleValue = byId('scale-value');
    if (scaleValue) scaleValue.textContent = `${Math.round(snap.scale * 100)}%`;
    const menu = menuEl();
    for (const [act, enabled] of [['size-down', snap.canSizeDown], ['size-up', snap.canSizeUp]]) {
      const b = /** @type {HTMLButtonElement | null | undefined} */ (menu?.querySelector(`[data-act="${act}"]`));
      if (b) b.disabled = !enabled;
    }
    for (const el of /** @type {HTMLElement[]} */ ([...(menu?.querySelectorAll('[data-toggle]') ?? [])])) {
      const key = /** @type {keyof PetMenuSnapshot['toggles']} */ (el.dataset.toggle);
      setSwitch(el, Boolean(snap.toggles[key]));
    }
    for (const el of /** @type {HTMLElement[]} */ ([...(menu?.querySelectorAll('[data-encourage-mode]') ?? [])])) {
      const on = el.dataset.encourageMode === snap.encourage.mode;
      el.classList.toggle('active', on);
      el.setAttribute('aria-checked', String(on));
    }
    byId('encourage-break-btn')?.classList.toggle('is-muted', snap.encourage.mode !== 'gentle');
    const themeReset = byId('menu-theme-reset');
    if (themeReset) themeReset.hidden = !snap.customThemeName;
    const themeLabel = byId('theme-label');
    if (themeLabel) themeLabel.textContent = snap.customThemeName ? `主题：${snap.customThemeName}` : '导入角色 / 主题文件';
    const themeKbd = byId('theme-kbd');
    if (themeKbd) themeKbd.textContent = snap.customThemeName ? '已应用' : 'JSON';
    const more = byId('menu-more');
    if (more) more.hidden = !snap.menuMoreOpen;
    const importPanel = byId('workshop-import-panel');
    if (importPanel) importPanel.hidden = !snap.menuImportOpen;
    const hint = byId('ws-imp-hint');
    if (hint && snap.menuImportHint) {
      hint.textContent = snap.menuImportHint;
      hint.classList.toggle('is-err', snap.menuImportHintErr);
    }
    const badge = byId('ai-menu-count');
    if (badge) {
      badge.textContent = snap.aiCount ? String(snap.aiCount) : '';
      badge.hidden = snap.aiCount === 0;
      badge.classList.toggle('working', snap.aiWorkingOnly);
    }
    renderAiMenuList(false);
    const update = byId('menu-update');
    if (update) applyUpdateItem(update, byId('update-label'), byId('update-badge'), snap.updateInfo, { mac: isMacPlatform(win.navigator) });
    const perm = /** @type {HTMLElement | null | undefined} */ (menu?.querySelector('[data-act="perm"]'));
    if (perm) perm.hidden = snap.permission;
    if (shell && S.menu.open) quietly('sync_pet_menu_state', { state: snap });
    scheduleTraySync();
  }

  // --- opening and closing ---------------------------------------------------------------

  /** @param {number} x @param {number} y @param {boolean} [preserveScroll] */
  function openMenu(x, y, preserveScroll = false) {
    S.menu.at = { x, y };
    if (shell) {
      S.menu.open = true;
      // The native side puts the control centre beside the pet window; x and y stay here.
      quietly('open_pet_menu', { state: buildMenuStateSnapshot() });
      return;
    }
    const menu = menuEl();
    S.menu.open = true;
    if (S.peek.side) hooks.updatePeekClasses();
    updateMenuState();
    if (!menu) return;
    menu.hidden = false;
    menu.style.zoom = '';
    const vw = win.innerWidth;
    const vh = win.innerHeight;
    const maxW = Math.max(160, vw - 12);
    const maxH = Math.max(140, vh - 12);
    const mw = Math.min(Math.ceil(menu.offsetWidth || 224), maxW);
    const mh = Math.min(Math.ceil(menu.scrollHeight || 340), maxH);
    const left = Math.max(6, Math.min(x, vw - mw - 6));
    let top = y + mh > vh - 6 ? y - mh : y;
    top = Math.max(6, Math.min(top, vh - mh - 6));
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
    menu.style.maxHeight = `${maxH}px`;
    if (!preserveScroll) menu.scrollTop = 0;
    menu.classList.add('open');
  }

  function closeMenu() {
    if (!S.menu.open) return;
    S.menu.open = false;
    S.menu.moreOpen = false;
    S.menu.skinsOpen = false;
    S.menu.importOpen = false;
    S.menu.aiToolsOpen = false;
    S.menu.importHintErr = false;
    S.menu.importHint = '';
    if (shell) quietly('close_pet_menu');
    invoke('set_menu_open', { open: false }).catch((e) => console.warn('set_menu_open failed', e));
    const menu = menuEl();
    menu?.classList.remove('open');
    if (menu && !shell) menu.hidden = true;
    if (S.peek.side) hooks.updatePeekClasses();
  }

  /** The control centre hid itself: the panels that belong to one opening close with it. */
  function onMenuClosed() {
    if (!S.menu.open) return;
    S.menu.open = false;
    S.menu.moreOpen = false;
    S.menu.skinsOpen = false;
    quietly('set_menu_open', { open: false });
  }

  /** In browser preview the in-page menu comes back where it was, so a change stays in view. */
  function reopenPreviewMenu() {
    if (shell || !S.menu.open) return;
    const at = S.menu.at ?? PREVIEW_MENU_AT;
    openMenu(at.x, at.y, true);
  }

  /** @param {number} x @param {number} y */
  function toggleMenuAt(x, y) {
    if (S.menu.open) closeMenu();
    else openMenu(x, y);
  }

  // --- the switches ------------------------------------------------------------------------

  function toggleKeyboard() {
    S.prefs.showKeyboard = !S.prefs.showKeyboard;
    notePeekToggle(S.peek, win.performance.now());
    if (!S.prefs.showKeyboard) hooks.releaseAllLiveKeys();
    hooks.wakeFrame();
  }

  /** The mode itself: set by the native side's answer in shell mode. @param {boolean} on */
  function setPrivacy(on) {
    const turnedOn = on && !S.prefs.privacy;
    S.prefs.privacy = on;
    if (turnedOn) hooks.hideKeyBadge();
    hooks.redrawAiBar();
    renderAiMenuList();
    updateMenuState();
  }

  /** @returns {boolean} whether the page changed it itself (browser preview) */
  function togglePrivacy() {
    if (shell) {
      // The bridge answers with "pet-mcp" {action: "set_privacy"}, which sets the mode.
      invoke('set_bridge_privacy', { enabled: !S.prefs.privacy }).catch((e) => console.warn('set_bridge_privacy failed', e));
      return false;
    }
    S.prefs.privacy = !S.prefs.privacy;
    if (S.prefs.privacy) hooks.hideKeyBadge();
    hooks.redrawAiBar();
    renderAiMenuList();
    return true;
  }

  /** @param {boolean} next */
  function setSfxEnabled(next) {
    S.prefs.sfxEnabled = Boolean(next);
    hooks.setSfxEngine(S.prefs.sfxEnabled);
    prefs.set(KEYS.sfx, S.prefs.sfxEnabled ? '1' : '0');
    updateMenuState();
  }

  function toggleLock() {
    const locked = !S.prefs.locked;
    S.prefs.locked = locked;
    invoke('set_lock', { locked }).catch((e) => {
      // The window lets clicks through or not as the native side has it: the page follows.
      console.warn('set_lock failed', e);
      if (S.prefs.locked !== locked) return;
      S.prefs.locked = !locked;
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
      setSfxEnabled(!S.prefs.sfxEnabled);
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
      hooks.setAiMonitorEnabled(!S.prefs.aiEnabled);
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
    S.menu[which] = asBool(open) ? /** @type {boolean} */ (open) : !S.menu[which];
    return S.menu[which];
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
        if (!shell && S.menu.open) {
          const at = S.menu.at ?? PREVIEW_MENU_AT;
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
        const pet = S.workshop.customPets.find((p) => p.id === data.petId);
        openUrl(pet ? buildWorkshopShareUrl(pet) : WORKSHOP_PUBLIC_URL);
        return;
      }
      case 'custom-pet-del':
        if (!data.petId) return refreshAndClose();
        await hooks.deleteCustomPet(data.petId);
        return;
      case 'toggle-import':
        if (!setPanel('importOpen', data.open)) {
          S.menu.importHint = '';
          S.menu.importHintErr = false;
        }
        updateMenuState();
        reopenPreviewMenu();
        return;
      case 'workshop-import-text':
        closeMenu();
        await hooks.importText(typeof data.text === 'string' ? data.text : '', data.fileName);
        return;
      case 'import-submit': {
        const box = /** @type {HTMLTextAreaElement | null} */ (byId('ws-imp-text'));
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
        setSfxEnabled(!S.prefs.sfxEnabled);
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
          win.requestAnimationFrame(() => byId('menu-more')?.scrollIntoView({ block: 'nearest', behavior: 'smooth' }));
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
        hooks.setAiMonitorEnabled(!S.prefs.aiEnabled);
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
    const tip = byId('tip');
    if (tip) tip.hidden = true;
    quietly('open_permission_guide', { interactive });
  }

  function hidePermissionTip() {
    if (shell) quietly('close_permission_guide');
  }

  // --- the page's own input for the menu -----------------------------------------------------

  function listenToPage() {
    const menu = menuEl();
    applyPlatformLabels(doc, isMacPlatform(win.navigator));
    paintSkinSwatches(menu);
    // The in-page menu: a click on (or inside) an element with an action hands that act and
    // the element's data attributes.
    menu?.addEventListener('click', (e) => {
      const target = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (e.target).closest?.('[data-act]'));
      if (!target || !menu.contains(target)) return;
      const d = target.dataset;
      handleMenuAction(d.act, { skin: d.skin, aiId: d.aiId, petId: d.petId, mode: d.encourageMode })
        .catch((err) => console.warn('menu action failed', d.act, err));
    });
    byId('scale-value')?.addEventListener('dblclick', () => {
      handleMenuAction('size-reset').catch(() => {});
    });
    win.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && S.menu.open) closeMenu();
    });
    // The window never shows the browser's own menu; a right click on the pet opens ours.
    win.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      const t = /** @type {HTMLElement | null} */ (e.target);
      if (t && (t.id === 'stage' || t.id === 'stage3d')) toggleMenuAt(e.clientX, e.clientY);
    });
    // A dropped file or link never replaces the page.
    for (const type of ['dragover', 'drop']) win.addEventListener(type, (e) => e.preventDefault());
  }

  return {
    buildMenuStateSnapshot, updateMenuState, renderAiMenuList, scheduleTraySync, openMenu, closeMenu, onMenuClosed,
    reopenPreviewMenu, handlePetCommand, handleMenuAction, onMenuAction, setPrivacy, setSfxEnabled,
    showPermissionTip, hidePermissionTip, listenToPage,
  };
}

/** @typedef {ReturnType<typeof createMenuCommands>} MenuCommands */
