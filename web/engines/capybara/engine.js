// @ts-check
// The capybara, the default skin: a plump cream-yellow capybara in orange shorts with a
// tangerine on its head, behind a small cream and orange keyboard with a dome mouse on its left.
// This module is the engine: renderer and tier, meshing off the main thread, and the wiring of
// the parts into the live pet. The model is model.js, the desk keyboard.js, the behaviour (input,
// flags, eased amounts, the composed pose) behaviour.js with the pose's rules in pose.js and
// body-rules.js, what it does on its own the pacing director (director.js), and the rendering
// (the pose written into the model, sprites, hit testing) rig.js.
//
// Exported API: createCapybaraLive(canvas, seams?) -> live pet or null (synchronous; meshes on
//   this thread when not meshed yet); createLivePet(canvas, options, seams?) -> promise, the
//   loader's entry, which meshes in workers first (high tier); meshCapybaraOffThread(tier).
//   The desk's layout, the pose's rules, the director and the model are imported from their own
//   modules by whoever needs them.
import * as THREE from 'three';
import { buildKeyLayout, chooseTier, LOW_TIER_DPR, MOD_LABELS, SOFTWARE_GPU } from '../kit/family.js';
import { createEdgePeekController } from '../kit/poses.js';
import { createKeyboardReveal } from '../kit/desk.js';
import { createThemeController } from '../kit/looks.js';
import { browserEnv, closeEngine, createEngineRenderer, createGatedDraw, createViewQuality, engineStats, gpuName, livePetOf } from '../kit/engine-shell.js';
import { makeCanvas2D } from '../kit/canvas2d.js';
import { adoptCapybaraMeshData, hasCapybaraMeshData } from './mesh.js';
import { keepMeshes, openPageMeshStore, restoreMeshes } from './mesh-store.js';
import { buildCapybaraModel, buildCapybaraMouse, capybaraPalmWorld, HEAD_CROWN_Y, HEAD_RX, HEAD_RY, HEAD_RZ } from './model.js';
import { CAPY_PACING_CONFIG, createCapybaraPacingDirector } from './director.js';
import { CAPY_EDGE_PEEK_CONFIG, evalCapybaraMousing } from './pose.js';
import { ACCENT_LABELS, buildCapybaraKeyboard, CAPY_DESK_LAYOUT, DESK_DX, KEY_COLORS, UNIT, Z0 } from './keyboard.js';
import { createCapybaraBehaviour } from './behaviour.js';
import { buildSleepSprites, capybaraPoints, createCapybaraRig, defaultHit } from './rig.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../kit/family.js').RandomSource} RandomSource */
/** @typedef {import('../kit/canvas2d.js').CanvasMaker} CanvasMaker */

/**
 * What a test, a bench or the loader may put in place of the browser.
 * @typedef {{
 *   renderer?: any, makeCanvas?: CanvasMaker, clock?: () => number, random?: RandomSource,
 *   env?: {search?: string, cores?: number, memoryGb?: number, devicePixelRatio?: number},
 *   pacing?: Partial<import('./director.js').CapybaraPacingConfig>,
 * }} EngineSeams
 *   `pacing` shortens the director's waits, for previews and tests of the idle poses.
 */

/**
 * The capybara's renderer: it keeps no drawing buffer between frames (and on the low tier no
 * multisampling: it costs a quarter of a software-drawn frame); null with a warning when there is
 * no WebGL.
 * @param {HTMLCanvasElement} canvas @param {'low' | 'high'} tier
 */
const createCapybaraRenderer = (canvas, tier) => createEngineRenderer(canvas, tier, 'live3d-capybara unavailable', false);

/** The tier by the family's rule, the GPU's name included. @param {NonNullable<EngineSeams['env']>} env @param {any} renderer */
function tierFor(env, renderer) {
  const chosen = chooseTier(env);
  const tier = !chosen.forced && chosen.tier === 'high' && SOFTWARE_GPU.test(gpuName(renderer)) ? 'low' : chosen.tier;
  return { first: chosen.tier, tier: /** @type {'low' | 'high'} */ (tier) };
}

// ---- meshing off the main thread -----------------------------------------------------------

/**
 * Meshes the body and the hand of a tier in two workers side by side and caches the result for
 * the model; a kind already meshed is skipped. A worker that cannot start, fails or does not
 * answer within `timeoutMs` leaves its kind to the main thread, as does an abort of `signal` (the
 * pet is no longer wanted: its workers end at once). Resolves to what happened.
 * @param {'low' | 'high'} tier
 * @param {{Worker?: any, timeoutMs?: number, signal?: AbortSignal}} [o]
 * @returns {Promise<Record<string, 'cached' | 'worker' | 'main'>>}
 */
export async function meshCapybaraOffThread(tier, o = {}) {
  const WorkerCtor = o.Worker ?? globalThis.Worker;
  /** @type {Record<string, 'cached' | 'worker' | 'main'>} */
  const how = {};
  await Promise.all(/** @type {const} */ (['body', 'hand']).map((kind) => new Promise((resolve) => {
    if (hasCapybaraMeshData(kind, tier)) { how[kind] = 'cached'; resolve(null); return; }
    how[kind] = 'main';
    if (typeof WorkerCtor !== 'function' || o.signal?.aborted) { resolve(null); return; }
    /** @type {any} */
    let worker;
    try {
      worker = new WorkerCtor(new URL('./mesh-worker.js', import.meta.url), { type: 'module' });
    } catch {
      resolve(null);
      return;
    }
    const done = () => {
      clearTimeout(timer);
      o.signal?.removeEventListener('abort', done);
      worker.terminate?.();
      resolve(null);
    };
    const timer = setTimeout(done, o.timeoutMs ?? 20000);
    o.signal?.addEventListener('abort', done);
    worker.onmessage = (/** @type {MessageEvent} */ e) => {
      if (e.data?.data) { adoptCapybaraMeshData(kind, tier, e.data.data); how[kind] = 'worker'; }
      done();
    };
    worker.onerror = done;
    worker.postMessage({ kind, tier });
  })));
  return how;
}

// ---- the engine ----------------------------------------------------------------------------

/**
 * The capybara engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} [seams] @returns {LivePet | null}
 */
export function createCapybaraLive(canvas, seams = {}) {
  const clock = seams.clock ?? (() => performance.now());
  const random = seams.random ?? Math.random;
  const env = seams.env ?? browserEnv();
  const makeCanvas = seams.makeCanvas ?? makeCanvas2D;
  const first = chooseTier(env);
  const renderer = seams.renderer ?? createCapybaraRenderer(canvas, first.tier);
  if (!renderer) return null;
  /** @type {'low' | 'high'} */
  const createdTier = tierFor(env, renderer).tier;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 2.68, 8.05);
  camera.lookAt(0, 1.22, 0.08);
  camera.updateMatrixWorld();
  scene.add(camera);

  // Desk.
  const keys = buildKeyLayout({ unit: UNIT, z0: Z0, deskDx: DESK_DX });
  const maxAniso = typeof renderer.capabilities?.getMaxAnisotropy === 'function' ? renderer.capabilities.getMaxAnisotropy() : 1;
  const board = buildCapybaraKeyboard({ keys, tier: createdTier, makeCanvas, maxAnisotropy: maxAniso });
  scene.add(board.group);
  const mouse = buildCapybaraMouse(createdTier, { hitColor: board.struck, wheelColor: KEY_COLORS.accent });
  const mouseAt = new THREE.Vector3(CAPY_DESK_LAYOUT.mouseAtX, 0, CAPY_DESK_LAYOUT.mouseAtZ);
  mouse.group.position.copy(mouseAt);
  scene.add(mouse.group);
  const reveal = createKeyboardReveal(board.group, mouse.group);

  // The pet.
  const model = buildCapybaraModel(createdTier);
  scene.add(model.root);
  scene.updateMatrixWorld(true);

  const sprites = buildSleepSprites(scene, makeCanvas);

  // Theme, edge peek, pacing.
  const B = {
    disposed: false, hasTangerine: true, theme: /** @type {PetTheme | null} */ (null),
  };
  const theme = createThemeController({
    skinId: 'capybara', head: model.head, boardBase: board.boardBase, boardDeck: board.boardDeck, wheel: mouse.wheel,
    keyList: keys, capMesh: board.caps, hitColor: board.struck, baseColors: board.base, modLabels: MOD_LABELS, accentLabels: ACCENT_LABELS,
    anchor: { rx: HEAD_RX, topY: HEAD_CROWN_Y, eyeY: 0.314, frontZ: HEAD_RZ + 0.14, scale: 1.0, byType: {
      crown: { topY: HEAD_CROWN_Y + 0.008, offsetZ: 0.02, rotZ: -0.05, rotX: 0.06 },
      halo: { topY: HEAD_CROWN_Y + 0.02, haloLift: 0.18 },
      headphones: { topY: HEAD_CROWN_Y + 0.01, bandRx: 0.595, bandY: 0.005, cupRx: 0.625, cupY: 0.17, cupZ: 0.03 },
      visor: { rx: 0.58, frontZ: 0.62, eyeY: 0.305 } } },
    onAccessoryChange: (state) => {
      // The tangerine (with its stem) gives way to a crown, headphones or a halo.
      B.hasTangerine = !state.hideNative;
      model.tangerinePivot.visible = B.hasTangerine;
    },
  });
  const peek = createEdgePeekController({ camera, random, ...CAPY_EDGE_PEEK_CONFIG, followLean: CAPY_EDGE_PEEK_CONFIG.followLean ? 1 : 0 });
  const created = clock();
  const director = createCapybaraPacingDirector({ now: created, rng: random, config: seams.pacing });

  const points = capybaraPoints(model, camera, canvas);
  const { toCanvas } = points;
  const behaviour = createCapybaraBehaviour({ keys, clock, random, canvas, peek, director, points, B, created });
  const { S } = behaviour;
  const rig = createCapybaraRig({ model, canvas, scene, camera, keys, board, mouse, mouseAt, sprites, behaviour, toCanvas, B });

  const draw = createGatedDraw({ scene, camera, renderer, reveal });
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const t = typeof s.now === 'number' && Number.isFinite(s.now) ? s.now : clock();
    if ((canvas.clientWidth || 0) > 2 && (canvas.clientHeight || 0) > 2) view.resize();
    const m = behaviour.step(s, t);
    const { dt, pose, shown, pk } = m;
    rig.pose(m, t);

    // The hit region: reshaped while a lounge shows, the default otherwise.
    const lounging = pose.lounge.total > 0.05 && shown && pk.amt < 0.1;
    if (lounging) {
      if (t - S.hitAt >= 220) {
        S.hitAt = t;
        const key = [pose.root.x, pose.root.y, pose.root.roll, pose.keyboardStand].map((n) => Math.round(n * 40)).join(',');
        if (key !== S.hitKey) {
          S.hitKey = key;
          pet.hit = rig.loungeHit();
          pet.hitVersion = (pet.hitVersion ?? 0) + 1;
        }
      }
    } else if (S.lounging) {
      S.hitKey = '';
      pet.hit = defaultHit();
      pet.hitVersion = (pet.hitVersion ?? 0) + 1;
    }
    S.lounging = lounging;

    theme.update(t / 1000);
    return draw(shown, dt, false, s.redraw);
  }

  const view = createViewQuality(renderer, canvas, camera, env, createdTier, { lowDpr: LOW_TIER_DPR, refitSame: true });
  view.resize();

  const pet = livePetOf({
    id: 'capybara', state: B, release: behaviour.release, mousing: evalCapybaraMousing, clock, theme, renderer,
    view: { tier: createdTier, resize: view.resize, setQuality: view.setQuality, stats: () => engineStats('capybara', renderer, view.tier) },
    trees: [scene], parts: [theme, ...[sprites.zTex, sprites.dTex].filter((tex) => tex !== null)],
  }, {
    sleepIdleSec: CAPY_PACING_CONFIG.sleepAfterSec,
    hit: defaultHit(),
    hitVersion: 0,
    frame,
    hitTest: rig.hitTest,
    press: behaviour.press,
    poke: (part) => behaviour.poke(part),
    headPoint: () => {
      model.root.updateMatrixWorld(true);
      return toCanvas(model.head.localToWorld(new THREE.Vector3(0, HEAD_RY + 0.28, 0)));
    },
    pawPoint: (side) => (side === 'L' || side === 'R' ? toCanvas(capybaraPalmWorld(model, side, new THREE.Vector3())) : null),
    isAnimating: () => S.settle,
    moodState: () => ({ annoy: 0, grumpy: 0, strike: 0, dir: 1 }),
  });
  return pet;
}

/**
 * The loader's entry: the body and the hand come from the store of earlier runs when it has
 * them; else in the high tier they are meshed in two workers first (seconds of work the page's
 * thread would otherwise be blocked for), and the low tier's coarse grids mesh on the page in
 * less than a worker takes to start. Then the engine is built, and new meshes are stored. Once
 * `signal` aborts it stops at its next step with null.
 * @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown, signal?: AbortSignal}} [options]
 * @param {EngineSeams & {Worker?: any, meshStore?: import('./mesh-store.js').MeshStore}} [seams]
 */
export async function createLivePet(canvas, options, seams = {}) {
  const env = seams.env ?? browserEnv();
  const first = chooseTier(env);
  const renderer = seams.renderer ?? createCapybaraRenderer(canvas, first.tier);
  if (!renderer) return null;
  // Another pet was asked for meanwhile: no more work for this one, and its renderer goes.
  const dropped = () => {
    if (!options?.signal?.aborted) return false;
    closeEngine(renderer, []);
    return true;
  };
  const tier = tierFor(env, renderer).tier;
  // The meshes of an earlier run, when the web view kept them; those meshed now are kept for the next.
  const store = seams.meshStore ?? await openPageMeshStore();
  if (dropped()) return null;
  const restored = await restoreMeshes(store, tier);
  if (dropped()) return null;
  if (tier === 'high') await meshCapybaraOffThread(tier, { Worker: seams.Worker, signal: options?.signal });
  if (dropped()) return null;
  const live = createCapybaraLive(canvas, { ...seams, env, renderer });
  if (live) void keepMeshes(store, tier, restored);
  return live;
}
