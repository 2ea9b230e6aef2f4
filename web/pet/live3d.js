// @ts-check
// The skin loader: imports only the engine that is asked for, so the other engines are never
// fetched (nor decompressed by the shell) until the user switches to them.
import { normalizePetBlueprint } from './pet-blueprint.js';

/** @typedef {import('../types.js').LivePet} LivePet */
/** @typedef {import('../types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('../types.js').EngineModule} EngineModule */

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

/**
 * Engines by id, each a module exporting `createLivePet`; named in full so the page set's import
 * graph sees every one.
 * @type {Record<string, () => Promise<EngineModule>>}
 */
const ENGINE_MODULES = {
  cat: () => import('./live3d-cat.js'),
  didi: () => import('./live3d-didi.js'),
  doll: () => import('./live3d-doll.js'),
  usagi: () => import('./live3d-usagi.js'),
  hellokitty: () => import('./live3d-hellokitty.js'),
  rilakkuma: () => import('./live3d-rilakkuma.js'),
  capybara: () => import('./live3d-capybara.js'),
  custom: () => import('./live3d-custom.js'),
};
export const ENGINE_IDS = Object.freeze(Object.keys(ENGINE_MODULES));

/** @param {string} id @returns {Promise<EngineModule>} */
const importEngine = (id) => ENGINE_MODULES[id]();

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
