// @ts-check
// Mounting a pet engine and switching built-in skins. Every other concern reaches the pet only
// through `getLive()`, which is null while a mount runs, after a failure, or without WebGL.
import { SKINS, skinIndexOf } from '../shared/skins.js';
import { KEYS } from './page-state.js';
import { clearOverlays } from './frame-rules.js';
import { forgetKeys } from './pet-reactions.js';
import { contextKindOf } from '../engines/loader.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').LivePet} LivePet */
/** @typedef {import('../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('./stage/stage.js').Stage} Stage */
/** @typedef {import('./frame-loop.js').FrameLoop} FrameLoop */
/** @typedef {import('../shared/page-env.js').Prefs} Prefs */
/**
 * Makes a pet; once `signal` aborts it may stop early with null.
 * @typedef {(canvas: HTMLCanvasElement, id: string, blueprint?: PetBlueprint | null, options?: {signal?: AbortSignal}) => Promise<LivePet | null>} CreateLive
 */
/** @typedef {{ok: true, superseded?: boolean} | {ok: false, error: unknown}} MountResult */
/** @typedef {import('../shared/types.js').PetChoiceState} PetChoiceState */

// --- what other concerns may do to the choice of pet ----------------------------------------

/** The workshop pet that shows; null for none (a built-in skin shows). @param {PetChoiceState} pet @param {PetBlueprint | null} blueprint */
export function chooseCustomPet(pet, blueprint) {
  pet.activeCustomPet = blueprint;
  pet.activeCustomPetId = blueprint ? blueprint.id : null;
}

/** @param {PetChoiceState} pet @param {number} index the built-in skin in SKINS */
export function chooseSkin(pet, index) {
  pet.skinIndex = index;
}

/** Elements the style sheet styles per design. */
const DESIGN_ELEMENT_IDS = ['ai-bar', 'key-badge'];

/**
 * `choice` is the mount's own part of the page's record (which pet shows); `input` and `anim`
 * change only through their owners' functions; `view` holds the workshop it reads.
 * @param {{choice: S['pet'], input: S['input'], anim: S['anim'], view: {workshop: Readonly<S['workshop']>},
 *   doc: Document, stage: Stage, getLoop: () => FrameLoop, prefs: Prefs, createLive: CreateLive,
 *   hooks: {layoutHud(): void, hideKeyBadge(): void, syncHitShape(): void, updateMenuState(): void}}} deps
 */
export function createLiveMount({ choice, input, anim, view, doc, stage, getLoop, prefs, createLive, hooks }) {
  /** @type {LivePet | null} */
  let live = null;
  // One engine is created at a time: a burst of switches (an agent's, or quick clicks) would
  // otherwise hold a WebGL context per switch until each creation finished.
  /** @type {Promise<void>} */
  let creating = Promise.resolve();
  // The newest mount's: a newer one aborts it, which is how a mount knows it was superseded, and
  // an engine nobody will see stops loading or building at its next step instead of holding the
  // newer one back (the stage stays empty for as long as it does, for good when its load never
  // ends).
  /** @type {AbortController | null} */
  let wanted = null;

  // A canvas per kind of WebGL context (contextKindOf), kept from engine to engine: a context
  // given back still counts against the page's 16 until it is collected, so a fresh canvas at
  // every switch would let a burst of switches cost the shown pet its context. One whose context
  // is lost (the GPU reset, or WebKit took it) makes way for a fresh canvas.
  /** @type {Map<string, HTMLCanvasElement>} */
  const canvases = new Map();

  /** @param {string} id @param {HTMLCanvasElement} old the canvas shown now */
  const canvasFor = (id, old) => {
    const kind = contextKindOf(id);
    const kept = canvases.get(kind);
    if (kept) return kept;
    const canvas = /** @type {HTMLCanvasElement} */ (old.cloneNode(false));
    canvases.set(kind, canvas);
    canvas.addEventListener('webglcontextlost', () => {
      if (canvases.get(kind) === canvas) canvases.delete(kind);
    });
    return canvas;
  };

  /** @param {LivePet} pet */
  const dispose = (pet) => {
    try {
      pet.dispose();
    } catch (e) {
      console.warn('live3d dispose failed', e);
    }
  };

  /**
   * Replaces the pet with engine `id` ("" mounts nothing). Of overlapping mounts the newest
   * wins: an older one that finishes later disposes of its own engine.
   * @param {string} id @param {PetBlueprint | null} [blueprint] @returns {Promise<MountResult>}
   */
  async function mountLive(id, blueprint = null) {
    wanted?.abort();
    const { signal } = (wanted = new AbortController());
    if (live) dispose(live);
    live = null;
    const old = /** @type {HTMLCanvasElement | null} */ (doc.getElementById('stage3d'));
    if (!old) return { ok: true };
    // No engine: a canvas without a context. A kept one hides the last pet's frame until the
    // new pet shows.
    const canvas = id ? canvasFor(id, old) : /** @type {HTMLCanvasElement} */ (old.cloneNode(false));
    if (canvas !== old) old.replaceWith(canvas);
    canvas.hidden = true;
    stage.applyStage3dRect();
    canvas.dataset.design = id;
    for (const elId of DESIGN_ELEMENT_IDS) {
      const el = doc.getElementById(elId);
      if (el) el.dataset.design = id;
    }
    /** @type {MountResult} */
    let result = { ok: true };
    if (id) {
      try {
        const previous = creating;
        /** @type {() => void} */
        let done = () => {};
        creating = new Promise((resolve) => (done = resolve));
        let pet;
        try {
          await previous;
          // Superseded while the one before was created: never made at all.
          if (signal.aborted) return { ok: true, superseded: true };
          pet = await createLive(canvas, id, blueprint, { signal });
        } finally {
          done();
        }
        if (signal.aborted) {
          if (pet) dispose(pet);
          return { ok: true, superseded: true };
        }
        live = pet;
        // A workshop pet keeps its own keyboard and headwear.
        if (live && id !== 'custom' && view.workshop.customTheme) live.setTheme?.(view.workshop.customTheme);
      } catch (error) {
        console.warn('live3d create failed', id, error);
        result = { ok: false, error };
      }
    }
    if (signal.aborted) return { ok: true, superseded: true };
    canvas.hidden = !live;
    if (live) stage.clearFailure();
    getLoop().restartGovernor();
    hooks.layoutHud();
    return result;
  }

  function saveCustomPets() {
    prefs.set(KEYS.customPets, JSON.stringify(view.workshop.customPets.slice(0, 24)));
    if (choice.activeCustomPetId) prefs.set(KEYS.activeCustomPetId, choice.activeCustomPetId);
    else prefs.remove(KEYS.activeCustomPetId);
  }

  /**
   * @param {string} id a built-in skin; anything else changes nothing
   * @param {number} [skinSwitch] the native side's switch number (0: a switch of the page's own)
   */
  async function switchSkin(id, skinSwitch = 0) {
    // Noted at once, with the skin chosen and saved below, so the next state report carries them
    // all: the native side keeps its switch for a page loaded again until a report says so.
    if (skinSwitch > 0) choice.skinSwitch = skinSwitch;
    const index = skinIndexOf(id);
    if (index < 0) return;
    if (choice.activeCustomPet || choice.activeCustomPetId) {
      chooseCustomPet(choice, null);
      saveCustomPets();
    }
    chooseSkin(choice, index);
    // Saved as it is taken: a page loaded again while the model loads (its web process ended)
    // shows the skin asked, not the one before.
    prefs.set(KEYS.skin[0], id);
    hooks.updateMenuState();
    const engine = SKINS[index].live3d;
    if (live?.id !== engine) {
      const mounted = await mountLive(engine);
      // A newer switch or mount took over while this one loaded: it finishes the job.
      if (mounted.ok && mounted.superseded) return;
    }
    hooks.hideKeyBadge();
    forgetKeys(input);
    clearOverlays(anim);
    hooks.syncHitShape();
    hooks.updateMenuState();
    getLoop().wakeFrame(true);
  }

  return { mountLive, switchSkin, saveCustomPets, getLive: () => live };
}
