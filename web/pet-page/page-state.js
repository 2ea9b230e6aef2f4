// @ts-check
// The pet page's state record and the start-up decisions taken from storage. Pure: the stored
// texts come in through a Prefs (page-env.js), so node tests every rule.
import { SKINS, skinIndexOf } from '../shared/skins.js';
import { normalizeTheme } from '../shared/theme-kit.js';
import { normalizePetBlueprint } from '../shared/pet-blueprint.js';
import { parseStoredScale } from './stage/stage-geometry.js';
import { MAX_SAVED_CUSTOM_PETS } from '../shared/import-rules.js';
import { APP_VERSION } from '../shared/version.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('../shared/page-env.js').Prefs} Prefs */

export const DEFAULT_SKIN_ID = 'capybara';
/** The default pet of earlier versions, kept for users upgrading from them. */
export const LEGACY_DEFAULT_SKIN_ID = 'didi';
export const DEFAULT_SKIN_INDEX = Math.max(0, skinIndexOf(DEFAULT_SKIN_ID));
/** The pet's horizontal centre in stage units when no live pet gives a head point. */
export const PET_CX = 250;
export const NEVER = -1e9;

export const KEYS = Object.freeze({
  skin: ['mizzlet.skin', 'tovrin.skin', 'vandrel.skin'],
  scale: ['mizzlet.scale', 'tovrin.scale', 'vandrel.scale'],
  aiMonitor: ['mizzlet.aiMonitor', 'tovrin.aiMonitor'],
  sfx: 'mizzlet.sfx',
  theme: 'mizzlet.theme',
  customPets: 'mizzlet.customPets',
  activeCustomPetId: 'mizzlet.activeCustomPetId',
  // Set by a person or a benchmark measuring the page (never by the page): every so many ms the
  // page writes its frame counts to the console.
  perfLog: 'mizzlet.perfLog',
});

/** @param {number} now page-clock ms at module load @returns {S} */
export function createPageState(now) {
  return {
    anim: {
      t: 0, hearts: [], stars: [], puffs: [], lastPuffAt: NEVER, wasStriking: false,
      sleep: 0, sleepRaw: 0, close: 0, blinkTimer: 2.5, blinkPhase: 0, recentKeys: [], typingEnergy: 0,
      groovePhase: 0, sway: 0, swayVel: 0, hop: 0, keyBias: 0, earKick: 0, rhythmBeat: 0, rhythmSide: 1,
    },
    input: {
      pressed: new Set(), liveHeld: new Set(), mouseLeft: false, mouseRight: false,
      lastInput: now, lastMouseMove: NEVER, lastKeyAt: NEVER, screenPtr: null, screenPtrAt: NEVER,
    },
    stage: { mon: null, uiScale: 1 },
    peek: { side: null, popped: false, hover: false, listening: false, toggleAt: NEVER, prePeekPos: null },
    prefs: { showKeyboard: true, privacy: false, sfxEnabled: false, locked: false, aiEnabled: true, aiDisabledTools: new Set() },
    pet: { skinIndex: DEFAULT_SKIN_INDEX, activeCustomPetId: null, activeCustomPet: null, skinSwitch: 0 },
    workshop: { customTheme: null, customPets: [] },
    ai: {
      rawStatuses: [], statuses: [], agentStatuses: new Map(), celebrateAt: 0, celebrateUntil: NEVER, barAnimUntil: NEVER,
      passwordShield: false,
    },
    agents: { waveUntil: NEVER, grumpyUntil: NEVER },
    menu: { open: false, aiToolsOpen: false },
    update: { appVersion: APP_VERSION, info: null },
    shell: { permission: true, autostartSilent: false },
  };
}

/**
 * Which built-in skin the page starts with, and what (if anything) start-up stores.
 * A legacy key's skin is used but never copied; OBS sources store nothing.
 * @param {{saved: {key: string, value: string} | null, earlierInstall: boolean, obs: boolean}} input
 * @returns {{skinIndex: number, store: string | null}}
 */
export function chooseStartSkin({ saved, earlierInstall, obs }) {
  if (saved) {
    const index = skinIndexOf(saved.value);
    if (index >= 0) return { skinIndex: index, store: null };
    return { skinIndex: DEFAULT_SKIN_INDEX, store: obs ? null : DEFAULT_SKIN_ID };
  }
  if (obs) return { skinIndex: DEFAULT_SKIN_INDEX, store: null };
  const id = earlierInstall ? LEGACY_DEFAULT_SKIN_ID : DEFAULT_SKIN_ID;
  return { skinIndex: skinIndexOf(id), store: id };
}

/**
 * The window scale to start with: the stored one when it is a usable number, else the
 * automatic one (the monitor's recommendation).
 * @param {string | null} stored @param {number} autoScale
 */
export function chooseStartScale(stored, autoScale) {
  return parseStoredScale(stored) ?? autoScale;
}

/**
 * Everything start-up reads from storage (steps 4 to 7), in one record.
 * @param {Prefs} prefs
 */
export function readStoredPreferences(prefs) {
  const monitor = prefs.get(KEYS.aiMonitor[0]) ?? prefs.get(KEYS.aiMonitor[1]);
  return {
    skin: prefs.firstOf(KEYS.skin),
    scale: prefs.firstOf(KEYS.scale)?.value ?? null,
    aiEnabled: monitor !== '0',
    sfxEnabled: prefs.get(KEYS.sfx) === '1',
    theme: readTheme(prefs.get(KEYS.theme)),
    ...readCustomPets(prefs.get(KEYS.customPets), prefs.get(KEYS.activeCustomPetId)),
  };
}

/** @param {string | null} text @returns {PetTheme | null} */
function readTheme(text) {
  if (!text) return null;
  try {
    return normalizeTheme(JSON.parse(text));
  } catch {
    return null;
  }
}

/**
 * @param {string | null} listText @param {string | null} activeId
 * @returns {{customPets: PetBlueprint[], activeCustomPet: PetBlueprint | null}}
 */
function readCustomPets(listText, activeId) {
  try {
    const list = JSON.parse(listText ?? '[]');
    if (!Array.isArray(list)) return { customPets: [], activeCustomPet: null };
    const customPets = list.slice(0, MAX_SAVED_CUSTOM_PETS).map((p) => normalizePetBlueprint(p));
    const activeCustomPet = (activeId && customPets.find((p) => p.id === activeId)) || null;
    return { customPets, activeCustomPet };
  } catch {
    return { customPets: [], activeCustomPet: null };
  }
}

/** @param {number} index @returns {string} the id of the built-in skin at `index` */
export function skinIdAt(index) {
  return (SKINS[index] ?? SKINS[DEFAULT_SKIN_INDEX]).id;
}
