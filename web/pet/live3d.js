// @ts-check
// The skin loader: imports only the engine that is asked for, so the other engines are never
// fetched (nor decompressed by the shell) until the user switches to them.
import { normalizePetBlueprint } from './pet-blueprint.js';

/** @typedef {import('../types.js').LivePet} LivePet */
/** @typedef {import('../types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('../types.js').EngineModule} EngineModule */

/** Engines by id; each lives in pet/live3d-<id>.js and exports `createLivePet`. */
export const ENGINE_IDS = Object.freeze(['cat', 'didi', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara', 'custom']);
export const FALLBACK_ENGINE_ID = 'capybara';

/**
 * Whether this document can give a canvas a WebGL context, asked of a throwaway canvas so the
 * pet's own canvas keeps the attributes its engine will ask for.
 * @param {HTMLCanvasElement} canvas
 */
function canvasCanWebGL(canvas) {
  try {
    const probe = canvas.ownerDocument.createElement('canvas');
    const gl = probe.getContext('webgl2') ?? probe.getContext('webgl');
    if (!gl) return false;
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return true;
  } catch {
    return false;
  }
}

/** @param {string} id @returns {Promise<EngineModule>} */
const importEngine = (id) => import(`./live3d-${id}.js`);

/**
 * A live pet of engine `id` drawing on `canvas`; null when WebGL is not to be had. An id that
 * names no engine gets the capybara. A module that fails to load rejects.
 * @param {HTMLCanvasElement} canvas @param {string} id @param {PetBlueprint | null} [blueprint]
 * @param {{hasWebGL?: (canvas: HTMLCanvasElement) => boolean, load?: (id: string) => Promise<EngineModule>}} [seams]
 * @returns {Promise<LivePet | null>}
 */
export async function createLiveCat(canvas, id, blueprint = null, seams = {}) {
  const engineId = ENGINE_IDS.includes(id) ? id : FALLBACK_ENGINE_ID;
  if (!(seams.hasWebGL ?? canvasCanWebGL)(canvas)) return null;
  const engine = await (seams.load ?? importEngine)(engineId);
  if (typeof engine?.createLivePet !== 'function') throw new Error(`pet engine ${engineId} has no createLivePet`);
  // A blueprint may come from a share code: the engine only ever sees a normalised one.
  return engine.createLivePet(canvas, { id: engineId, blueprint: engineId === 'custom' ? normalizePetBlueprint(blueprint) : null });
}
