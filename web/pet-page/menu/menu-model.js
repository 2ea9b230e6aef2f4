// @ts-check
// The pet menu's model: what the control centre, the in-page menu and the tray show, worked out
// from the user's switches, the menu's panels and the parts of the page's record other concerns
// own (read, never changed). Pure: node tests it.
import { skinIdAt } from '../page-state.js';
import { APP_VERSION } from '../../shared/version.js';
import { buildAiToolsMenuEntries } from '../../shared/ai-tools.js';

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').PrefsState} PrefsState */
/** @typedef {import('../../shared/types.js').MenuState} MenuState */
/** @typedef {import('../../shared/types.js').AiState} AiState */
/** @typedef {import('../../shared/ai-tools.js').AiToolMenuEntry} AiToolMenuEntry */
/**
 * An AI tool's status as the page shows it (part of the AI bar).
 * @typedef {{id: string, name?: string, state?: string, detail?: string}} ShownAiStatus
 * @typedef {{mode: string, breakReminder: boolean}} EncourageState
 * @typedef {import('../../centre/menu-view.js').UpdateInfo} UpdateInfo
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
 * A control-centre choice; a skin picked there carries the native side's switch number.
 * @typedef {{act?: unknown, skin?: string, skinSwitch?: unknown, aiId?: string, petId?: string, mode?: string, open?: unknown,
 *   text?: string, fileName?: string}} PetMenuAction
 */
/**
 * The parts of the page's record the menu owns (the user's switches, the menu) and a read-only
 * view of the parts it only reads.
 * @typedef {{ai: Readonly<S['ai']>, stage: Readonly<S['stage']>, update: Readonly<S['update']>, pet: Readonly<S['pet']>,
 *   peek: Readonly<S['peek']>, workshop: Readonly<S['workshop']>, shell: Readonly<S['shell']>}} MenuView
 * @typedef {{prefs: PrefsState, menu: MenuState, view: MenuView}} MenuParts
 */

const SIZE_DOWN_LIMIT = 0.355;
const SIZE_UP_LIMIT = 1.995;

/**
 * The shown statuses that count: working or waiting for the user; none with the monitor off.
 * @param {Readonly<PrefsState>} prefs @param {Readonly<AiState>} ai @returns {ShownAiStatus[]}
 */
export function activeAiStatuses(prefs, ai) {
  if (!prefs.aiEnabled) return [];
  return /** @type {ShownAiStatus[]} */ (ai.statuses).filter((s) => s && (s.state === 'attention' || s.state === 'working'));
}

/**
 * What the control centre and the in-page menu show, from the user's switches, the menu's panels
 * and what the other parts say. The size buttons stop at the scale's ends.
 * @param {MenuParts} parts @param {EncourageState} encourage @param {(s: ShownAiStatus) => string} formatAiDetail
 * @returns {PetMenuSnapshot}
 */
export function buildMenuSnapshot({ prefs, menu, view }, encourage, formatAiDetail) {
  const page = { prefs, menu, ...view };
  const scale = page.stage.uiScaleTarget ?? 1;
  const active = activeAiStatuses(prefs, page.ai);
  return {
    appVersion: page.update.appVersion || APP_VERSION,
    skin: skinIdAt(page.pet.skinIndex),
    scale,
    canSizeDown: scale > SIZE_DOWN_LIMIT,
    canSizeUp: scale < SIZE_UP_LIMIT,
    toggles: {
      keyboard: page.prefs.showKeyboard, privacy: page.prefs.privacy, sfx: page.prefs.sfxEnabled, peek: Boolean(page.peek.side),
      ai: page.prefs.aiEnabled, lock: page.prefs.locked, breakReminder: encourage.breakReminder,
    },
    encourage: { mode: encourage.mode, breakReminder: encourage.breakReminder },
    customThemeName: page.workshop.customTheme?.name ?? '',
    customPets: page.workshop.customPets.map((p) => ({ id: p.id, name: p.name, color: p.colors?.primary || '#38bdf8' })),
    activeCustomPetId: page.pet.activeCustomPetId ?? '',
    menuMoreOpen: Boolean(page.menu.moreOpen),
    menuSkinsOpen: Boolean(page.menu.skinsOpen),
    menuImportOpen: Boolean(page.menu.importOpen),
    menuAiToolsOpen: Boolean(page.menu.aiToolsOpen),
    menuImportHint: page.menu.importHint ?? '',
    menuImportHintErr: Boolean(page.menu.importHintErr),
    aiCount: active.length,
    aiWorkingOnly: active.length > 0 && active.every((s) => s.state === 'working'),
    aiItems: active.map((s) => ({
      id: s.id, name: s.name ?? s.id, state: s.state ?? 'idle', detail: formatAiDetail(s),
    })),
    aiTools: buildAiToolsMenuEntries(/** @type {any[]} */ (page.ai.rawStatuses), page.prefs.aiDisabledTools),
    updateInfo: /** @type {UpdateInfo | null} */ (page.update.info ?? null),
    permission: page.shell.permission,
  };
}

/**
 * What the bridge mirrors and what the tray shows, sent together after a burst of changes.
 * `autostartLabel` and `updateLabel` are the tray's texts for those items.
 * @param {MenuParts} parts @param {string} autostartLabel @param {string | null} updateLabel
 */
export function traySyncStates({ prefs, view }, autostartLabel, updateLabel) {
  const page = { prefs, ...view };
  const info = /** @type {UpdateInfo | null} */ (page.update.info);
  return {
    bridge: {
      skin: page.pet.activeCustomPet ? 'custom' : skinIdAt(page.pet.skinIndex),
      keyboard: page.prefs.showKeyboard,
      theme: page.workshop.customTheme ?? null,
      customPet: page.pet.activeCustomPet ?? null,
      skinSwitch: page.pet.skinSwitch,
    },
    tray: {
      skin: skinIdAt(page.pet.skinIndex),
      scale: page.stage.uiScaleTarget ?? 1,
      keyboard: page.prefs.showKeyboard,
      privacy: page.prefs.privacy,
      sfx: page.prefs.sfxEnabled,
      peeking: Boolean(page.peek.side),
      locked: page.prefs.locked,
      permission: page.shell.permission,
      aiEnabled: page.prefs.aiEnabled,
      autostartLabel,
      updateVersion: info?.available && info.version ? info.version : null,
      updateLabel,
    },
  };
}
