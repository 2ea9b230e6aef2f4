// @ts-check
// The skin loader: imports only the engine that is asked for, so the other engines are never
// fetched (nor decompressed by the shell) until the user switches to them.
import { normalizePetBlueprint } from '../shared/pet-blueprint.js';

/** @typedef {import('../shared/types.js').LivePet} LivePet */
/** @typedef {import('../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('../shared/types.js').EngineModule} EngineModule */

export const FALLBACK_ENGINE_ID = 'capybara';

/** Documents whose throwaway canvas got a WebGL context: they are not asked again. */
const webglDocuments = new WeakSet();

/**
 * Whether this document can give a canvas a WebGL context, asked of a throwaway canvas so the
 * pet's own canvas keeps the attributes its engine will ask for. A yes is kept: a context let go
 * stays counted against the page's few live ones until it is collected, and a probe at every
 * switch of skin, beside the new pet's own context, soon has WebKit drop the oldest with an error
 * on the console. A no is asked again.
 * @param {HTMLCanvasElement} canvas
 */
function canvasCanWebGL(canvas) {
  const doc = canvas.ownerDocument;
  if (webglDocuments.has(doc)) return true;
  try {
    const probe = doc.createElement('canvas');
    const gl = probe.getContext('webgl2') ?? probe.getContext('webgl');
    if (!gl) return false;
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    webglDocuments.add(doc);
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
  cat: () => import('./cat/engine.js'),
  didi: () => import('./didi/engine.js'),
  doll: () => import('./doll/engine.js'),
  usagi: () => import('./figures/usagi.js'),
  hellokitty: () => import('./figures/hellokitty.js'),
  rilakkuma: () => import('./figures/rilakkuma.js'),
  capybara: () => import('./capybara/engine.js'),
  custom: () => import('./workshop/engine.js'),
};
export const ENGINE_IDS = Object.freeze(Object.keys(ENGINE_MODULES));

/** The engine that draws for `id`: an id that names none gets the capybara. @param {string} id */
const engineOf = (id) => (ENGINE_IDS.includes(id) ? id : FALLBACK_ENGINE_ID);

/**
 * The kind of WebGL context engine `id` draws with: a canvas that carried one engine's context
 * can carry the next one's of the same kind (the capybara's keeps no drawing buffer, the others'
 * do). The page keeps a canvas per kind: WebKit counts a context given back until it is
 * collected and lets a page hold only 16, so a fresh canvas at every switch would soon cost the
 * shown pet its own context.
 * @param {string} id @returns {'capybara' | 'kept-buffer'}
 */
export const contextKindOf = (id) => (engineOf(id) === 'capybara' ? 'capybara' : 'kept-buffer');

/**
 * The module of engine `id` (one of ENGINE_IDS), fetched on first use.
 * @param {string} id @returns {Promise<EngineModule>}
 */
export const loadEngineModule = (id) => ENGINE_MODULES[id]();

/**
 * `work`'s answer, or undefined as soon as `signal` aborts: what it still does is not waited
 * for, and a failure of it then goes unheard.
 * @template T @param {Promise<T>} work @param {AbortSignal | undefined} signal @returns {Promise<T | undefined>}
 */
function unlessAborted(work, signal) {
  if (!signal) return work;
  return new Promise((resolve, reject) => {
    const stop = () => resolve(undefined);
    if (signal.aborted) stop();
    else signal.addEventListener('abort', stop, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

/**
 * A live pet of engine `id` drawing on `canvas`; null when WebGL is not to be had, or when
 * `signal` aborts first (a newer mount took the stage: a module still loading is not waited
 * for, no engine is made, and the engine is told so it can stop between its own steps). An id
 * that names no engine gets the capybara. A module that fails to load rejects.
 * @param {HTMLCanvasElement} canvas @param {string} id @param {PetBlueprint | null} [blueprint]
 * @param {{signal?: AbortSignal, hasWebGL?: (canvas: HTMLCanvasElement) => boolean, load?: (id: string) => Promise<EngineModule>}} [options]
 * @returns {Promise<LivePet | null>}
 */
export async function createLiveCat(canvas, id, blueprint = null, options = {}) {
  const engineId = engineOf(id);
  const { signal } = options;
  if (!(options.hasWebGL ?? canvasCanWebGL)(canvas)) return null;
  const engine = await unlessAborted((options.load ?? loadEngineModule)(engineId), signal);
  if (signal?.aborted) return null;
  if (typeof engine?.createLivePet !== 'function') throw new Error(`pet engine ${engineId} has no createLivePet`);
  // A blueprint may come from a share code: the engine only ever sees a normalised one.
  return engine.createLivePet(canvas, { id: engineId, blueprint: engineId === 'custom' ? normalizePetBlueprint(blueprint) : null, signal });
}
