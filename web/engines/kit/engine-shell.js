// @ts-check
// The engine shell the pet engines share: the renderer and its tier, set-up, view, hit testing,
// frame bookkeeping of held keys, and release. Every builder runs in node: nothing here touches
// a GPU until the engine renders.
import * as THREE from 'three';
import { syncWebGLViewSize } from '../../shared/theme-kit.js';
import { chooseTier, clamp, SOFTWARE_GPU } from './family.js';
import { makeCanvas2D } from './canvas2d.js';
import { buildDesk } from './desk.js';
import { freshContext } from './fresh-context.js';

/** @typedef {import('./family.js').RandomSource} RandomSource */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('./canvas2d.js').CanvasMaker} CanvasMaker */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */

// ---- renderer and counters -----------------------------------------------------------------

/**
 * The renderer of an engine; `null` when the canvas gives no WebGL context. Every engine asks
 * for the same context but for its drawing buffer, kept between frames unless `preserve` is
 * false (the capybara draws every frame and keeps none); antialiasing and the power asked for
 * follow the tier, which the page's machine and address decide alike for every engine. The
 * canvas may carry the context of the engine before it, of the same kind (`contextKindOf` in the
 * loader): the page keeps it from engine to engine, as WebKit counts a context given back until
 * it is collected and lets a page hold only 16. So the renderer is made on it in the state of a
 * fresh one.
 * @param {HTMLCanvasElement} canvas @param {'low' | 'high'} tier @param {string} warning @param {boolean} [preserve]
 */
export function createEngineRenderer(canvas, tier, warning, preserve = true) {
  try {
    /** @type {WebGLContextAttributes} */
    const attributes = {
      alpha: true, depth: true, stencil: true, premultipliedAlpha: true, antialias: tier !== 'low', preserveDrawingBuffer: preserve,
      powerPreference: tier === 'low' ? 'low-power' : 'default',
    };
    const context = freshContext(canvas, attributes);
    if (!context) throw new Error('the canvas gives no WebGL context');
    const renderer = new THREE.WebGLRenderer({ canvas, context: /** @type {WebGLRenderingContext} */ (context), ...attributes });
    renderer.setClearColor(0x000000, 0);
    renderer.info.autoReset = false;
    return renderer;
  } catch (err) {
    console.warn(warning, err);
    return null;
  }
}

/** The unmasked GPU name, or '' when it cannot be had. @param {{getContext(): WebGLRenderingContext | WebGL2RenderingContext}} renderer */
export function gpuName(renderer) {
  try {
    const gl = renderer.getContext();
    const ext = gl.getExtension('WEBGL_debug_renderer_info');
    return ext ? String(gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) ?? '') : '';
  } catch {
    return '';
  }
}

/** Releases every geometry, material and material texture under `root`. @param {THREE.Object3D} root */
export function disposeTree(root) {
  root.traverse((o) => {
    const mesh = /** @type {THREE.Mesh} */ (o);
    mesh.geometry?.dispose();
    const mats = Array.isArray(mesh.material) ? mesh.material : mesh.material ? [mesh.material] : [];
    for (const m of mats) {
      for (const v of Object.values(m)) if (v instanceof THREE.Texture) v.dispose();
      const uniforms = /** @type {any} */ (m).uniforms;
      if (uniforms) for (const u of Object.values(uniforms)) if (u?.value instanceof THREE.Texture) u.value.dispose();
      m.dispose();
    }
  });
}

// ---- the engine shell: set-up, view, hit testing, frame bookkeeping, release ---------------

/**
 * What a test or a preview may put in place of the browser.
 * @typedef {{search?: string, cores?: number, memoryGb?: number, devicePixelRatio?: number}} EngineEnv
 * @typedef {{renderer?: any, makeCanvas?: CanvasMaker, clock?: () => number, random?: RandomSource,
 *   env?: EngineEnv}} EngineSeams
 */

/** What the page's browser says about the machine and the window. @returns {EngineEnv} */
export function browserEnv() {
  const nav = /** @type {any} */ (globalThis.navigator ?? {});
  return { search: globalThis.location?.search ?? '', cores: nav.hardwareConcurrency, memoryGb: nav.deviceMemory,
    devicePixelRatio: globalThis.devicePixelRatio };
}

/**
 * What every engine sets up the same way before its scene: the seams or the browser's own, the
 * tier and the renderer. A software GPU takes a high tier down to low unless `?perf=` asked for
 * it. Null when the canvas gives no renderer: then nothing was made that needs releasing.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} seams @param {{warning: string}} o
 */
export function openEngine(canvas, seams, { warning }) {
  const env = seams.env ?? browserEnv();
  const chosen = chooseTier(env);
  /** @type {'low' | 'high'} */
  let tier = chosen.tier;
  const renderer = seams.renderer ?? createEngineRenderer(canvas, tier, warning);
  if (!renderer) return null;
  if (!chosen.forced && tier === 'high' && SOFTWARE_GPU.test(gpuName(renderer))) tier = 'low';
  return {
    clock: seams.clock ?? (() => performance.now()), random: seams.random ?? Math.random,
    makeCanvas: seams.makeCanvas ?? makeCanvas2D, env, renderer, tier,
  };
}

/**
 * The camera on the 560 x 520 stage, at `from` looking at `at`.
 * @param {[number, number, number]} from @param {[number, number, number]} at
 */
export function stageCamera(from, at) {
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(...from);
  camera.lookAt(...at);
  camera.updateMatrixWorld();
  return camera;
}

/**
 * Sky light and a sun from the upper left, the light of the lit engines.
 * @param {THREE.Scene} scene @param {number} ground @param {number} sky @param {number} sun
 */
export function addStageLights(scene, ground, sky, sun) {
  scene.add(new THREE.HemisphereLight(0xffffff, ground, sky));
  const light = new THREE.DirectionalLight(0xffffff, sun);
  light.position.set(-2, 5, 4);
  scene.add(light);
}

/**
 * An engine opened on the lit desk stage: what `openEngine` gives, the scene with its lights,
 * the camera, the desk and the view's quality. The camera, light, pixel-ratio and desk numbers
 * are the engine's own; the rest of `o` is the desk's. Null when the canvas gives no renderer.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} seams
 * @param {{warning: string, camera: [[number, number, number], [number, number, number]], lights: [number, number, number],
 *   quality: QualityRule} & Omit<Parameters<typeof buildDesk>[1], 'makeCanvas' | 'isLow'>} o
 */
export function openDeskStage(canvas, seams, { warning, camera: [from, at], lights: [ground, sky, sun], quality, ...desk }) {
  const core = openEngine(canvas, seams, { warning });
  if (!core) return null;
  const scene = new THREE.Scene();
  const camera = stageCamera(from, at);
  addStageLights(scene, ground, sky, sun);
  const parts = buildDesk(scene, { ...desk, makeCanvas: core.makeCanvas, isLow: core.tier === 'low' });
  const view = createViewQuality(core.renderer, canvas, camera, core.env, core.tier, quality);
  // The pet's own tier stays the one it was made with; the view's follows `setQuality`.
  const viewMembers = { tier: core.tier, setQuality: view.setQuality, resize: view.resize, stats: view.stats };
  return { ...core, scene, camera, view, viewMembers, desk: parts };
}

/**
 * How an engine caps the pixel ratio: `lowDpr` on a low tier from the start, `switchedLowDpr`
 * on a low tier chosen later (the same when not given); a high tier is capped at 2. With
 * `refitSame` a switch to the tier in use still refits the view.
 * @typedef {{lowDpr: number, switchedLowDpr?: number, refitSame?: boolean}} QualityRule
 */

/**
 * The tier an engine draws at now with its pixel-ratio cap, the view fitted to them, and the
 * stats the pet page shows.
 * @param {any} renderer @param {HTMLCanvasElement} canvas @param {THREE.PerspectiveCamera} camera
 * @param {EngineEnv | undefined} env @param {'low' | 'high'} tier @param {QualityRule} rule
 */
export function createViewQuality(renderer, canvas, camera, env, tier, { lowDpr, switchedLowDpr = lowDpr, refitSame = false }) {
  let maxDpr = tier === 'low' ? lowDpr : 2;
  const view = {
    tier,
    resize: () => { fitView(renderer, canvas, camera, maxDpr, env); },
    /** @param {string} next */
    setQuality(next) {
      const t = next === 'low' ? 'low' : 'high';
      if (t === view.tier && !refitSame) return;
      view.tier = t;
      maxDpr = t === 'low' ? switchedLowDpr : 2;
      view.resize();
    },
    stats: () => rendererStats(renderer, view.tier),
  };
  return view;
}

/**
 * Fits the drawing buffer and the camera to the canvas; the ratio a test's env gives wins.
 * @param {import('../../shared/theme-kit.js').SizedRenderer} renderer @param {HTMLCanvasElement} canvas
 * @param {THREE.PerspectiveCamera} camera @param {number} maxDpr @param {EngineEnv | undefined} env
 */
export function fitView(renderer, canvas, camera, maxDpr, env) {
  // Only the three values it reads: copying the whole window would read every property of it,
  // screenX and outerWidth among them, each a synchronous question to the native side in WebKit.
  return syncWebGLViewSize(renderer, canvas, camera, maxDpr, {
    innerWidth: globalThis.innerWidth, innerHeight: globalThis.innerHeight,
    devicePixelRatio: env?.devicePixelRatio ?? globalThis.devicePixelRatio,
  });
}

/**
 * Whether a desk pet has its paw on the mouse: the user holds a button, moved the mouse in the
 * last 1.6 s or a poke sent the paw there, while the pet sits awake at a shown desk and is
 * neither held nor petted.
 * @param {import('../../shared/types.js').PetFrameState} s @param {number} now @param {number} pokeUntil
 */
export const deskMousing = (s, now, pokeUntil) => !s.grabbed && !s.petting && s.showKeyboard !== false && (s.sleep ?? 0) < 0.35 &&
  (Boolean(s.mouseDown) || now - (s.lastMouse ?? -1e9) < 1600 || now < pokeUntil);

/**
 * One pass of the whole scene over a cleared canvas, counted afresh.
 * @param {THREE.WebGLRenderer} renderer @param {THREE.Scene} scene @param {THREE.Camera} camera
 */
export function drawScene(renderer, scene, camera) {
  renderer.info.reset();
  renderer.autoClear = false;
  renderer.clear(true, true, true);
  renderer.render(scene, camera);
}

// ---- the draw gate: a frame whose picture would not change is not drawn ---------------------

/**
 * How far a drawn value may drift before the picture counts as changed: world units for
 * positions (about half a pixel of the 560 x 520 stage at the pets' camera distance), and the
 * same step for rotations, scales, colours and shader amounts, all of which move a pixel or less
 * per step of it.
 */
export const DRAW_EPSILON = 0.002;

/**
 * Decides, frame by frame, whether a scene needs drawing: it reads what the picture is made of
 * (every shown object's world matrix; each mesh's geometry, material, colour, opacity, shader
 * amounts, textures and instances; the camera; the canvas size) into a reused buffer and compares
 * it with what the last drawn frame showed. Idle motion below `eps` is not drawn until it adds up
 * to a visible step, so a breathing pet is sampled as seldom as its motion allows and a still one
 * not at all. Nothing is allocated per frame once the buffer has grown to the scene.
 * @param {{eps?: number}} [o]
 */
export function createDrawGate({ eps = DRAW_EPSILON } = {}) {
  let cur = new Float64Array(512);
  let last = new Float64Array(512);
  let n = 0;
  let lastN = -1;
  /** @param {number} v */
  const put = (v) => {
    if (n === cur.length) {
      const grown = new Float64Array(cur.length * 2);
      grown.set(cur);
      cur = grown;
    }
    cur[n++] = v;
  };
  /** @param {THREE.Matrix4 | THREE.Matrix3} m */
  const putMatrix = (m) => { for (let i = 0; i < m.elements.length; i++) put(m.elements[i]); };
  /** @param {any} v */
  const putValue = (v) => {
    if (typeof v === 'number') put(v);
    else if (typeof v === 'boolean') put(v ? 1 : 0);
    else if (!v || typeof v !== 'object') put(0);
    else if (v.isTexture) { put(v.id); put(v.version); }
    else if (v.isColor) { put(v.r); put(v.g); put(v.b); }
    else if (v.isMatrix4 || v.isMatrix3) putMatrix(v);
    else if (v.isVector2) { put(v.x); put(v.y); }
    else if (v.isVector3) { put(v.x); put(v.y); put(v.z); }
    else if (v.isVector4 || v.isQuaternion) { put(v.x); put(v.y); put(v.z); put(v.w); }
    else if (Array.isArray(v)) { put(v.length); for (let i = 0; i < v.length; i++) putValue(v[i]); }
    else put(0);
  };
  /** @param {any} m a material */
  const putMaterial = (m) => {
    put(m.id); put(m.version); put(m.visible ? 1 : 0); put(m.opacity);
    if (m.color) putValue(m.color);
    if (m.emissive) putValue(m.emissive);
    if (m.map) putValue(m.map);
    const u = m.uniforms;
    if (u) for (const key in u) putValue(u[key].value);
  };
  /** @param {any} o an object of the scene */
  const putObject = (o) => {
    put(o.visible ? 1 : 0);
    if (!o.visible) return;
    putMatrix(o.matrixWorld);
    const g = o.geometry;
    if (g) {
      put(g.id);
      const attrs = g.attributes;
      for (const key in attrs) put(attrs[key].version);
      if (g.index) put(g.index.version);
      put(g.drawRange.start); put(g.drawRange.count);
    }
    const mat = o.material;
    if (Array.isArray(mat)) for (let i = 0; i < mat.length; i++) putMaterial(mat[i]);
    else if (mat) putMaterial(mat);
    if (o.isInstancedMesh) { put(o.count); put(o.instanceMatrix.version); put(o.instanceColor?.version ?? -1); }
    const morph = o.morphTargetInfluences;
    if (morph) for (let i = 0; i < morph.length; i++) put(morph[i]);
    const kids = o.children;
    for (let i = 0; i < kids.length; i++) putObject(kids[i]);
  };
  return {
    /**
     * Whether the frame must be drawn: the first one, a forced one, or one whose picture moved
     * since the last drawn frame. Answering yes takes this frame as the last drawn one.
     * @param {THREE.Scene} scene @param {THREE.Camera} camera @param {any} renderer @param {boolean} [force]
     */
    shouldDraw(scene, camera, renderer, force = false) {
      scene.updateMatrixWorld();
      camera.updateMatrixWorld();
      n = 0;
      putMatrix(camera.matrixWorld);
      putMatrix(camera.projectionMatrix);
      put(renderer.getPixelRatio?.() ?? 1);
      put(renderer.domElement?.width ?? 0);
      put(renderer.domElement?.height ?? 0);
      putObject(scene);
      let changed = force || n !== lastN;
      for (let i = 0; !changed && i < n; i++) changed = Math.abs(cur[i] - last[i]) > eps;
      if (!changed) return false;
      const drawn = cur;
      cur = last;
      last = drawn;
      lastN = n;
      return true;
    },
    /** The next frame is drawn whatever it shows (say the drawing buffer was emptied). */
    invalidate() { lastN = -1; },
  };
}

/**
 * An engine's frame end: the desk's reveal for this frame, and one pass of the scene (`pass`, by
 * default a plain render counted afresh) when the draw gate says the picture changed.
 * @param {{scene: THREE.Scene, camera: THREE.Camera, renderer: any,
 *   reveal: {apply(show: boolean, dt: number, instant?: boolean): unknown, restore(): void},
 *   pass?: (renderer: any, scene: THREE.Scene, camera: THREE.Camera) => void}} o
 */
export function createGatedDraw({ scene, camera, renderer, reveal, pass = plainPass }) {
  const gate = createDrawGate();
  /**
   * @param {boolean} shown @param {number} dt @param {boolean} instant @param {boolean} [force]
   * @returns {boolean} whether it drew
   */
  return (shown, dt, instant, force) => {
    reveal.apply(shown, dt, instant);
    const drawn = gate.shouldDraw(scene, camera, renderer, force);
    if (drawn) pass(renderer, scene, camera);
    reveal.restore();
    return drawn;
  };
}

/** @param {any} renderer @param {THREE.Scene} scene @param {THREE.Camera} camera */
function plainPass(renderer, scene, camera) {
  renderer.info.reset();
  renderer.render(scene, camera);
}

/**
 * What the renderer holds on the GPU: geometries, textures and compiled programs. A long run
 * reads these to see that nothing made per key, frame or skin is left behind.
 * @param {any} renderer
 */
export const rendererHeld = (renderer) => ({
  geometries: renderer.info.memory.geometries, textures: renderer.info.memory.textures, programs: renderer.info.programs?.length ?? 0,
});

/** Draw counts of the last frame and memory held, as the pet page's stats show them. @param {any} renderer @param {string} tier */
export const rendererStats = (renderer, tier) => ({
  calls: renderer.info.render.calls, triangles: renderer.info.render.triangles, ...rendererHeld(renderer),
  dpr: renderer.getPixelRatio(), tier,
});

/**
 * A world point in the canvas's CSS pixels. @param {{clientWidth: number, clientHeight: number}} canvas @param {THREE.Camera} camera
 * @returns {(world: THREE.Vector3) => {x: number, y: number}}
 */
export function canvasPointOf(canvas, camera) {
  return (world) => {
    const p = world.clone().project(camera);
    const w = canvas.clientWidth || 1, h = canvas.clientHeight || 1;
    return { x: (p.x + 1) / 2 * w, y: (1 - p.y) / 2 * h };
  };
}

/**
 * The ray under a canvas point; world matrices are brought up to date first, since a hit test
 * may come between frames.
 * @param {{clientWidth: number, clientHeight: number}} canvas @param {THREE.Scene} scene @param {THREE.Camera} camera
 * @returns {(x: number, y: number) => THREE.Raycaster}
 */
export function canvasRay(canvas, scene, camera) {
  const ray = new THREE.Raycaster();
  return (x, y) => {
    const w = canvas.clientWidth || 1, h = canvas.clientHeight || 1;
    scene.updateMatrixWorld(true);
    ray.setFromCamera(new THREE.Vector2(x / w * 2 - 1, 1 - y / h * 2), camera);
    return ray;
  };
}

/**
 * The first part in `order` the ray meets; the head answers with the side of `x` from the
 * head's centre on the canvas.
 * @param {THREE.Raycaster} ray @param {[THREE.Object3D[], PetHit | 'head'][]} order @param {number} x
 * @param {() => number} headX @param {boolean} [recursive] @returns {PetHit | null}
 */
export function firstPartHit(ray, order, x, headX, recursive = false) {
  for (const [objects, hit] of order) {
    if (!objects.length || ray.intersectObjects(objects, recursive).length === 0) continue;
    if (hit !== 'head') return { ...hit };
    return { part: 'head', side: x < headX() ? -1 : 1 };
  }
  return null;
}

/**
 * The mouse or the keyboard under the ray, only while the keyboard shows.
 * @param {THREE.Raycaster} ray @param {{group: THREE.Object3D, caps: THREE.Object3D, boardBase: THREE.Object3D, boardDeck: THREE.Object3D}} board
 * @param {{group: THREE.Object3D}} mouse @returns {PetHit | null}
 */
export function deskHit(ray, board, mouse) {
  if (!board.group.visible) return null;
  if (ray.intersectObject(mouse.group, true).length) return { part: 'mouse', side: -1 };
  if (ray.intersectObjects([board.caps, board.boardBase, board.boardDeck], false).length) return { part: 'desk', side: 0 };
  return null;
}

/**
 * Boxes of the hit region, in the 560 x 520 stage as the camera sees it at rest (the page
 * scales the region to the window). The engine brings world matrices up to date before asking.
 * @param {THREE.Camera} camera
 */
export function stageProjector(camera) {
  const cam = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  cam.position.copy(camera.position);
  cam.quaternion.copy(camera.quaternion);
  cam.updateMatrixWorld(true);
  /** The screen box around `objs`, 3 px wider and clipped to the stage. @param {THREE.Object3D[]} objs */
  const rect = (objs) => {
    const box = new THREE.Box3();
    for (const o of objs) box.union(new THREE.Box3().setFromObject(o, true));
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let i = 0; i < 8; i++) {
      const p = new THREE.Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(cam);
      const sx = (p.x + 1) * 280, sy = (1 - p.y) * 260;
      x0 = Math.min(x0, sx); y0 = Math.min(y0, sy); x1 = Math.max(x1, sx); y1 = Math.max(y1, sy);
    }
    return [Math.max(0, x0 - 3), Math.max(0, y0 - 3), Math.min(560, x1 + 3), Math.min(520, y1 + 3)];
  };
  return {
    rect,
    /** @param {THREE.Object3D[]} objs */
    wholeRect: (objs) => rect(objs).map((n) => Math.round(n)),
    /** The ellipse in a box, its radii times `k`. @param {number[]} r @param {number} [k] */
    ellipse: (r, k = 1) => [(r[0] + r[2]) / 2, (r[1] + r[3]) / 2, (r[2] - r[0]) / 2 * k, (r[3] - r[1]) / 2 * k],
  };
}

/**
 * An engine's bookkeeping between frames: the keys it holds down and the time of the last frame.
 * `release` lets a key go on the board and in the paws; a paw that still holds others goes back
 * to the newest of them (`retap`, the engine's own). A frame begins with `start(now)`: a key held
 * longer than `holdMs` is let go (its key-up may never come, say after a focus change), so is the
 * key a desk poke pressed once its time comes, and the answer is the seconds since the last
 * frame, at most 50 ms so that a stalled page does not fling the pet.
 * @template {{side: PawSide, held: string[]}} P
 * @param {{keys: {label: string, lit: boolean}[], paws: Record<PawSide, P>, retap: (paw: P, newest: string) => void,
 *   now: number, minStep?: number, holdMs?: number}} o
 */
export function createFrameBook({ keys, paws, retap, now: created, minStep = 0, holdMs = 3500 }) {
  /** @type {Map<string, number>} */
  const held = new Map();
  /** @type {{label: string, at: number} | null} */
  let poked = null;
  let last = created;
  /** @param {string} label */
  const release = (label) => {
    held.delete(label);
    for (const k of keys) if (k.label === label) k.lit = false;
    for (const paw of Object.values(paws)) {
      if (!paw.held.includes(label)) continue;
      paw.held = paw.held.filter((l) => l !== label);
      const newest = paw.held[paw.held.length - 1];
      if (newest) retap(paw, newest);
    }
  };
  return {
    /** @param {string} label @param {number} now */
    hold: (label, now) => { held.set(label, now); },
    release,
    /** @param {string} label @param {number} at */
    releaseAt: (label, at) => { poked = { label, at }; },
    anyHeld: () => held.size > 0,
    /** @param {number} now @returns {number} seconds since the last frame */
    start(now) {
      for (const [label, at] of [...held]) if (now - at > holdMs) release(label);
      if (poked && now >= poked.at) {
        const { label } = poked;
        poked = null;
        release(label);
      }
      const dt = clamp((now - last) / 1000, minStep, 0.05);
      last = now;
      return dt;
    },
  };
}

/**
 * Releases an engine in this order: its own controllers (sprites, theme), every geometry,
 * material and texture under `trees`, then the renderer, even when a step before it throws.
 * The WebGL context is not lost: it stays with the canvas for the next engine of its kind (one
 * lost would count against the page's few until collected all the same).
 * @param {{dispose(): void}} renderer @param {THREE.Object3D[]} trees @param {{dispose(): void}[]} [parts]
 */
export function closeEngine(renderer, trees, parts = []) {
  try {
    for (const p of parts) p.dispose();
    for (const t of trees) disposeTree(t);
  } finally {
    renderer.dispose();
  }
}

/**
 * A pet's `dispose`: the first call marks `state` disposed, which stops its frame and input, and
 * closes the engine; later calls do nothing.
 * @param {{disposed: boolean}} state @param {{dispose(): void}} renderer
 * @param {THREE.Object3D[]} trees @param {{dispose(): void}[]} [parts]
 */
export function disposerOf(state, renderer, trees, parts = []) {
  return () => {
    if (state.disposed) return;
    state.disposed = true;
    closeEngine(renderer, trees, parts);
  };
}

/**
 * The members every live pet ends with alike, so each engine states only its own: the view's
 * members (tier, resize, setQuality, stats, as the engine has them), key release, whether the paw
 * is on the mouse (now from the frame state, else the clock), the animating flag, the theme and
 * the release of the engine (`disposerOf`). `own` holds the engine's own members (frame, press,
 * hit testing, points, …) and wins where it names one of these.
 * @template {Record<string, unknown>} O
 * @param {{id: string, state: {disposed: boolean, animating?: boolean, theme: PetTheme | null},
 *   view: Pick<LivePet, 'tier' | 'resize'> & Partial<Pick<LivePet, 'setQuality' | 'stats'>>,
 *   release: (label: string) => void, mousing: (s: PetFrameState, now: number) => boolean, clock: () => number,
 *   theme: {apply(raw: any): PetTheme | null}, renderer: {dispose(): void},
 *   trees: THREE.Object3D[], parts?: {dispose(): void}[]}} o
 * @param {O & Omit<LivePet, 'id' | 'tier' | 'resize' | 'release' | 'isMousing' | 'isAnimating' | 'dispose'> & Partial<LivePet>} own
 * @returns {LivePet & O}
 */
export function livePetOf({ id, state, view, release, mousing, clock, theme, renderer, trees, parts = [] }, own) {
  return {
    id,
    ...view,
    release,
    isMousing: (s) => mousing(s, s.now ?? clock()),
    isAnimating: () => Boolean(state.animating),
    setTheme(t) { state.theme = theme.apply(t); },
    getTheme: () => state.theme,
    dispose: disposerOf(state, renderer, trees, parts),
    ...own,
  };
}

/**
 * Draw counts in the form the figure and the capybara engines report them.
 * @param {string} id @param {any} renderer @param {string} tier
 */
export const engineStats = (id, renderer, tier) => ({
  id, tier, dpr: renderer.getPixelRatio(), drawCalls: renderer.info.render.calls,
  triangles: renderer.info.render.triangles, ...rendererHeld(renderer),
});
