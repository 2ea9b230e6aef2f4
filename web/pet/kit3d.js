// @ts-check
// The three.js half of the theme kit: the pieces several engines build the same way (renderer
// and tier, the engine shell of set-up, view, hit testing, held keys and release, stencil
// outlines, the desk with its keyboard and designer mouse, the keyboard reveal, themes and head
// accessories, sleep and mood sprites, the edge-peek pose, plush arms). Every builder runs in
// node: nothing here touches a GPU until the engine renders.
import * as THREE from 'three';
import { normalizeTheme, resolveHeadwearState, syncWebGLViewSize } from './theme-kit.js';
import {
  approach, between, buildKeyLayout, chooseTier, clamp, damp, legendOf, MOD_LABELS, smooth, SOFTWARE_GPU, spring,
} from './family.js';

/** @typedef {import('../types.js').PetTheme} PetTheme */
/** @typedef {import('../types.js').PetFrameState} PetFrameState */
/** @typedef {import('../types.js').HeadwearState} HeadwearState */
/** @typedef {import('./family.js').KeyCap} KeyCap */
/** @typedef {import('./family.js').RandomSource} RandomSource */
/** @typedef {import('../types.js').PetHit} PetHit */
/** @typedef {import('../types.js').PawSide} PawSide */
/** @typedef {(w: number, h: number) => (HTMLCanvasElement | OffscreenCanvas | null)} CanvasMaker */

/** A 2D canvas where the environment has one; null in node, where textures are left out. @type {CanvasMaker} */
export function makeCanvas2D(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  if (typeof document !== 'undefined') {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  }
  return null;
}

/** @param {HTMLCanvasElement | OffscreenCanvas | null} canvas */
function context2d(canvas) {
  const ctx = canvas ? /** @type {CanvasRenderingContext2D | null} */ (canvas.getContext('2d')) : null;
  return ctx;
}

/** @param {number | string} c */
const col = (c) => new THREE.Color(c);

// ---- stencil outlines ----------------------------------------------------------------------

/**
 * Normals averaged over vertices at the same place (rounded to 1/500), so seams do not split
 * an outline shell. @param {THREE.BufferGeometry} geo @returns {Float32Array}
 */
export function smoothNormals(geo) {
  if (!geo.getAttribute('normal')) geo.computeVertexNormals();
  const pos = geo.getAttribute('position');
  const nor = geo.getAttribute('normal');
  /** @type {Map<string, number[]>} */
  const sums = new Map();
  const keyAt = (/** @type {number} */ i) => `${Math.round(pos.getX(i) * 500)},${Math.round(pos.getY(i) * 500)},${Math.round(pos.getZ(i) * 500)}`;
  for (let i = 0; i < pos.count; i++) {
    const k = keyAt(i);
    const s = sums.get(k) ?? [0, 0, 0];
    s[0] += nor.getX(i); s[1] += nor.getY(i); s[2] += nor.getZ(i);
    sums.set(k, s);
  }
  const out = new Float32Array(pos.count * 3);
  for (let i = 0; i < pos.count; i++) {
    const [x, y, z] = /** @type {number[]} */ (sums.get(keyAt(i)));
    const l = Math.hypot(x, y, z) || 1;
    out.set([x / l, y / l, z / l], i * 3);
  }
  return out;
}

/**
 * The shell of an outline: the geometry moved out along smoothed normals.
 * @param {THREE.BufferGeometry} geo @param {number} thickness
 */
export function outlineGeometry(geo, thickness) {
  const shell = geo.clone();
  const n = smoothNormals(geo);
  const pos = shell.getAttribute('position');
  for (let i = 0; i < pos.count; i++) {
    pos.setXYZ(i, pos.getX(i) + n[i * 3] * thickness, pos.getY(i) + n[i * 3 + 1] * thickness, pos.getZ(i) + n[i * 3 + 2] * thickness);
  }
  shell.computeBoundingSphere();
  return shell;
}

/** Fill writes `ref` where it passes depth; stencil functions only. @param {THREE.Material} m @param {number} ref */
export function stencilWrite(m, ref) {
  m.stencilWrite = true;
  m.stencilRef = ref;
  m.stencilFunc = THREE.AlwaysStencilFunc;
  m.stencilZPass = THREE.ReplaceStencilOp;
}

/** Outline draws only where the stencil holds something else than `ref`. @param {THREE.Material} m @param {number} ref */
export function stencilTest(m, ref) {
  m.stencilWrite = true;
  m.stencilRef = ref;
  m.stencilFunc = THREE.NotEqualStencilFunc;
  m.stencilFail = THREE.KeepStencilOp;
  m.stencilZFail = THREE.KeepStencilOp;
  m.stencilZPass = THREE.KeepStencilOp;
}

/** A flat back-face outline material. @param {number | string} color */
export function outlineMaterial(color) {
  return new THREE.MeshBasicMaterial({ color, side: THREE.BackSide, depthWrite: false });
}

// ---- renderer and counters -----------------------------------------------------------------

/**
 * The renderer of an engine; `null` when the canvas gives no WebGL context. An engine without
 * stencil outlines asks for no stencil buffer.
 * @param {HTMLCanvasElement} canvas @param {'low' | 'high'} tier @param {string} warning @param {boolean} [stencil]
 */
export function createEngineRenderer(canvas, tier, warning, stencil = true) {
  try {
    const renderer = new THREE.WebGLRenderer({
      canvas, alpha: true, antialias: tier !== 'low', stencil, preserveDrawingBuffer: true,
      powerPreference: tier === 'low' ? 'low-power' : 'default',
    });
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
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} seams @param {{warning: string, stencil?: boolean}} o
 */
export function openEngine(canvas, seams, { warning, stencil = true }) {
  const env = seams.env ?? browserEnv();
  const chosen = chooseTier(env);
  /** @type {'low' | 'high'} */
  let tier = chosen.tier;
  const renderer = seams.renderer ?? createEngineRenderer(canvas, tier, warning, stencil);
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
 * @param {import('./theme-kit.js').SizedRenderer} renderer @param {HTMLCanvasElement} canvas
 * @param {THREE.PerspectiveCamera} camera @param {number} maxDpr @param {EngineEnv | undefined} env
 */
export function fitView(renderer, canvas, camera, maxDpr, env) {
  return syncWebGLViewSize(renderer, canvas, camera, maxDpr,
    { ...globalThis, devicePixelRatio: env?.devicePixelRatio ?? globalThis.devicePixelRatio });
}

/**
 * Whether a desk pet has its paw on the mouse: the user holds a button, moved the mouse in the
 * last 1.6 s or a poke sent the paw there, while the pet sits awake at a shown desk and is
 * neither held nor petted.
 * @param {import('../types.js').PetFrameState} s @param {number} now @param {number} pokeUntil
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

/** Draw counts of the last frame and memory held, as the pet page's stats show them. @param {any} renderer @param {string} tier */
export const rendererStats = (renderer, tier) => ({
  calls: renderer.info.render.calls, triangles: renderer.info.render.triangles, geometries: renderer.info.memory.geometries,
  textures: renderer.info.memory.textures, dpr: renderer.getPixelRatio(), tier,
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
 * material and texture under `trees`, then the renderer and its WebGL context. The context is
 * given back even when a step before it throws: WebKit allows a page only a few.
 * @param {{dispose(): void, forceContextLoss?: () => void}} renderer @param {THREE.Object3D[]} trees
 * @param {{dispose(): void}[]} [parts]
 */
export function closeEngine(renderer, trees, parts = []) {
  try {
    for (const p of parts) p.dispose();
    for (const t of trees) disposeTree(t);
  } finally {
    try {
      renderer.dispose();
    } finally {
      renderer.forceContextLoss?.();
    }
  }
}

/**
 * A pet's `dispose`: the first call marks `state` disposed, which stops its frame and input, and
 * closes the engine; later calls do nothing.
 * @param {{disposed: boolean}} state @param {{dispose(): void, forceContextLoss?: () => void}} renderer
 * @param {THREE.Object3D[]} trees @param {{dispose(): void}[]} [parts]
 */
export function disposerOf(state, renderer, trees, parts = []) {
  return () => {
    if (state.disposed) return;
    state.disposed = true;
    closeEngine(renderer, trees, parts);
  };
}

// ---- keyboard ------------------------------------------------------------------------------

/** A rounded slab standing on its base. @param {number} w @param {number} d @param {number} r @param {number} h @param {number} [curve] */
export function roundedSlab(w, d, r, h, curve = 4) {
  const shape = new THREE.Shape();
  const x = -w / 2, y = -d / 2;
  const rr = Math.min(r, w / 2, d / 2);
  shape.moveTo(x + rr, y);
  shape.lineTo(x + w - rr, y);
  shape.quadraticCurveTo(x + w, y, x + w, y + rr);
  shape.lineTo(x + w, y + d - rr);
  shape.quadraticCurveTo(x + w, y + d, x + w - rr, y + d);
  shape.lineTo(x + rr, y + d);
  shape.quadraticCurveTo(x, y + d, x, y + d - rr);
  shape.lineTo(x, y + rr);
  shape.quadraticCurveTo(x, y, x + rr, y);
  const geo = new THREE.ExtrudeGeometry(shape, { depth: h, bevelEnabled: false, curveSegments: curve });
  geo.rotateX(-Math.PI / 2);
  return geo;
}

/**
 * @typedef {{plain: number, mod: number, ret: number, accent: number, space: number, pressed: number,
 *   ink: string, accentInk: string, board: number, deck: number, upper: boolean,
 *   emblem?: (ctx: CanvasRenderingContext2D) => void}} KeyboardPalette
 */

/**
 * One flat quad a key at height `top`, mapped to the key's cell of a legend atlas of 8 x 8 cells.
 * @param {KeyCap[]} keys @param {(k: KeyCap) => number} halfWidth @param {number} halfDepth @param {number} top
 */
export function legendQuads(keys, halfWidth, halfDepth, top) {
  const inset = 1.5 / 1024;
  /** @type {number[]} */
  const verts = [], uvs = [], idx = [];
  for (const k of keys) {
    const w = halfWidth(k), d = halfDepth;
    const u0 = (k.index % 8) / 8 + inset, u1 = (k.index % 8 + 1) / 8 - inset;
    const v1 = 1 - Math.floor(k.index / 8) / 8 - inset, v0 = 1 - (Math.floor(k.index / 8) + 1) / 8 + inset;
    const b = verts.length / 3;
    // Mirrored in u: the board faces the pet, the legends read from the pet's side.
    verts.push(k.x - w, top, k.z - d, k.x + w, top, k.z - d, k.x + w, top, k.z + d, k.x - w, top, k.z + d);
    uvs.push(u1, v0, u0, v0, u0, v1, u1, v1);
    idx.push(b, b + 2, b + 1, b, b + 3, b + 2);
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(verts, 3));
  geo.setAttribute('uv', new THREE.Float32BufferAttribute(uvs, 2));
  geo.setIndex(idx);
  return geo;
}

/**
 * The keyboard: 60 instanced caps, one static legend mesh, base and deck slabs.
 * @param {{keys: KeyCap[], unit: number, z0: number, deskDx: number, palette: KeyboardPalette, makeCanvas: CanvasMaker}} o
 */
export function buildKeyboard({ keys, unit, z0, deskDx, palette, makeCanvas }) {
  const group = new THREE.Group();
  group.name = 'keyboard';
  const capGeo = roundedSlab(unit - 0.028, unit - 0.028, 0.04, 0.09, 3);
  const capMat = new THREE.MeshLambertMaterial({ color: 0xffffff });
  const caps = new THREE.InstancedMesh(capGeo, capMat, keys.length);
  caps.name = 'caps';
  const modSet = new Set(['tab', 'caps', 'shift', 'ctrl', 'alt', 'cmd', 'del']);
  /** @param {KeyCap} k */
  const baseOf = (k) => k.label === 'ret' ? palette.ret : k.label === 'esc' || k.label === '`' ? palette.accent
    : k.label === 'space' ? palette.space : modSet.has(k.label) ? palette.mod : palette.plain;
  const base = keys.map((k) => col(baseOf(k)));
  const pressed = col(palette.pressed);
  const m = new THREE.Matrix4();
  /** @param {KeyCap} k */
  const writeCap = (k) => {
    m.makeScale(k.w * unit / unit, 1, 1).setPosition(k.x, k.lit ? -0.012 : 0.02, k.z);
    if (k.w !== 1) m.makeScale((k.w * unit - 0.028) / (unit - 0.028), 1, 1).setPosition(k.x, k.lit ? -0.012 : 0.02, k.z);
    caps.setMatrixAt(k.index, m);
    caps.setColorAt(k.index, k.lit ? pressed : base[k.index]);
  };
  keys.forEach(writeCap);
  group.add(caps);

  // Legends: one texture of 8 x 8 cells, one static mesh of quads.
  const canvas = makeCanvas(1024, 1024);
  const ctx = context2d(canvas);
  if (ctx) {
    ctx.clearRect(0, 0, 1024, 1024);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    keys.forEach((k, i) => {
      const cx = (i % 8) * 128, cy = Math.floor(i / 8) * 128;
      ctx.save();
      ctx.translate(cx, cy);
      if (k.label === 'space' && palette.emblem) {
        ctx.translate(64, 68);
        palette.emblem(ctx);
      } else {
        const text = legendOf(k.label, palette.upper);
        ctx.fillStyle = k.label === 'esc' || k.label === '`' || k.label === 'ret' ? palette.accentInk : palette.ink;
        ctx.font = [...text].length > 1 ? '600 36px sans-serif' : '700 64px sans-serif';
        ctx.fillText(text, 64, 72);
      }
      ctx.restore();
    });
  }
  const legendGeo = legendQuads(keys, (k) => 0.72 * Math.min(k.w * unit - 0.036, unit - 0.036) / 2,
    0.72 * (unit - 0.036) / 2, 0.114);
  const legendTex = canvas ? new THREE.CanvasTexture(/** @type {any} */ (canvas)) : null;
  if (legendTex) {
    legendTex.colorSpace = THREE.SRGBColorSpace;
    legendTex.generateMipmaps = false;
    legendTex.minFilter = THREE.LinearFilter;
  }
  const legends = new THREE.Mesh(legendGeo, new THREE.MeshBasicMaterial({ map: legendTex, transparent: true, depthWrite: false, visible: Boolean(legendTex) }));
  legends.name = 'legends';
  group.add(legends);

  const bw = 15.2 * unit + 0.24, bd = 5 * unit + 0.24;
  const boardBase = new THREE.Mesh(roundedSlab(bw, bd, 0.14, 0.07), new THREE.MeshLambertMaterial({ color: palette.board }));
  boardBase.position.set(deskDx, 0, z0 + 2.5 * unit);
  const boardDeck = new THREE.Mesh(roundedSlab(bw - 0.14, bd - 0.14, 0.09, 0.015), new THREE.MeshLambertMaterial({ color: palette.deck }));
  boardDeck.position.set(deskDx, 0.062, z0 + 2.5 * unit);
  group.add(boardBase, boardDeck);
  return {
    group, caps, legends, boardBase, boardDeck, base, pressed, width: bw, writeCap,
    /** Rewrites a cap only when its drawn state changes. @param {(k: KeyCap) => boolean} litNow */
    syncCaps(litNow) {
      let dirty = false;
      for (const k of keys) {
        const lit = litNow(k);
        if (lit === k.prevLit) continue;
        k.prevLit = lit;
        const held = k.lit;
        k.lit = lit;
        writeCap(k);
        k.lit = held;
        dirty = true;
      }
      if (dirty) {
        caps.instanceMatrix.needsUpdate = true;
        if (caps.instanceColor) caps.instanceColor.needsUpdate = true;
      }
    },
  };
}

// ---- the desk ----------------------------------------------------------------------------

/**
 * The family's desk in `scene`: the keyboard, the designer mouse to its left, the reveal that
 * hides both, and the desk's share of a theme controller's options.
 * @param {THREE.Scene} scene
 * @param {{unit: number, z0: number, deskDx: number, makeCanvas: CanvasMaker, isLow: boolean, palette: KeyboardPalette,
 *   mouse: Omit<Parameters<typeof createDesignerMouse3D>[0], 'at' | 'isLow'>}} o
 */
export function buildDesk(scene, { unit, z0, deskDx, makeCanvas, isLow, palette, mouse: looks }) {
  const keys = buildKeyLayout({ unit, z0, deskDx });
  const board = buildKeyboard({ keys, unit, z0, deskDx, makeCanvas, palette });
  scene.add(board.group);
  const mouseAt = new THREE.Vector3(deskDx - board.width / 2 - 0.35, 0, z0 + 1.5 * unit);
  const mouse = createDesignerMouse3D({ at: mouseAt, isLow, ...looks });
  scene.add(mouse.group);
  const reveal = createKeyboardReveal(board.group, mouse.group);
  const themed = {
    boardBase: board.boardBase, boardDeck: board.boardDeck, wheel: mouse.wheel, keyList: keys, capMesh: board.caps,
    hitColor: board.pressed, baseColors: board.base, modLabels: MOD_LABELS,
  };
  return { keys, board, mouseAt, mouse, reveal, themed };
}

// ---- designer mouse ------------------------------------------------------------------------

/**
 * The shared wireless mouse: dome shell, skirt, palm rest, buttons, seams, rim, wheel, emblem.
 * @param {{at: THREE.Vector3 | {x: number, y: number, z: number}, scale?: number, isLow?: boolean,
 *   rim: number | string, skirt: number | string, palm: number | string, button: number | string,
 *   seam: number | string, ao: number | string, bezel: number | string, channel: number | string,
 *   wheel: number | string, wheelRing: number | string, hit: number | string, emblem?: string}} o
 */
export function createDesignerMouse3D(o) {
  const group = new THREE.Group();
  group.name = 'mouse';
  group.position.set(o.at.x, o.at.y, o.at.z);
  group.scale.setScalar(o.scale ?? 1);
  const seg = o.isLow ? 16 : 28;
  const material = new THREE.MeshLambertMaterial({ color: o.skirt });
  const lambert = (/** @type {number | string} */ c) => new THREE.MeshLambertMaterial({ color: c });
  const ao = new THREE.Mesh(new THREE.CircleGeometry(0.2, seg), new THREE.MeshBasicMaterial({ color: o.ao, transparent: true, opacity: 0.55, depthWrite: false }));
  ao.rotation.x = -Math.PI / 2;
  ao.position.y = 0.004;
  ao.scale.set(0.8, 1.15, 1);
  const skirt = new THREE.Mesh(new THREE.CylinderGeometry(0.15, 0.16, 0.035, seg), material);
  skirt.scale.set(0.8, 1, 1.15);
  skirt.position.y = 0.018;
  const dome = new THREE.Mesh(new THREE.SphereGeometry(0.15, seg, seg / 2, 0, Math.PI * 2, 0, Math.PI / 2), lambert(o.palm));
  dome.scale.set(0.8, 0.55, 1.15);
  dome.position.y = 0.034;
  const rim = new THREE.Mesh(new THREE.TorusGeometry(0.15, 0.008, 6, seg), lambert(o.rim));
  rim.rotation.x = Math.PI / 2;
  rim.scale.set(0.8, 1.15, 1);
  rim.position.y = 0.036;
  const buttonMat = new THREE.MeshLambertMaterial({ color: o.button, emissive: new THREE.Color(o.hit), emissiveIntensity: 0 });
  const buttons = [-1, 1].map((s) => {
    const b = new THREE.Mesh(new THREE.SphereGeometry(0.072, seg / 2, seg / 4, 0, Math.PI * 2, 0, Math.PI / 2), buttonMat);
    b.scale.set(0.85, 0.5, 1.1);
    b.position.set(s * 0.058, 0.06, 0.085);
    return b;
  });
  const seamMat = lambert(o.seam);
  const seam = new THREE.Mesh(new THREE.BoxGeometry(0.006, 0.01, 0.12), seamMat);
  seam.position.set(0, 0.09, 0.085);
  const bezel = new THREE.Mesh(new THREE.BoxGeometry(0.038, 0.02, 0.07), lambert(o.bezel));
  bezel.position.set(0, 0.088, 0.09);
  const channel = new THREE.Mesh(new THREE.BoxGeometry(0.028, 0.022, 0.06), lambert(o.channel));
  channel.position.set(0, 0.09, 0.09);
  const wheel = new THREE.Mesh(new THREE.CylinderGeometry(0.024, 0.024, 0.018, seg), lambert(o.wheel));
  wheel.rotation.z = Math.PI / 2;
  wheel.position.set(0, 0.1, 0.09);
  const ring = new THREE.Mesh(new THREE.TorusGeometry(0.024, 0.004, 6, seg), lambert(o.wheelRing));
  ring.rotation.y = Math.PI / 2;
  wheel.add(ring);
  const emblem = new THREE.Mesh(new THREE.CircleGeometry(0.03, seg / 2), lambert(o.seam));
  emblem.rotation.x = -Math.PI / 2 + 0.5;
  emblem.position.set(0, 0.1, -0.06);
  emblem.name = `emblem-${o.emblem ?? 'star'}`;
  group.add(ao, skirt, dome, rim, ...buttons, seam, bezel, channel, wheel, emblem);
  let tint = 0;
  return {
    group, wheel, material,
    /** @param {number} dt @param {{mousing: boolean, pressed: boolean, hitColor?: THREE.Color}} s */
    update(dt, { mousing, pressed, hitColor }) {
      tint = approach(tint, pressed && mousing ? 1 : 0, 18, dt);
      if (hitColor) buttonMat.emissive.copy(hitColor);
      buttonMat.emissiveIntensity = tint * 0.6;
      if (mousing) wheel.rotation.x += dt * (pressed ? 5.5 : 2.6);
    },
  };
}

// ---- keyboard reveal -----------------------------------------------------------------------

/**
 * Shows and hides the keyboard and the mouse with a spring, around each render only.
 * @param {THREE.Object3D} keyboard @param {THREE.Object3D} mouse
 */
export function createKeyboardReveal(keyboard, mouse) {
  let value = -1, vel = 0;
  /** @type {{o: THREE.Object3D, p: THREE.Vector3, r: THREE.Euler, s: THREE.Vector3}[]} */
  let saved = [];
  /** @param {THREE.Object3D} o @param {number} v @param {number} sink @param {number} tilt */
  const grow = (o, v, sink, tilt) => {
    saved.push({ o, p: o.position.clone(), r: o.rotation.clone(), s: o.scale.clone() });
    const h = 1 - clamp(v, 0, 1.2);
    o.scale.multiplyScalar(0.02 + 0.98 * Math.max(0, v));
    o.position.y -= sink * h;
    o.rotation.x += tilt * h;
  };
  return {
    get value() { return value; },
    /** @param {boolean} show @param {number} dt @param {boolean} [instant] @returns {boolean} whether anything shows */
    apply(show, dt, instant = false) {
      const goal = show ? 1 : 0;
      if (value < 0 || instant) { value = goal; vel = 0; } else {
        const h = Math.min(dt, 0.032);
        const [k, c] = show ? [210, 18.2] : [165, 26.2];
        vel += (k * (goal - value) - c * vel) * h;
        value += vel * h;
        if (!show) value = Math.max(0, value);
      }
      saved = [];
      if (value <= 0.004) {
        keyboard.visible = false;
        mouse.visible = false;
        return false;
      }
      keyboard.visible = true;
      mouse.visible = true;
      if (Math.abs(value - 1) > 0.001 || Math.abs(vel) > 0.01) {
        grow(keyboard, value, 0.68, 0.34);
        grow(mouse, clamp((value - 0.14) / 0.86, 0, 1.2), 0.60, 0.28);
      }
      return true;
    },
    restore() {
      for (const { o, p, r, s } of saved) { o.position.copy(p); o.rotation.copy(r); o.scale.copy(s); }
      saved = [];
    },
  };
}

// ---- themes and head accessories -----------------------------------------------------------

/**
 * @typedef {{rx: number, topY: number, eyeY: number, frontZ: number, scale: number,
 *   byType?: Record<string, Record<string, number>>}} AccessoryAnchor
 */

/** @param {string} kind @param {THREE.Color} color @param {AccessoryAnchor} anchor */
function buildAccessory(kind, color, anchor) {
  const a = /** @type {Record<string, number | undefined> & AccessoryAnchor} */ (/** @type {unknown} */ ({ ...anchor, ...(anchor.byType?.[kind] ?? {}) }));
  const g = new THREE.Group();
  g.name = `accessory-${kind}`;
  const mat = new THREE.MeshLambertMaterial({ color });
  const dark = new THREE.MeshLambertMaterial({ color: color.clone().multiplyScalar(0.6) });
  const s = a.scale;
  if (kind === 'headphones') {
    const band = new THREE.Mesh(new THREE.TorusGeometry(a.bandRx ?? a.rx, 0.035 * s, 8, 32, Math.PI), mat);
    band.position.y = a.topY - (a.bandRx ?? a.rx);
    g.add(band);
    for (const side of [-1, 1]) {
      const cup = new THREE.Mesh(new THREE.CylinderGeometry(0.13 * s, 0.13 * s, 0.08 * s, 20), dark);
      cup.rotation.z = Math.PI / 2;
      cup.position.set(side * (a.cupRx ?? a.rx), a.topY - (a.bandRx ?? a.rx) + (a.cupY ?? 0), 0);
      g.add(cup);
    }
  } else if (kind === 'visor') {
    const brim = new THREE.Mesh(new THREE.CylinderGeometry(a.rx * 0.9, a.rx * 0.9, 0.03, 24, 1, false, -Math.PI / 2, Math.PI), mat);
    brim.position.set(0, a.eyeY + 0.18, a.frontZ - a.rx * 0.6);
    g.add(brim);
  } else if (kind === 'halo') {
    const halo = new THREE.Mesh(new THREE.TorusGeometry(0.2 * s, 0.025 * s, 8, 32), new THREE.MeshBasicMaterial({ color }));
    halo.rotation.x = Math.PI / 2;
    halo.position.y = a.topY + 0.14;
    halo.name = 'halo';
    g.add(halo);
  } else if (kind === 'crown') {
    const crown = new THREE.Group();
    crown.name = 'crown';
    const ring = new THREE.Mesh(new THREE.CylinderGeometry(0.16 * s, 0.17 * s, 0.08 * s, 20, 1, true), mat);
    crown.add(ring);
    for (let i = 0; i < 5; i++) {
      const spike = new THREE.Mesh(new THREE.ConeGeometry(0.035 * s, 0.09 * s, 8), mat);
      const t = (i / 5) * Math.PI * 2;
      spike.position.set(Math.sin(t) * 0.16 * s, 0.08 * s, Math.cos(t) * 0.16 * s);
      crown.add(spike);
    }
    crown.position.set(a.offsetX ?? 0, a.topY + 0.04, a.offsetZ ?? 0);
    crown.rotation.z = a.rotZ ?? 0;
    g.add(crown);
  }
  return g;
}

/**
 * Recolours the keyboard and hangs a head accessory for any skin.
 * @param {{skinId: string, head: THREE.Object3D, boardBase: THREE.Mesh, boardDeck: THREE.Mesh, wheel: THREE.Mesh,
 *   keyList: KeyCap[], capMesh: THREE.InstancedMesh, hitColor: THREE.Color, modLabels: readonly string[],
 *   accentLabels: readonly string[], anchor: AccessoryAnchor, baseColors?: THREE.Color[],
 *   onAccessoryChange?: (state: HeadwearState) => void}} o
 */
export function createThemeController(o) {
  const matOf = (/** @type {THREE.Mesh} */ m) => /** @type {THREE.MeshLambertMaterial} */ (m.material);
  const orig = {
    board: matOf(o.boardBase).color.clone(), deck: matOf(o.boardDeck).color.clone(), wheel: matOf(o.wheel).color.clone(),
    hit: o.hitColor.clone(), keys: o.baseColors ? o.baseColors.map((c) => c.clone()) : o.keyList.map(() => new THREE.Color(0xffffff)),
  };
  const bases = o.baseColors ?? orig.keys.map((c) => c.clone());
  /** @type {PetTheme | null} */
  let theme = null;
  /** @type {THREE.Group | null} */
  let accessory = null;
  const report = () => o.onAccessoryChange?.(resolveHeadwearState(o.skinId, theme?.accessory ?? 'none'));
  const removeAccessory = () => {
    if (!accessory) return;
    o.head.remove(accessory);
    disposeTree(accessory);
    accessory = null;
  };
  return {
    /** @param {unknown} raw @returns {PetTheme | null} */
    apply(raw) {
      theme = normalizeTheme(raw);
      const kb = theme?.keyboard ?? null;
      /** @param {string | null | undefined} hex @param {THREE.Color} fallback */
      const pick = (hex, fallback) => (hex ? new THREE.Color(hex) : fallback.clone());
      matOf(o.boardBase).color.copy(pick(kb?.board, orig.board));
      matOf(o.boardDeck).color.copy(pick(kb?.deck, orig.deck));
      matOf(o.wheel).color.copy(pick(kb?.accent, orig.wheel));
      o.hitColor.copy(pick(kb?.hit, orig.hit));
      o.keyList.forEach((k, i) => {
        const hex = o.accentLabels.includes(k.label) ? kb?.accent : o.modLabels.includes(k.label) ? kb?.mod : kb?.key;
        bases[i].copy(pick(hex, orig.keys[i]));
        o.capMesh.setColorAt(i, k.prevLit ? o.hitColor : bases[i]);
      });
      if (o.capMesh.instanceColor) o.capMesh.instanceColor.needsUpdate = true;
      removeAccessory();
      if (theme && theme.accessory !== 'none') {
        accessory = buildAccessory(theme.accessory, new THREE.Color(theme.accessoryColor), o.anchor);
        o.head.add(accessory);
      }
      report();
      return theme;
    },
    get: () => theme,
    getHeadwearState: () => resolveHeadwearState(o.skinId, theme?.accessory ?? 'none'),
    /** @param {number} t seconds */
    update(t) {
      const halo = accessory?.getObjectByName('halo');
      if (halo) { halo.position.y = o.anchor.topY + (o.anchor.byType?.halo?.topY ?? o.anchor.topY) - o.anchor.topY + 0.14 + Math.sin(t * 2.2) * 0.015; halo.rotation.z = t * 0.8; }
      const crown = accessory?.getObjectByName('crown');
      if (crown) crown.position.y = (o.anchor.byType?.crown?.topY ?? o.anchor.topY) + 0.04 + Math.sin(t * 1.8) * 0.008;
    },
    dispose() {
      removeAccessory();
      theme = null;
      report();
    },
  };
}

// ---- sleep and mood sprites ----------------------------------------------------------------

/**
 * @typedef {{zzzStroke: string, zzzTop: string, zzzMid: string, zzzBottom: string, bubble: string,
 *   motifStroke: string, motifFills: string[]}} VfxPalette
 */

/** @param {CanvasMaker} makeCanvas @param {(ctx: CanvasRenderingContext2D) => void} paint */
function spriteTexture(makeCanvas, paint) {
  const canvas = makeCanvas(128, 128);
  const ctx = context2d(canvas);
  if (!ctx) return null;
  ctx.clearRect(0, 0, 128, 128);
  paint(ctx);
  const tex = new THREE.CanvasTexture(/** @type {any} */ (canvas));
  tex.colorSpace = THREE.SRGBColorSpace;
  return tex;
}

/**
 * Sleep "Z"s, dream bubbles and mood motifs drifting up from an anchor; an optional snore bubble.
 * @param {THREE.Object3D} scene
 * @param {{motif: string, palette: VfxPalette, scale?: number, renderOrder?: number, snoreEnabled?: boolean,
 *   snoreParent?: THREE.Object3D, snoreOffset?: THREE.Vector3, snoreScale?: number,
 *   bounds?: {x: [number, number], y: [number, number], z: [number, number]}, makeCanvas?: CanvasMaker}} o
 */
export function createIpVfxController(scene, o) {
  const group = new THREE.Group();
  group.name = 'vfx';
  const makeCanvas = o.makeCanvas ?? makeCanvas2D;
  const scale = o.scale ?? 1;
  /** @type {THREE.Sprite[]} */
  const zs = [];
  /** @type {THREE.Sprite[]} */
  const bubbles = [];
  /** @type {THREE.Sprite[]} */
  const motifs = [];
  /** @type {THREE.SpriteMaterial[]} */
  const mats = [];
  const paintZ = (/** @type {VfxPalette} */ p) => (/** @type {CanvasRenderingContext2D} */ ctx) => {
    const g = ctx.createLinearGradient(0, 20, 0, 108);
    g.addColorStop(0, p.zzzTop); g.addColorStop(0.5, p.zzzMid); g.addColorStop(1, p.zzzBottom);
    ctx.font = '900 96px sans-serif'; ctx.textAlign = 'center'; ctx.textBaseline = 'middle';
    ctx.lineWidth = 10; ctx.strokeStyle = p.zzzStroke; ctx.strokeText('Z', 64, 66);
    ctx.fillStyle = g; ctx.fillText('Z', 64, 66);
  };
  const paintBubble = (/** @type {VfxPalette} */ p) => (/** @type {CanvasRenderingContext2D} */ ctx) => {
    ctx.beginPath(); ctx.arc(64, 64, 48, 0, Math.PI * 2);
    ctx.fillStyle = p.bubble; ctx.globalAlpha = 0.55; ctx.fill(); ctx.globalAlpha = 1;
    ctx.lineWidth = 5; ctx.strokeStyle = '#ffffff'; ctx.stroke();
  };
  const paintMotif = (/** @type {VfxPalette} */ p, /** @type {number} */ i) => (/** @type {CanvasRenderingContext2D} */ ctx) => {
    ctx.translate(64, 64);
    ctx.beginPath();
    const arms = o.motif === 'frost' ? 6 : 5;
    for (let k = 0; k < arms * 2; k++) {
      const r = k % 2 ? 20 : 50;
      const a = (k / (arms * 2)) * Math.PI * 2;
      ctx.lineTo(Math.sin(a) * r, -Math.cos(a) * r);
    }
    ctx.closePath();
    ctx.fillStyle = p.motifFills[i % p.motifFills.length]; ctx.fill();
    ctx.lineWidth = 6; ctx.strokeStyle = p.motifStroke; ctx.stroke();
  };
  /** @param {THREE.Sprite[]} list @param {number} n @param {(i: number) => THREE.Texture | null} tex @param {number} size */
  const make = (list, n, tex, size) => {
    for (let i = 0; i < n; i++) {
      const m = new THREE.SpriteMaterial({ map: tex(i), transparent: true, opacity: 0, depthWrite: false, depthTest: false });
      mats.push(m);
      const s = new THREE.Sprite(m);
      s.scale.setScalar(size * scale);
      s.renderOrder = o.renderOrder ?? 6;
      s.visible = false;
      list.push(s);
      group.add(s);
    }
  };
  /** @param {VfxPalette} p */
  const build = (p) => {
    const zTex = spriteTexture(makeCanvas, paintZ(p));
    const bTex = spriteTexture(makeCanvas, paintBubble(p));
    make(zs, 3, () => zTex, 0.26);
    make(bubbles, 2, () => bTex, 0.2);
    make(motifs, 3, (i) => spriteTexture(makeCanvas, paintMotif(p, i)), 0.22);
  };
  build(o.palette);
  /** The snore bubble's material, listed with the others so a new palette or `dispose` reaches it. @param {VfxPalette} p */
  const snoreMaterial = (p) => {
    const m = new THREE.SpriteMaterial({ map: spriteTexture(makeCanvas, paintBubble(p)), transparent: true, opacity: 0 });
    mats.push(m);
    return m;
  };
  /** @type {THREE.Sprite | null} */
  let snore = null;
  if (o.snoreEnabled && o.snoreParent) {
    snore = new THREE.Sprite(snoreMaterial(o.palette));
    snore.position.copy(o.snoreOffset ?? new THREE.Vector3());
    snore.scale.setScalar((o.snoreScale ?? 0.2) * scale);
    o.snoreParent.add(snore);
  }
  scene.add(group);
  const amt = { sleep: 0, snore: 0, mood: 0 };
  const b = o.bounds ?? { x: [-Infinity, Infinity], y: [-Infinity, Infinity], z: [-Infinity, Infinity] };
  /** @param {number} v @param {number} goal @param {number} up @param {number} down @param {number} dt */
  const ease = (v, goal, up, down, dt) => approach(v, goal, goal > v ? up : down, dt);
  return {
    group,
    /**
     * @param {{anchor: THREE.Vector3, sleepAmt: number, snoreAmt: number, moodAmt: number, offsets?: [number, number],
     *   halo?: [number, number], drift?: [number, number], t: number, phase?: number, dt: number}} f
     */
    update({ anchor, sleepAmt, snoreAmt, moodAmt, offsets = [0.6, 0.4], halo = [0.8, 0.4], drift = [0.4, 0.5], t, phase = 0, dt }) {
      amt.sleep = ease(amt.sleep, sleepAmt, 4.8, 16, dt);
      amt.snore = ease(amt.snore, snoreAmt, 4.8, 16, dt);
      amt.mood = ease(amt.mood, moodAmt, 7.5, 15, dt);
      const place = (/** @type {THREE.Sprite} */ s, /** @type {number} */ i, /** @type {number} */ n, /** @type {number} */ a, /** @type {number} */ side, /** @type {number} */ speed) => {
        const u = ((t * speed + i / n) % 1 + 1) % 1;
        s.visible = a > 0.01;
        const m = /** @type {THREE.SpriteMaterial} */ (s.material);
        m.opacity = a * Math.sin(Math.PI * u);
        s.position.set(
          clamp(anchor.x + side * (offsets[0] + drift[0] * u) + Math.sin(t * 2 + i) * 0.04, b.x[0], b.x[1]),
          clamp(anchor.y + offsets[1] + drift[1] * u * 2, b.y[0], b.y[1]),
          clamp(anchor.z + 0.1, b.z[0], b.z[1]));
      };
      zs.forEach((s, i) => place(s, i, 3, amt.sleep, 1, 0.28));
      bubbles.forEach((s, i) => place(s, i, 2, amt.sleep * 0.8, -1, 0.22));
      motifs.forEach((s, i) => {
        place(s, i, 3, amt.mood, i % 2 ? 1 : -1, 0.35);
        s.position.x = clamp(anchor.x + Math.cos(t * 1.3 + i * 2.1) * halo[0], b.x[0], b.x[1]);
        s.position.y = clamp(anchor.y + halo[1] + Math.sin(t * 1.7 + i) * 0.08, b.y[0], b.y[1]);
      });
      if (snore) {
        snore.visible = amt.snore > 0.01;
        /** @type {THREE.SpriteMaterial} */ (snore.material).opacity = amt.snore;
        snore.scale.setScalar((o.snoreScale ?? 0.2) * scale * (0.8 + 0.25 * Math.sin(phase)));
      }
      const animating = Math.abs(amt.sleep - sleepAmt) > 0.015 || Math.abs(amt.snore - snoreAmt) > 0.015 ||
        Math.abs(amt.mood - moodAmt) > 0.015 || amt.mood > 0.04;
      return { animating, zzzAmt: amt.sleep, snoreAmt: amt.snore, moodAmt: amt.mood };
    },
    /** @param {VfxPalette} p */
    setPalette(p) {
      for (const s of [...zs, ...bubbles, ...motifs]) group.remove(s);
      for (const m of mats) { m.map?.dispose(); m.dispose(); }
      zs.length = bubbles.length = motifs.length = mats.length = 0;
      build(p);
      // The bubble stays on its parent; a released material left on it would come back to the
      // GPU at its next draw, in the old colours and out of reach of `dispose`.
      if (snore) snore.material = snoreMaterial(p);
    },
    dispose() {
      scene.remove(group);
      if (snore) snore.parent?.remove(snore);
      for (const m of mats) { m.map?.dispose(); m.dispose(); }
    },
  };
}

// ---- edge peek -----------------------------------------------------------------------------

/**
 * @typedef {{camera: THREE.PerspectiveCamera, petZ: number, petScale: number, basePoke: number, liftY: number,
 *   leanZ: number, turnY: number, headTurn: number, upperGripY: number, lowerGripY: number,
 *   gripInsetUpper: number, gripInsetLower: number, gripFwdZ: number, lowerFwdZ: number, waveOutX: number,
 *   waveY: number, waveZ: number, maxReach: number, shortArmGrip?: boolean, followLean?: number,
 *   random?: RandomSource}} EdgePeekOptions
 */

const PEEK_ACTS = Object.freeze([['spy_lean', 2300], ['edge_wave', 2300], ['shy_duck', 2400], ['edge_tap', 1900]]);

/** The pose of a pet clinging to the screen edge while its window is docked there. @param {EdgePeekOptions} o */
export function createEdgePeekController(o) {
  const random = o.random ?? Math.random;
  const amt = spring(0);
  const act = { kind: /** @type {string | null} */ (null), start: 0, length: 0, next: -1, last: '' };
  let lastSide = 1;
  const ndc = new THREE.Vector3();
  const dir = new THREE.Vector3();
  /** The x of the screen edge on the plane z = depth. @param {number} sideSign @param {number} depth */
  const wallXAtZ = (sideSign, depth) => {
    o.camera.updateMatrixWorld();
    ndc.set(sideSign, 0, 0.5).unproject(o.camera);
    dir.copy(ndc).sub(o.camera.position).normalize();
    const t = Math.abs(dir.z) > 1e-6 ? (depth - o.camera.position.z) / dir.z : 0;
    return o.camera.position.x + dir.x * t;
  };
  return {
    wallXAtZ,
    /**
     * @param {Partial<PetFrameState>} s @param {number} dt @param {number} now ms @param {{asleep?: boolean}} [extra]
     */
    update(s, dt, now, extra = {}) {
      const side = s.peekSide === 'left' ? -1 : s.peekSide === 'right' ? 1 : 0;
      if (side) lastSide = side;
      damp(amt, side ? 1 : 0, side ? 10.5 : 12.0, dt);
      const a = clamp(amt.x, 0, 1);
      const calm = a > 0.72 && !extra.asleep && !s.grabbed && !s.shield && !s.peekHover && !s.rhythmActive &&
        !(s.rhythmBeat && s.rhythmBeat > 0.02) && !s.ai?.waiting;
      if (!calm) { act.kind = null; act.next = -1; } else {
        if (act.next < 0) act.next = now + between(random, 3600, 6200);
        if (act.kind && now - act.start >= act.length) { act.kind = null; act.next = now + between(random, 5000, 9000); }
        if (!act.kind && now >= act.next) {
          const choices = PEEK_ACTS.filter(([k]) => k !== act.last);
          const [kind, length] = choices[Math.min(choices.length - 1, Math.floor(random() * choices.length))];
          Object.assign(act, { kind, length, start: now, last: kind });
        }
      }
      const u = act.kind ? clamp((now - act.start) / act.length, 0, 1) : 0;
      const env = act.kind ? Math.sin(Math.PI * u) : 0;
      const sideSign = lastSide;
      const wave = clamp(Math.max(s.peekHover ? 1 : 0, act.kind === 'edge_wave' ? env : 0), 0, 1);
      const duck = act.kind === 'shy_duck' ? env : 0;
      const lean = act.kind === 'spy_lean' ? env : 0;
      const tapBeat = act.kind === 'edge_tap' ? Math.max(0, Math.sin(u * Math.PI * 6)) * env : 0;
      const wallX = wallXAtZ(sideSign, o.petZ);
      const rootX = wallX - sideSign * (o.basePoke + 0.12 * lean) * o.petScale;
      const rec = {
        amt: a, sideSign, outDir: -sideSign, waveAmt: wave, tapBeat, duckAmt: duck,
        happyBoost: clamp(wave * (s.peekHover ? 1 : 0.6), 0, 1),
        rootX, rootY: o.liftY * o.petScale - 0.1 * duck, rootRotY: -sideSign * o.turnY, rootRotZ: sideSign * o.leanZ * (1 - 0.5 * duck),
        headTurn: -sideSign * o.headTurn * (1 + 0.3 * lean), headTilt: sideSign * 0.12 * (1 + lean), headNod: 0.12 * duck - 0.05 * lean,
        gazeX: -sideSign * 0.18 * (1 + lean), gazeY: -0.04 * duck, legSwing: Math.sin(now * 0.004) * (0.6 + 0.4 * tapBeat),
        /**
         * A grip point on the screen edge (wall-side paw) or a lower grip that waves (the other).
         * @param {'L' | 'R'} paw @param {THREE.Object3D} pet @param {THREE.Vector3} shoulder @param {THREE.Vector3} out @param {number} [reach]
         */
        getPawTarget(paw, pet, shoulder, out, reach = o.maxReach) {
          const wallSide = (paw === 'L' ? -1 : 1) === sideSign;
          const wx = wallXAtZ(sideSign, o.petZ);
          if (wallSide) out.set(wx - sideSign * o.gripInsetUpper, o.upperGripY * o.petScale, o.petZ + o.gripFwdZ);
          else {
            out.set(wx - sideSign * o.gripInsetLower, o.lowerGripY * o.petScale, o.petZ + o.lowerFwdZ);
            const wv = new THREE.Vector3(wx - sideSign * o.waveOutX + Math.cos(now * 0.012) * 0.05, o.waveY + Math.sin(now * 0.012) * 0.05, o.waveZ);
            out.lerp(wv, wave);
          }
          pet.updateWorldMatrix(true, false);
          pet.worldToLocal(out);
          if (wallSide && o.shortArmGrip) {
            out.x = shoulder.x + Math.sign(out.x - shoulder.x) * Math.min(Math.abs(out.x - shoulder.x), 0.2);
            out.y = Math.min(out.y, shoulder.y - 0.25);
          }
          const d = out.distanceTo(shoulder);
          if (d > reach) out.sub(shoulder).multiplyScalar(reach / d).add(shoulder);
          return out;
        },
      };
      return rec;
    },
  };
}

// ---- plush arms ----------------------------------------------------------------------------

/**
 * Fill and outline pairs of a plush arm that switch to the covering look while a paw covers
 * the face. @param {THREE.MeshBasicMaterial} outline @param {THREE.Material} fill
 * @param {(parent: THREE.Object3D, geo: THREE.BufferGeometry, hits: THREE.Object3D[]) => {fill: THREE.Mesh, outline: THREE.Mesh}} stencilPartBuilder
 */
export function createPlushArmOutline(outline, fill, stencilPartBuilder) {
  /** @type {{fill: THREE.Mesh, outline: THREE.Mesh, order: [number, number]}[]} */
  const parts = [];
  const own = { fillRef: fill.stencilRef, outRef: outline.stencilRef };
  return {
    /** @param {THREE.Object3D} parent @param {THREE.BufferGeometry} geo @param {THREE.Object3D[]} hits */
    addPart(parent, geo, hits) {
      const p = stencilPartBuilder(parent, geo, hits);
      parts.push({ ...p, order: [p.fill.renderOrder, p.outline.renderOrder] });
      return p;
    },
    /** @param {number} cover 0..1 */
    update(cover) {
      const w = smooth(0.03, 0.35, cover);
      fill.stencilRef = w > 0 ? 5 : own.fillRef;
      outline.stencilRef = w > 0 ? 5 : own.fillRef;
      for (const p of parts) {
        p.fill.renderOrder = w > 0 ? 10 : p.order[0];
        p.outline.renderOrder = w > 0 ? 11 : p.order[1];
        p.outline.scale.setScalar(1 + 0.06 * w);
        p.outline.position.z = 0.02 * w;
      }
      return w;
    },
  };
}

/**
 * Poses a plush arm: the forearm points at the target; while covering, an upper arm shows and
 * the paw bends towards the eye.
 * @param {{camera: THREE.Camera, upper: THREE.Object3D, eye: THREE.Object3D, shoulder: THREE.Vector3, elbow: THREE.Vector3,
 *   upperArm: THREE.Object3D, forearm: THREE.Object3D, armLength: number}} o
 */
export function createPlushArmPose(o) {
  const to = new THREE.Vector3();
  const eyeW = new THREE.Vector3();
  const camL = new THREE.Vector3();
  const root = new THREE.Vector3();
  const yAxis = new THREE.Vector3(0, 1, 0);
  /** @param {THREE.Vector3} target @param {number} maxStretch @param {number} cover */
  return (target, maxStretch, cover) => {
    root.copy(o.shoulder);
    if (cover > 0.001) root.lerp(o.elbow, cover);
    to.copy(target).sub(root);
    if (cover > 0.001) {
      o.eye.getWorldPosition(eyeW);
      o.camera.getWorldPosition(camL);
      camL.sub(eyeW).normalize().multiplyScalar(0.23).add(eyeW);
      o.upper.worldToLocal(camL);
      const d = camL.sub(root).normalize();
      d.x = clamp(d.x, -0.45, 0.45); d.y = clamp(d.y, -0.45, 0.7); d.z = Math.max(d.z, 0.75);
      d.normalize();
      to.lerp(d.multiplyScalar(to.length()), cover);
      to.z += 0.45 * Math.sin(Math.PI * cover);
    }
    const len = clamp(to.length(), 0.88 * o.armLength, maxStretch * o.armLength);
    const over = Math.max(0, to.length() / o.armLength - maxStretch);
    o.forearm.position.copy(root);
    o.forearm.quaternion.setFromUnitVectors(yAxis, to.clone().normalize());
    o.forearm.scale.set(1 + (cover > 0.001 ? 0 : 0.22 * over), len / o.armLength, 1 + (cover > 0.001 ? 0 : 0.22 * over));
    o.upperArm.visible = cover > 0.001;
    if (o.upperArm.visible) {
      const sh = o.shoulder.clone().add(new THREE.Vector3(0, -0.20 * cover, 0.22 * cover));
      const seg = root.clone().sub(sh);
      o.upperArm.position.copy(sh);
      o.upperArm.quaternion.setFromUnitVectors(yAxis, seg.clone().normalize());
      o.upperArm.scale.set(1, Math.max(0.001, seg.length() / o.armLength), 1);
    }
    return len;
  };
}

