// @ts-check
// The capybara, the default skin: a plump cream-yellow capybara in orange shorts with a
// tangerine on its head, behind a small cream and orange keyboard with a dome mouse on its left.
// This module is the engine: renderer, scene, desk, input, the frame's flags and eased amounts,
// and drawing. The model is model.js, the pose built from the amounts every frame is
// pose.js, and what it does on its own is the pacing director (director.js).
//
// Exported API: createCapybaraLive(canvas, seams?) -> live pet or null (synchronous; meshes on
//   this thread when not meshed yet); createLivePet(canvas, options, seams?) -> promise, the
//   loader's entry, which meshes in workers first (high tier); meshCapybaraOffThread(tier);
//   CAPY_DESK_LAYOUT. The pose's rules, the director and the model are imported from their own
//   modules by whoever needs them.
import * as THREE from 'three';
import {
  buildKeyLayout, chooseTier, clamp, keyFor, legendOf, LOW_TIER_DPR, MOD_LABELS, OWNER_LEFT, smooth, SOFTWARE_GPU,
} from '../kit/family.js';
import { createEdgePeekController } from '../kit/poses.js';
import { createKeyboardReveal, legendQuads, roundedSlab } from '../kit/desk.js';
import { createThemeController } from '../kit/looks.js';
import { createDrawGate, disposeTree, gpuName } from '../kit/engine-shell.js';
import { makeCanvas2D } from '../kit/canvas2d.js';
import { syncWebGLViewSize } from '../../shared/theme-kit.js';
import { adoptCapybaraMeshData, hasCapybaraMeshData } from './mesh.js';
import { keepMeshes, openPageMeshStore, restoreMeshes } from './mesh-store.js';
import {
  buildCapybaraModel, buildCapybaraMouse, capybaraPalmWorld, computeCapybaraCoverCurve, computeCapybaraCoverTip,
  EYE_CENTRE, evalMouseShellUpperY, HEAD_CROWN_Y, HEAD_RX, HEAD_RY, HEAD_RZ, poseCapybaraArm, syncCapybaraLegMatrices,
  TORSO_TILT_X,
} from './model.js';
import { makeCapybaraDreamTexture, makeCapybaraZzzTexture } from './shader.js';
import { CAPY_PACING_CONFIG, createCapybaraPacingDirector } from './director.js';
import {
  CAPY_EDGE_PEEK_CONFIG, CAPY_STRIKE_MS, composeCapybaraPose, computeCapybaraMousePadTargets, computeCapybaraMousingBodyTargets,
  easeOnOff, easeTo, evalCapybaraFollowX, evalCapybaraMousing, initialCapybaraPose, resolveCapybaraPointerCoords,
  stageCapybaraActs,
} from './pose.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../../shared/types.js').PetHitRegion} PetHitRegion */
/** @typedef {import('../kit/family.js').RandomSource} RandomSource */
/** @typedef {import('../kit/family.js').KeyCap} KeyCap */
/** @typedef {import('../kit/canvas2d.js').CanvasMaker} CanvasMaker */
/** @typedef {import('./pose.js').XYZ} XYZ */

export const UNIT = 0.172, Z0 = 0.28, DESK_DX = 0.26, KEY_TOP = 0.11;
export const PET_SCALE = 0.96, PET_Z = -0.22;
export const PRESS_DELAY = CAPY_STRIKE_MS + 68;
const HOLD_TIMEOUT = 3500;
const BOARD_W = 15.2 * UNIT + 0.24, BOARD_D = 5 * UNIT + 0.24;

export const CAPY_DESK_LAYOUT = Object.freeze({
  unit: UNIT, z0: Z0, deskDx: DESK_DX, boardW: BOARD_W, boardDeckHalfW: (BOARD_W + 0.08) / 2,
  mouseAtX: DESK_DX - BOARD_W / 2 - 0.38, mouseAtZ: Z0 + 1.60 * UNIT, mouseScaleY: 1.0, mouseRxBase: 0.214, mouseRz: 0.340,
  mouseRim: 0.016, mousePadMinX: -0.072, mousePadMaxX: 0.028, mousePadMaxZ: 0.085, mousePawLocalX: 0.012, mousePawLocalZ: 0.015,
  mousePawSurfY: evalMouseShellUpperY(0.012, 0.015), palmCenterOffset: 0.082, restArmLength: 0.34 * 1.06 + 0.082,
  mouseArmMaxStretch: 1.12, mouseHoldMs: 820, petScale: PET_SCALE, petZ: PET_Z,
  deskIdleL: Object.freeze({ x: -0.684, y: 0.470, z: 0.170 }), bindShoulderL: Object.freeze({ x: -0.498, y: 0.250, z: 0.03 }),
  mouseShoulderL: Object.freeze({ x: -0.498, y: 0.250, z: 0.03 }), bindArmSeg: 0.340, handTipOffset: 0.132,
  torsoPos: Object.freeze({ x: 0, y: 0.76, z: 0.01 }), torsoTiltX: -0.04, waistPivotY: -0.06, waistPivotZ: 0.14,
  mousePelvisPitch: 0, mouseWaistBend: 0, mouseRootDrop: 0,
});

/** The region the native side uses while no lounge reshapes the pet. */
const DEFAULT_HIT = Object.freeze({ ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] });
const defaultHit = () => ({ ellipses: DEFAULT_HIT.ellipses.map((e) => [...e]), rects: DEFAULT_HIT.rects.map((r) => [...r]) });

const KEY_COLORS = Object.freeze({ key: '#fffef7', mod: '#ffb347', accent: '#ff8619', struck: '#ff6d24', ink: '#3a1c08' });
const ACCENT_LABELS = Object.freeze(['ret', '`']);

/**
 * What a test, a bench or the loader may put in place of the browser.
 * @typedef {{
 *   renderer?: any, makeCanvas?: CanvasMaker, clock?: () => number, random?: RandomSource,
 *   env?: {search?: string, cores?: number, memoryGb?: number, devicePixelRatio?: number},
 *   pacing?: Partial<import('./director.js').CapybaraPacingConfig>,
 * }} EngineSeams
 *   `pacing` shortens the director's waits, for previews and tests of the idle poses.
 */

/** @returns {NonNullable<EngineSeams['env']>} */
function browserEnv() {
  const nav = /** @type {any} */ (globalThis.navigator ?? {});
  return {
    search: globalThis.location?.search ?? '', cores: nav.hardwareConcurrency, memoryGb: nav.deviceMemory,
    devicePixelRatio: globalThis.devicePixelRatio,
  };
}

/**
 * The capybara's renderer: antialiased on the high tier (its soft outlines want it; on the low
 * tier the multisampling costs a quarter of a software-drawn frame), a stencil buffer, no
 * preserved drawing buffer; null with a warning when there is no WebGL.
 * @param {HTMLCanvasElement} canvas @param {'low' | 'high'} tier
 */
function createCapybaraRenderer(canvas, tier) {
  try {
    const renderer = new THREE.WebGLRenderer({
      canvas, alpha: true, antialias: tier !== 'low', stencil: true, preserveDrawingBuffer: false,
      powerPreference: tier === 'low' ? 'low-power' : 'default',
    });
    renderer.setClearColor(0x000000, 0);
    renderer.info.autoReset = false;
    return renderer;
  } catch (err) {
    console.warn('live3d-capybara unavailable', err);
    return null;
  }
}

/** The tier by the family's rule, the GPU's name included. @param {NonNullable<EngineSeams['env']>} env @param {any} renderer */
function tierFor(env, renderer) {
  const chosen = chooseTier(env);
  const tier = !chosen.forced && chosen.tier === 'high' && SOFTWARE_GPU.test(gpuName(renderer)) ? 'low' : chosen.tier;
  return { first: chosen.tier, tier: /** @type {'low' | 'high'} */ (tier) };
}

// ---- desk ----------------------------------------------------------------------------------

const CAP_VERT = /* glsl */ `
varying vec3 vColor;
varying float vTop;
void main() {
  vColor = vec3(1.0);
#ifdef USE_INSTANCING_COLOR
  vColor = instanceColor;
#endif
  vTop = normal.y;
  vec4 p = vec4(position, 1.0);
#ifdef USE_INSTANCING
  p = instanceMatrix * p;
#endif
  gl_Position = projectionMatrix * modelViewMatrix * p;
}`;
const CAP_FRAG = /* glsl */ `
varying vec3 vColor;
varying float vTop;
void main() {
  // The top face in the key's colour, the sides a warm step darker.
  vec3 c = vColor * mix(vec3(0.82, 0.75, 0.66), vec3(1.0), smoothstep(0.5, 0.9, vTop));
  gl_FragColor = vec4(c, 1.0);
  #include <colorspace_fragment>
}`;

/**
 * The capybara's keyboard: 60 instanced caps with a two-tone shader, one legend mesh on a
 * 1024 px atlas, the main slab and the rim slab under it. Everything sits in `stance`, a group
 * at the board's centre, so the board can stand on end for the knight lounge.
 * @param {{keys: KeyCap[], tier: 'low' | 'high', makeCanvas: CanvasMaker, maxAnisotropy: number}} o
 */
function buildCapybaraKeyboard({ keys, tier, makeCanvas, maxAnisotropy }) {
  const group = new THREE.Group();
  group.name = 'keyboard';
  const centre = new THREE.Vector3(DESK_DX, 0, Z0 + 2.5 * UNIT);
  const stance = new THREE.Group();
  stance.name = 'keyboard-stance';
  stance.rotation.order = 'YXZ';
  stance.position.copy(centre);
  group.add(stance);
  const content = new THREE.Group();
  content.position.copy(centre).negate();
  stance.add(content);

  const curve = tier === 'low' ? 3 : 5;
  const capGeo = roundedSlab(UNIT - 0.024, UNIT - 0.024, 0.04, 0.086, curve);
  const capMat = new THREE.ShaderMaterial({ vertexShader: CAP_VERT, fragmentShader: CAP_FRAG });
  const caps = new THREE.InstancedMesh(capGeo, capMat, keys.length);
  caps.name = 'caps';
  const mods = new Set(MOD_LABELS);
  const base = keys.map((k) => new THREE.Color(ACCENT_LABELS.includes(k.label) ? KEY_COLORS.accent : mods.has(k.label) ? KEY_COLORS.mod : KEY_COLORS.key));
  const struck = new THREE.Color(KEY_COLORS.struck);
  const m = new THREE.Matrix4();
  /** @param {KeyCap} k @param {boolean} lit */
  const writeCap = (k, lit) => {
    m.makeScale((k.w * UNIT - 0.024) / (UNIT - 0.024), 1, 1).setPosition(k.x, lit ? -0.015 : 0.02, k.z);
    caps.setMatrixAt(k.index, m);
    caps.setColorAt(k.index, lit ? struck : base[k.index]);
  };
  for (const k of keys) writeCap(k, false);
  content.add(caps);

  const canvas = makeCanvas(1024, 1024);
  const ctx = canvas ? /** @type {CanvasRenderingContext2D | null} */ (canvas.getContext('2d')) : null;
  if (ctx) {
    ctx.clearRect(0, 0, 1024, 1024);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.lineJoin = 'round';
    ctx.fillStyle = ctx.strokeStyle = KEY_COLORS.ink;
    ctx.lineWidth = 2.2;
    const family = '-apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif';
    keys.forEach((k, i) => {
      const text = legendOf(k.label, false);
      if (!text) return;
      ctx.font = [...text].length > 1 ? `800 40px ${family}` : `900 72px ${family}`;
      const x = (i % 8) * 128 + 64, y = Math.floor(i / 8) * 128 + 70;
      ctx.fillText(text, x, y);
      ctx.strokeText(text, x, y);
    });
  }
  const legendGeo = legendQuads(keys, (k) => Math.min(k.w * UNIT - 0.042, 0.42) / 2, (UNIT - 0.042) / 2, 0.110);
  const tex = canvas ? new THREE.CanvasTexture(/** @type {any} */ (canvas)) : null;
  if (tex) {
    tex.colorSpace = THREE.SRGBColorSpace;
    tex.generateMipmaps = true;
    tex.minFilter = THREE.LinearMipmapLinearFilter;
    tex.anisotropy = Math.min(8, maxAnisotropy);
  }
  const legends = new THREE.Mesh(legendGeo, new THREE.MeshBasicMaterial({ map: tex, transparent: true, depthWrite: false, visible: Boolean(tex) }));
  legends.name = 'legends';
  content.add(legends);

  const tint = (/** @type {string} */ hex) => {
    // A theme recolours the slabs through `material.color`: the uniform itself.
    const c = new THREE.Color(hex);
    return Object.assign(new THREE.ShaderMaterial({
      vertexShader: /* glsl */ `varying vec3 vN; void main() { vN = normalize(normalMatrix * normal); gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }`,
      fragmentShader: /* glsl */ `uniform vec3 uColor; varying vec3 vN;
        void main() { float l = 0.78 + 0.22 * smoothstep(-0.2, 0.9, normalize(vN).y); gl_FragColor = vec4(uColor * l, 1.0);
        #include <colorspace_fragment>
        }`,
      uniforms: { uColor: { value: c } },
    }), { color: c });
  };
  const boardBase = new THREE.Mesh(roundedSlab(BOARD_W, BOARD_D, 0.13, 0.072, curve), tint('#f2be52'));
  boardBase.name = 'board';
  boardBase.position.copy(centre);
  const boardDeck = new THREE.Mesh(roundedSlab(BOARD_W + 0.08, BOARD_D + 0.08, 0.15, 0.05, curve), tint('#6e3c15'));
  boardDeck.name = 'board-rim';
  boardDeck.position.copy(centre).setY(-0.022);
  content.add(boardBase, boardDeck);
  // The board's box about its centre: the knight lounge stands it on its lowest corner.
  const box = new THREE.Box3(new THREE.Vector3(-(BOARD_W + 0.08) / 2, -0.022, -(BOARD_D + 0.08) / 2),
    new THREE.Vector3((BOARD_W + 0.08) / 2, 0.11, (BOARD_D + 0.08) / 2));
  return { group, stance, centre, caps, legends, boardBase, boardDeck, base, struck, writeCap, box };
}

// ---- meshing off the main thread -----------------------------------------------------------

/**
 * Meshes the body and the hand of a tier in two workers side by side and caches the result for
 * the model; a kind already meshed is skipped. A worker that cannot start, fails or does not
 * answer within `timeoutMs` leaves its kind to the main thread. Resolves to what happened.
 * @param {'low' | 'high'} tier
 * @param {{Worker?: any, timeoutMs?: number}} [o]
 * @returns {Promise<Record<string, 'cached' | 'worker' | 'main'>>}
 */
export async function meshCapybaraOffThread(tier, o = {}) {
  const WorkerCtor = o.Worker ?? globalThis.Worker;
  /** @type {Record<string, 'cached' | 'worker' | 'main'>} */
  const how = {};
  await Promise.all(/** @type {const} */ (['body', 'hand']).map((kind) => new Promise((resolve) => {
    if (hasCapybaraMeshData(kind, tier)) { how[kind] = 'cached'; resolve(null); return; }
    how[kind] = 'main';
    if (typeof WorkerCtor !== 'function') { resolve(null); return; }
    /** @type {any} */
    let worker;
    try {
      worker = new WorkerCtor(new URL('./mesh-worker.js', import.meta.url), { type: 'module' });
    } catch {
      resolve(null);
      return;
    }
    const done = () => { clearTimeout(timer); worker.terminate?.(); resolve(null); };
    const timer = setTimeout(done, o.timeoutMs ?? 20000);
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
  let tier = createdTier;
  let maxDpr = tier === 'low' ? LOW_TIER_DPR : 2;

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

  // Sleep sprites: three Zzz and two dream bubbles in world space, drawn over the pet.
  const zTex = makeCapybaraZzzTexture(makeCanvas), dTex = makeCapybaraDreamTexture(makeCanvas);
  const fxGroup = new THREE.Group();
  fxGroup.name = 'sleep-fx';
  /** @param {THREE.Texture | null} map */
  const sprite = (map) => {
    const s = new THREE.Sprite(new THREE.SpriteMaterial({ map, transparent: true, opacity: 0, depthTest: false, depthWrite: false }));
    s.renderOrder = 8;
    s.visible = false;
    fxGroup.add(s);
    return s;
  };
  const zzz = [0, 1, 2].map(() => sprite(zTex));
  const dreams = [0, 1].map(() => sprite(dTex));
  scene.add(fxGroup);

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

  // ---- behaviour state ----
  /** @typedef {{side: number, held: string[], strikeAt: number, start: XYZ, landed: boolean, keyX: number, keyZ: number}} Paw */
  /** @type {Record<PawSide, Paw>} */
  const paws = {
    L: { side: -1, held: [], strikeAt: -1e9, start: { x: -0.684, y: 0.47, z: 0.17 }, landed: true, keyX: DESK_DX, keyZ: Z0 },
    R: { side: 1, held: [], strikeAt: -1e9, start: { x: 0.684, y: 0.47, z: 0.17 }, landed: true, keyX: DESK_DX, keyZ: Z0 },
  };
  /** @type {Map<string, number>} */
  const held = new Map();
  const S = {
    last: created, lastSpace: /** @type {PawSide} */ ('L'), mouseInUse: false,
    lastStrikeAt: -1e9, lastStrikeSide: 1, lastKeyX: DESK_DX, lastLandAt: -1e9,
    cheekyUntil: -1e9, cheerUntil: -1e9, celebrateUntil: -1e9, celebrateSeen: 0, jumpAt: -1e9, secondHopAt: Infinity,
    waveStart: -1, tapImpulse: 0,
    amt: { typing: 0, mouse: 0, hover: 0, look: 0, follow: 0, pet: 0, grab: 0, shield: 0, cheer: 0, cheeky: 0, aiWait: 0, aiCelebrate: 0, rhythm: 0, wave: 0 },
    shift: { x: 0, z: 0 }, stepPhase: 0, stepEnergy: 0, dirX: 0, dirY: 0, pad: { x: 0, y: 0, z: 0, yaw: 0 }, click: 0,
    clickAt: -1e9, prevDown: false,
    /** @type {{ears: number[], tangerineUp: number, tangerineRoll: number}} */
    imp: { ears: [0, 0], tangerineUp: 0, tangerineRoll: 0 },
    pose: /** @type {ReturnType<typeof composeCapybaraPose> | ReturnType<typeof initialCapybaraPose>} */ (initialCapybaraPose()),
    settle: false, hitAt: -1e9, hitKey: '', lounging: false, stand: 0,
  };
  /** @param {number} up @param {number} roll */
  const kickTangerine = (up, roll) => { S.imp.tangerineUp += up; S.imp.tangerineRoll += roll; };

  // ---- geometry helpers ----
  const v3 = new THREE.Vector3();
  /** @param {THREE.Vector3} world @returns {{x: number, y: number}} */
  const toCanvas = (world) => {
    const p = v3.copy(world).project(camera);
    const w = Math.max(1, canvas.clientWidth || 0), h = Math.max(1, canvas.clientHeight || 0);
    return { x: (p.x + 1) / 2 * w, y: (1 - p.y) / 2 * h };
  };
  /** A key's world point at height y in upper-body coordinates, clamped to what the paw reaches. @param {number} side @param {number} x @param {number} z @param {number} y */
  const keyInUpper = (side, x, z, y) => {
    model.upper.updateWorldMatrix(true, false);
    const p = model.upper.worldToLocal(new THREE.Vector3(x, y, z));
    const ax = clamp(Math.abs(p.x), 0.28, 0.76);
    return { x: side * ax, y: clamp(p.y, 0.46, 0.96), z: clamp(p.z, 0.38, 0.58) };
  };
  /** @param {PawSide} key @param {string} label @param {number} now */
  const strike = (key, label, now) => {
    const paw = paws[key];
    const cap = keyFor(keys, label, key);
    if (!cap) return null;
    const x = cap.x + (label === 'space' ? paw.side * 0.24 : 0);
    const t0 = S.pose.paws[key].target;
    paw.start = { x: t0.x, y: t0.y, z: t0.z };
    paw.strikeAt = now;
    paw.landed = false;
    paw.keyX = x;
    paw.keyZ = cap.z;
    S.lastStrikeAt = now;
    S.lastStrikeSide = paw.side;
    S.lastKeyX = x;
    S.tapImpulse = 1;
    kickTangerine(0.09, paw.side * 0.45);
    return { cap, x };
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    director.notifyInteraction(now);
    held.set(label, now);
    /** @type {PawSide} */
    let side;
    if (label === 'space') {
      side = S.mouseInUse ? 'R' : S.lastSpace === 'L' ? 'R' : 'L';
      S.lastSpace = side;
    } else side = OWNER_LEFT.has(label) ? 'R' : 'L';
    if (S.mouseInUse) side = 'R';
    if (!keyFor(keys, label, side)) return null;
    for (const k of keys) if (k.label === label) k.lit = true;
    const paw = paws[side];
    paw.held = paw.held.filter((l) => l !== label).concat(label);
    const hit = strike(side, label, now);
    if (label === 'ret') { S.cheekyUntil = now + 950; kickTangerine(0.35, 0); }
    const point = hit ? toCanvas(new THREE.Vector3(hit.x, KEY_TOP, hit.cap.z)) : null;
    return { side, label, delay: PRESS_DELAY, point };
  }

  /** @param {string} label */
  function release(label) {
    held.delete(label);
    for (const k of keys) if (k.label === label) k.lit = false;
    const now = clock();
    for (const key of /** @type {const} */ (['L', 'R'])) {
      const paw = paws[key];
      if (!paw.held.includes(label)) continue;
      paw.held = paw.held.filter((l) => l !== label);
      const newest = paw.held[paw.held.length - 1];
      if (newest) strike(key, newest, now);
    }
  }

  /** @param {string} [part] */
  function poke(part = 'body') {
    if (!['body', 'ear', 'tail', 'head'].includes(part) || B.disposed) return;
    const now = clock();
    director.notifyInteraction(now);
    S.jumpAt = now;
    S.imp.ears[0] += 1.6; S.imp.ears[1] += 1.6;
    if (now >= S.cheerUntil) kickTangerine(0.24, (random() < 0.5 ? -1 : 1) * 1.4);
    S.cheerUntil = now + 1250;
  }

  // ---- hit testing ----
  const ray = new THREE.Raycaster();
  const bodyParts = model.hitParts.body;
  /** @param {THREE.Object3D} o */
  const shownNow = (o) => { for (let p = /** @type {THREE.Object3D | null} */ (o); p; p = p.parent) if (!p.visible) return false; return true; };
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (B.disposed || !model.root.visible) return null;
    const w = Math.max(1, canvas.clientWidth || 0), h = Math.max(1, canvas.clientHeight || 0);
    scene.updateMatrixWorld(true);
    ray.setFromCamera(new THREE.Vector2(x / w * 2 - 1, 1 - y / h * 2), camera);
    const headParts = model.hitParts.head.filter(shownNow);
    if (ray.intersectObjects(headParts, false).length) {
      const c = toCanvas(model.head.getWorldPosition(new THREE.Vector3()));
      return { part: 'head', side: x < c.x ? -1 : 1 };
    }
    if (ray.intersectObjects(bodyParts, false).length) return { part: 'body', side: 0 };
    if (board.group.visible && ray.intersectObjects([board.group, mouse.group], true).length) return { part: 'desk', side: 0 };
    return null;
  }

  // ---- the hit region while lounging ----
  const stageCam = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  /** @param {THREE.Vector3} world */
  const toStage = (world) => {
    const p = world.clone().project(stageCam);
    return { x: (p.x + 1) * 280, y: (1 - p.y) * 260 };
  };
  function loungeHit() {
    stageCam.position.copy(camera.position);
    stageCam.quaternion.copy(camera.quaternion);
    stageCam.updateMatrixWorld(true);
    model.root.updateMatrixWorld(true);
    const pts = [
      model.head.localToWorld(new THREE.Vector3()), model.head.localToWorld(new THREE.Vector3(-0.68, 0.25, 0)),
      model.head.localToWorld(new THREE.Vector3(0.68, 0.48, 0)), model.torso.localToWorld(new THREE.Vector3()),
      model.torso.localToWorld(new THREE.Vector3(-0.52, -0.58, 0)), model.torso.localToWorld(new THREE.Vector3(0.52, -0.58, 0)),
    ].map(toStage);
    const x0 = Math.min(...pts.map((p) => p.x)), x1 = Math.max(...pts.map((p) => p.x));
    const y0 = Math.min(...pts.map((p) => p.y)), y1 = Math.max(...pts.map((p) => p.y));
    const ell = [clamp((x0 + x1) / 2, 40, 520), clamp((y0 + y1) / 2, 40, 480),
      clamp((x1 - x0) / 2 + 48, 95, 250), clamp((y1 - y0) / 2 + 44, 95, 230)].map((n) => Math.round(n));
    /** @type {number[][]} */
    const rects = [[...DEFAULT_HIT.rects[0]]];
    if (S.stand > 0.25) {
      board.stance.updateMatrixWorld(true);
      const c = [];
      for (let i = 0; i < 8; i++) {
        const b = board.box;
        c.push(toStage(board.stance.localToWorld(new THREE.Vector3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z))));
      }
      rects.push([Math.max(0, Math.min(...c.map((p) => p.x)) - 10), Math.max(0, Math.min(...c.map((p) => p.y)) - 10),
        Math.min(560, Math.max(...c.map((p) => p.x)) + 10), Math.min(520, Math.max(...c.map((p) => p.y)) + 10)].map((n) => Math.round(n)));
    }
    return { ellipses: [ell], rects };
  }

  // ---- the frame ----
  const headWorld = new THREE.Vector3();
  /** The cover aims of the last frame, for the arm rig. @type {{L: XYZ, R: XYZ} | null} */
  let lastCoverTips = null;
  const tmp = new THREE.Vector3();
  const camInHead = new THREE.Vector3();
  const gate = createDrawGate();
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const t = typeof s.now === 'number' && Number.isFinite(s.now) ? s.now : clock();
    for (const [label, at] of [...held]) if (t - at > HOLD_TIMEOUT) release(label);
    const dt = clamp((t - S.last) / 1000, 0.001, 0.11);
    S.last = t;
    if ((canvas.clientWidth || 0) > 2 && (canvas.clientHeight || 0) > 2) resize();
    const A = S.amt;
    const pose0 = S.pose;

    // Flags.
    const shown = s.showKeyboard !== false;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const peeking = peekDir !== 0;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythmActive = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const mousing = shown && evalCapybaraMousing(s, t);
    const sl = clamp(s.sleep ?? 0, 0, 1);
    const sleepE = smooth(0.15, 0.85, sl);
    const asleep = sl > 0.5, awake = !asleep;
    const grabbed = Boolean(s.grabbed);
    const petting = Boolean(s.petting) && awake;
    const shielding = Boolean(s.shield) && awake && !grabbed;
    const aiWaiting = Boolean(s.ai?.waiting) && awake && !grabbed && !petting;

    // AI celebration.
    const cel = s.ai?.celebrateAt ?? 0;
    if (cel && cel !== S.celebrateSeen && !grabbed) {
      S.celebrateSeen = cel;
      const delay = sl > 0.45 ? 110 : 0;
      S.celebrateUntil = t + 1600 + delay;
      S.jumpAt = t + delay;
      S.secondHopAt = t + 620 + delay;
      if (t >= S.cheerUntil) kickTangerine(0.24, (random() < 0.5 ? -1 : 1) * 1.4);
      S.cheerUntil = Math.max(S.cheerUntil, t + 1600 + delay);
    }
    if (t >= S.secondHopAt) {
      if (!grabbed && !asleep) S.jumpAt = t;
      S.secondHopAt = Infinity;
    }
    const aiCelebrating = t < S.celebrateUntil && !grabbed && awake;
    const cheering = (aiCelebrating || t < S.cheerUntil) && !grabbed && awake;

    // Typing, hover, the edge, the follow hint.
    const typing = shown && (held.size > 0 || t - S.lastStrikeAt < CAPY_PACING_CONFIG.typingHoldMs);
    const hover = shown && t - S.lastStrikeAt < 750 && awake && !aiWaiting && !aiCelebrating && !shielding;
    const pk = peek.update(s, dt, t, { asleep });
    const cw = canvas.clientWidth || 0, ch = canvas.clientHeight || 0;
    const localOk = Boolean(s.pointer && Number.isFinite(s.pointer.x) && Number.isFinite(s.pointer.y) && cw > 2 && ch > 2);
    const screenOk = Boolean((s.screenPtr && Number.isFinite(s.screenPtr.x) && Number.isFinite(s.screenPtr.y)) ||
      (Number.isFinite(s.screenPtrX ?? NaN) && Number.isFinite(s.screenPtrY ?? NaN)));
    const followHint = sleepE < 0.85 && !(shown && t - S.lastStrikeAt < 850) && (localOk || screenOk);

    // Pacing.
    const lastMouse = shown && typeof s.lastMouse === 'number' && Number.isFinite(s.lastMouse) ? s.lastMouse : -Infinity;
    const pacing = director.step(t, {
      show: shown, typing, mousing, hover, follow: followHint, petting, grabbed, shielding, cheering, aiWaiting, aiCelebrating,
      peeking, rhythmActive, sleep: sl, lastKeyAt: S.lastStrikeAt > -1e8 ? S.lastStrikeAt : -Infinity, lastMouseAt: lastMouse,
      zenSitActive: pose0.lounge.shown.zen > 0.2, hasTangerine: B.hasTangerine,
    });
    if (pacing.earFlickSide && awake && !grabbed) S.imp.ears[pacing.earFlickSide < 0 ? 0 : 1] += 1.55;
    const wakeQuick = typing || mousing || grabbed || petting || cheering || shielding;
    const staged = stageCapybaraActs(pose0, pacing, {
      dt, sleepPose: pacing.tier === 'sleep', sleepE, wakeQuick, peek: pk.amt, grab: A.grab, cheer: A.cheer, shield: A.shield,
    });

    // Cheeky, the AI wave clock, looking at the keys.
    const actBig = (staged.act.kind === 'balance' || staged.act.kind === 'wave_hi') && staged.act.amt > 0.35;
    const cheeky = awake && !shielding && !grabbed && !cheering && (t < S.cheekyUntil || actBig || (pk.happyBoost ?? 0) > 0.35);
    let waving = false;
    if (aiWaiting) {
      if (S.waveStart < 0) S.waveStart = t;
      waving = (t - S.waveStart) % 1320 < 940;
    } else S.waveStart = -1;
    const look = shown && t - S.lastStrikeAt < 850 && awake && !aiWaiting && !aiCelebrating && !shielding && !cheeky;

    // Amounts.
    A.pet = easeOnOff(A.pet, petting ? 1 : 0, 12, 9, dt);
    A.grab = easeOnOff(A.grab, grabbed ? 1 : 0, 14, 9, dt);
    A.shield = easeOnOff(A.shield, shielding ? 1 : 0, 16, 11, dt);
    A.cheer = easeOnOff(A.cheer, cheering ? 1 : 0, 16, 11, dt);
    A.cheeky = easeOnOff(A.cheeky, cheeky ? 1 : 0, 16, 11, dt);
    A.hover = easeOnOff(A.hover, hover ? 1 : 0, 16, 11, dt);
    A.look = easeOnOff(A.look, look ? 1 : 0, 16, 11, dt);
    A.aiWait = easeOnOff(A.aiWait, aiWaiting ? 1 : 0, 14, 11, dt);
    A.aiCelebrate = easeOnOff(A.aiCelebrate, aiCelebrating ? 1 : 0, 16, 11, dt);
    A.rhythm = easeOnOff(A.rhythm, rhythmActive ? 1 : 0, 16, 10, dt);
    A.wave = easeTo(A.wave, waving ? 1 : 0, waving ? 16 : 11, dt);

    // Pointer following.
    model.head.getWorldPosition(headWorld);
    const headNdc = headWorld.clone().project(camera);
    let following = false, pdx = 0, pdy = 0, followX = 0;
    if (sleepE < 0.85 && !look) {
      const r = resolveCapybaraPointerCoords({ pointer: s.pointer, screenPtr: s.screenPtr, screenPtrX: s.screenPtrX, screenPtrY: s.screenPtrY,
        width: cw, height: ch, headNdc, peekAmt: pk.amt });
      if (r.source !== 'none') {
        following = true;
        pdx = r.pdx; pdy = r.pdy;
        followX = evalCapybaraFollowX(pdx, { asymmetric: r.source === 'local' });
      }
    }
    A.follow = easeOnOff(A.follow, following ? 1 : 0, 14, 10, dt);
    const prevDirX = S.dirX, prevDirY = S.dirY;
    S.dirX = easeTo(S.dirX, following ? followX : 0, following ? 14 : 9.5, dt);
    S.dirY = easeTo(S.dirY, following ? Math.tanh(0.55 * pdy) : 0, following ? 14 : 9.5, dt);

    // Keys.
    for (const k of keys) {
      if (k.lit === k.prevLit) continue;
      k.prevLit = k.lit;
      board.writeCap(k, k.lit);
      board.caps.instanceMatrix.needsUpdate = true;
      if (board.caps.instanceColor) board.caps.instanceColor.needsUpdate = true;
    }

    // Mouse: the click, the pad under the paw, the wheel.
    const down = Boolean(s.mouseDown);
    S.click = easeTo(S.click, down && mousing ? 1 : 0, 22, dt);
    if (down && !S.prevDown && shown && awake && !grabbed && !petting) {
      S.clickAt = t;
      kickTangerine(0.06, (S.dirX >= 0 ? 1 : -1) * 0.70);
      S.imp.ears[0] += 0.75; S.imp.ears[1] += 0.75;
    }
    S.prevDown = down;
    const padGoal = computeCapybaraMousePadTargets(S.dirX, S.dirY, S.click, mousing);
    S.pad = { x: easeTo(S.pad.x, padGoal.x, 16, dt), y: easeTo(S.pad.y, padGoal.y, 22, dt), z: easeTo(S.pad.z, padGoal.z, 16, dt), yaw: easeTo(S.pad.yaw, padGoal.yaw, 16, dt) };
    const clickBounce = t - S.clickAt >= 0 ? 0.022 * Math.exp(-(t - S.clickAt) / 90) : 0;

    // Typing pose, shift and stepping.
    const keyPawList = [paws.L, paws.R].filter((p) => p.held.length > 0 || t - p.strikeAt < 340);
    const keyPaws = shown && keyPawList.length > 0;
    const typingPose = shown && awake && !shielding && !grabbed && !cheering && (keyPaws || hover);
    const mousePose = shown && mousing && awake && !shielding && !grabbed && !cheering && !petting;
    A.typing = easeOnOff(A.typing, typingPose ? 1 : 0, 16, 10.5, dt);
    A.mouse = easeOnOff(A.mouse, mousePose ? 1 : 0, 16, 11, dt);
    S.mouseInUse = mousing;
    const meanKeyX = keyPawList.length ? keyPawList.reduce((a, p) => a + p.keyX, 0) / keyPawList.length : S.lastKeyX;
    let goalX = 0, goalZ = 0, rateX = 9.5, rateZ = 9.5;
    if (keyPaws) {
      const x = clamp(0.68 * (meanKeyX - DESK_DX), -0.84, 0.84);
      goalX = mousing ? clamp(0.55 * x, -0.34, 0.34) : x;
      goalZ = 0.08; rateX = 16; rateZ = 14;
    } else if (hover) {
      const x = clamp(0.44 * (S.lastKeyX - DESK_DX), -0.52, 0.52);
      goalX = mousing ? clamp(0.55 * x, -0.26, 0.26) : x;
      goalZ = 0.04;
    } else if ((mousing || following) && shown && !shielding && !petting && awake) {
      const m = computeCapybaraMousingBodyTargets(S.dirX, S.dirY, A.mouse, A.follow, sleepE);
      goalX = m.shiftX; goalZ = m.shiftZ; rateX = rateZ = 12;
    }
    const prevShiftX = S.shift.x;
    S.shift = { x: easeTo(S.shift.x, goalX, rateX, dt), z: easeTo(S.shift.z, goalZ, rateZ, dt) };
    const dShift = Math.abs(S.shift.x - prevShiftX);
    S.stepPhase += 14.5 * dShift * A.typing + dt * (keyPaws ? 9.5 : typingPose ? 4.2 : 0);
    S.stepEnergy = easeTo(S.stepEnergy, Math.min(1, 0.65 * dShift / Math.max(dt, 0.008) * A.typing + (keyPaws ? 0.85 : typingPose ? 0.35 : 0)), 13, dt);
    S.tapImpulse *= Math.exp(-11 * dt);

    // Paws for the composer: key points recomputed from the keys' world points.
    /** @param {Paw} p */
    const pawIn = (p) => ({
      strikeAt: p.strikeAt, start: p.start, landed: p.landed, holds: p.held.length > 0,
      keyPoint: p.strikeAt > -1e8 ? keyInUpper(p.side, p.keyX, p.keyZ, KEY_TOP + 0.04) : null,
      holdPoint: p.held.length ? keyInUpper(p.side, p.keyX, p.keyZ, KEY_TOP + 0.03) : null,
    });
    // Where each covering paw aims: in front of its eye, towards the camera (waist coordinates).
    /** @type {{L: XYZ, R: XYZ} | null} */
    let coverTips = null;
    if (A.shield > 0.001) {
      model.head.updateWorldMatrix(true, false);
      coverTips = /** @type {{L: XYZ, R: XYZ}} */ ({});
      for (const key of /** @type {const} */ (['L', 'R'])) {
        const side = key === 'L' ? -1 : 1;
        const eye = tmp.set(side * EYE_CENTRE.x, EYE_CENTRE.y, EYE_CENTRE.z);
        const d = model.head.worldToLocal(camInHead.copy(camera.position)).sub(eye).normalize();
        const tipHead = computeCapybaraCoverTip(side, d);
        const w = model.waist.worldToLocal(model.head.localToWorld(tipHead)).add(model.waist.position);
        coverTips[key] = { x: w.x, y: w.y, z: w.z };
      }
    }
    const imp = S.imp;
    const pose = composeCapybaraPose(pose0, {
      t, dt, shown, peeking, peekDir, beat, rhythmSide: (s.rhythmSide ?? 1) < 0 ? -1 : 1, sway: s.sway ?? 0, earKick: s.earKick ?? 0,
      hop: s.hop ?? 0, petSide: (s.petSide ?? 0) < 0 ? -1 : (s.petSide ?? 0) > 0 ? 1 : 0, sleep: sl, sleepE, asleep, grabbed,
      shielding, cheering, petting, cheekyOn: cheeky, typingOn: typing, mousingOn: mousing, following,
      amt: A, pk, ptr: { followX, pdx, pdy, dirX: S.dirX, dirY: S.dirY }, shift: S.shift, stepPhase: S.stepPhase,
      stepEnergy: S.stepEnergy, tapImpulse: S.tapImpulse, lastTapSide: S.lastStrikeSide, lastStrikeAt: S.lastStrikeAt, keyPaws,
      meanKeyX, click: S.click, clickBounce, jumpAt: S.jumpAt, pacing, staged, hasTangerine: B.hasTangerine,
      impulses: { ears: imp.ears, tangerineUp: imp.tangerineUp, tangerineRoll: imp.tangerineRoll },
      paws: { L: pawIn(paws.L), R: pawIn(paws.R) }, coverTips,
    });
    S.imp = { ears: [0, 0], tangerineUp: 0, tangerineRoll: 0 };
    lastCoverTips = coverTips;
    S.pose = pose;
    for (const key of pose.landed) {
      paws[key].landed = true;
      if (shown) S.lastLandAt = t;
    }

    // Keyboard stance and the landing jolt.
    const e = pose.keyboardStand;
    S.stand = e;
    if (e > 0.001) {
      board.stance.rotation.set(0, 0.72 * e, 1.32 * e);
      board.stance.scale.setScalar(1 - 0.10 * e);
      board.stance.updateMatrix();
      let minY = Infinity;
      for (let i = 0; i < 8; i++) {
        const b = board.box;
        tmp.set(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z).applyQuaternion(board.stance.quaternion).multiplyScalar(1 - 0.10 * e);
        minY = Math.min(minY, tmp.y);
      }
      board.stance.position.set(board.centre.x + (1.06 - board.centre.x) * e, (0.02 - minY) * e + 0.14 * Math.sin(Math.PI * e),
        board.centre.z + (0.08 - board.centre.z) * e);
    } else {
      board.stance.rotation.set(0, 0, 0);
      board.stance.scale.setScalar(1);
      const since = t - S.lastLandAt;
      board.stance.position.set(board.centre.x, since >= 0 ? -0.024 * Math.exp(-since / 55) : 0, board.centre.z);
    }
    mouse.group.position.set(mouseAt.x + S.pad.x, S.pad.y, mouseAt.z + S.pad.z);
    mouse.group.rotation.y = S.pad.yaw;
    mouse.material.uniforms.uClick.value = S.click;
    const spin = (3.2 * Math.hypot(S.dirX - prevDirX, S.dirY - prevDirY) + 4.5 * dt * S.click) * A.mouse;
    if (spin > 0) mouse.wheelSpin.rotation.x += spin;

    applyPose(pose, A);

    // Sleep effects and sparkles.
    const fx = pose.fx;
    model.snore.visible = fx.snore > 0.02;
    const pulse = 0.54 + 0.46 * Math.sin(pose.phase - 0.55);
    model.snore.scale.set(1.08, 0.96, 1.08).multiplyScalar((0.40 + 0.66 * pulse) * fx.snore);
    model.materials.snore.uniforms.uOpacity.value = Math.min(0.94, fx.snore * (0.72 + 0.24 * pulse));
    model.head.updateWorldMatrix(true, false);
    model.head.getWorldPosition(headWorld);
    const kl = pose.lounge.shown.knightLean;
    const anchor = new THREE.Vector3(headWorld.x + 0.46 + (-0.58) * kl, headWorld.y + 0.42 + 0.22 * kl, headWorld.z + 0.30);
    anchor.set(clamp(anchor.x, -1.50, 1.48), clamp(anchor.y, 0.75, 2.34), clamp(anchor.z, -0.20, 0.90));
    const drift = 0.62 + (-0.16 - 0.62) * kl;
    fxGroup.visible = fx.zzz > 0.02;
    zzz.forEach((z, i) => {
      const p = ((t * 0.00038 + i / 3) % 1 + 1) % 1;
      const mat = /** @type {THREE.SpriteMaterial} */ (z.material);
      mat.opacity = smooth(0, 0.18, p) * (1 - smooth(0.68, 1, p)) * fx.zzz;
      z.visible = mat.opacity >= 0.01;
      z.scale.setScalar((0.19 + 0.23 * Math.min(1, p / 0.58)) * (1 - 0.16 * smooth(0.75, 1, p)));
      z.position.set(anchor.x + 0.10 + p * drift + 0.08 * Math.sin(2 * Math.PI * p + 1.7 * i), anchor.y + 0.78 * p, anchor.z + 0.14 * p);
      mat.rotation = 0.16 * Math.sin(2 * Math.PI * p + 1.4 * i) - 0.06;
    });
    dreams.forEach((d, i) => {
      const p = ((t * 0.00046 + 0.5 * i + 0.22) % 1 + 1) % 1;
      const mat = /** @type {THREE.SpriteMaterial} */ (d.material);
      mat.opacity = smooth(0, 0.16, p) * (1 - smooth(0.66, 1, p)) * fx.zzz * 0.88;
      d.visible = mat.opacity >= 0.01;
      d.scale.setScalar(0.12 + 0.13 * p);
      d.position.set(anchor.x + (i === 0 ? 0.02 : 0.24) + 0.72 * p * drift + 0.06 * Math.cos(2 * Math.PI * p + i), anchor.y - 0.08 + 0.72 * p, anchor.z + 0.12 + 0.12 * p);
    });
    const sparkOn = A.pet > 0.01 && sl < 0.95;
    model.sparkle.visible = model.leaf.visible = sparkOn;
    if (sparkOn) {
      const p1 = 0.72 + 0.28 * Math.sin(t / 290), p2 = 0.72 + 0.28 * Math.cos(t / 330);
      model.sparkle.scale.setScalar(p1 * 0.85);
      model.leaf.scale.setScalar(p2 * 0.78);
      model.materials.sparkle.uniforms.uOpacity.value = A.pet * (0.55 + 0.42 * p1) * (1 - sl);
      model.materials.leaf.uniforms.uOpacity.value = A.pet * (0.45 + 0.42 * p2) * (1 - sl);
    }

    // The settle flag.
    const on = { typing: typingPose, mouse: mousePose, cheer: cheering, cheeky, pet: petting, grab: grabbed, shield: shielding,
      wave: waving, hover, look, follow: following };
    const amountsMoving = Object.entries(on).some(([k, v]) => Math.abs(/** @type {any} */ (A)[k] - (v ? 1 : 0)) > 0.004);
    S.settle = pose.moving || amountsMoving || (sl > 0.005 && sl < 0.995) || pacing.blinkClosed || pacing.doubleBlinkPending ||
      Math.abs(S.pad.x - padGoal.x) > 0.003 || Math.abs(S.pad.z - padGoal.z) > 0.003 || Math.abs(S.pad.yaw - padGoal.yaw) > 0.003 ||
      S.click > 0.01 || (pk.amt > 0.005 && pk.amt < 0.995) || Math.abs(S.shift.x - goalX) > 0.004 || Math.abs(S.shift.z - goalZ) > 0.004;

    // The hit region: reshaped while a lounge shows, the default otherwise.
    const lounging = pose.lounge.total > 0.05 && shown && pk.amt < 0.1;
    if (lounging) {
      if (t - S.hitAt >= 220) {
        S.hitAt = t;
        const key = [pose.root.x, pose.root.y, pose.root.roll, pose.keyboardStand].map((n) => Math.round(n * 40)).join(',');
        if (key !== S.hitKey) {
          S.hitKey = key;
          pet.hit = loungeHit();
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
    reveal.apply(shown, dt);
    const draw = gate.shouldDraw(scene, camera, renderer, s.redraw);
    if (draw) {
      renderer.info.reset();
      renderer.render(scene, camera);
    }
    reveal.restore();
    return draw;
  }

  /**
   * Writes a composed pose into the model. @param {ReturnType<typeof composeCapybaraPose>} pose
   * @param {typeof S.amt} A
   */
  function applyPose(pose, A) {
    const r = pose.root;
    model.root.position.set(r.x, r.y, r.z);
    model.root.rotation.set(0, r.yaw, r.roll);
    model.upper.scale.set(pose.upperScale.x, pose.upperScale.y, pose.upperScale.z);
    model.upper.rotation.order = 'YXZ';
    model.upper.rotation.set(pose.lean.pitch, pose.lean.yaw, pose.lean.roll);
    model.torso.rotation.order = 'YXZ';
    model.torso.rotation.set(pose.pelvis.pitch, pose.pelvis.yaw, pose.pelvis.roll);
    const q = pose.waistQuat;
    model.waist.quaternion.set(q.x, q.y, q.z, q.w);
    const bu = model.materials.body.uniforms;
    bu.uWaistRot.value.set(q.x, q.y, q.z, q.w);
    bu.uTyping.value = A.typing;
    bu.uCrease.value.set(pose.crease.L, pose.crease.R);
    model.cover.value = pose.cover;
    model.legs.forEach((leg, i) => {
      const l = pose.legs[i];
      leg.group.position.set(l.pos.x, l.pos.y, l.pos.z);
      leg.group.scale.set(l.scale.x, l.scale.y, l.scale.z);
      leg.group.rotation.set(l.pitch, l.yaw, l.roll);
      leg.material.uniforms.uKneeBend.value = l.knee;
      leg.material.uniforms.uKneeRoll.value = l.kneeRoll;
    });
    syncCapybaraLegMatrices(model);
    model.head.position.set(model.headRest.x, model.headRest.y + pose.head.offY, model.headRest.z + pose.head.offZ);
    model.head.rotation.set(pose.head.nod - TORSO_TILT_X, pose.head.turn, pose.head.tilt);
    model.ears.forEach((ear, i) => { ear.pivot.rotation.z = pose.ears[i].x; });
    model.tangerinePivot.position.y = HEAD_CROWN_Y + 0.050 + pose.tangerine.y.x;
    model.tangerinePivot.rotation.set(pose.tangerine.pitch.x, 0, pose.tangerine.roll.x);
    const f = pose.faceOut;
    const hu = model.materials.head.uniforms;
    hu.uLaugh.value = f.laugh; hu.uCheeky.value = f.cheeky; hu.uShock.value = f.shock; hu.uShield.value = f.shield;
    for (const eye of model.eyes) {
      const u = eye.material.uniforms;
      u.uLook.value.set(f.gazeX, f.gazeY);
      u.uLid.value = f.lid; u.uHappy.value = f.happy; u.uZen.value = f.zen; u.uShock.value = f.shock;
    }
    model.root.updateMatrixWorld(true);
    for (const key of /** @type {const} */ (['L', 'R'])) {
      const side = key === 'L' ? -1 : 1;
      const a = pose.arms[key];
      const aim = lastCoverTips?.[key];
      const curve = a.cover > 0.001 && aim ? computeCapybaraCoverCurve(side, aim) : null;
      poseCapybaraArm(model, key, {
        side, tip: a.target, inUpper: true, thickness: a.thickness, stretchLimit: a.stretchLimit, cheer: A.cheer, typing: A.typing,
        cover: a.cover, mouse: a.mouse, bend: a.bend, shoulderOffset: a.shoulderOffset, wristPitch: a.wrist, curve,
      });
    }
  }

  const resize = () => {
    syncWebGLViewSize(renderer, canvas, camera, maxDpr, { ...globalThis, devicePixelRatio: env.devicePixelRatio ?? globalThis.devicePixelRatio });
  };
  resize();

  /** @type {LivePet} */
  const pet = {
    id: 'capybara',
    tier: createdTier,
    sleepIdleSec: CAPY_PACING_CONFIG.sleepAfterSec,
    hit: defaultHit(),
    hitVersion: 0,
    dispose() {
      if (B.disposed) return;
      B.disposed = true;
      theme.dispose();
      zTex?.dispose();
      dTex?.dispose();
      disposeTree(scene);
      renderer.dispose();
      renderer.forceContextLoss?.();
    },
    resize,
    frame,
    press,
    release,
    isMousing: (s) => evalCapybaraMousing(s, typeof s.now === 'number' ? s.now : clock()),
    hitTest,
    poke: (part) => poke(part),
    headPoint: () => {
      model.root.updateMatrixWorld(true);
      return toCanvas(model.head.localToWorld(new THREE.Vector3(0, HEAD_RY + 0.28, 0)));
    },
    pawPoint: (side) => (side === 'L' || side === 'R' ? toCanvas(capybaraPalmWorld(model, side, new THREE.Vector3())) : null),
    isAnimating: () => S.settle,
    moodState: () => ({ annoy: 0, grumpy: 0, strike: 0, dir: 1 }),
    setQuality(next) {
      tier = next === 'low' ? 'low' : 'high';
      maxDpr = tier === 'low' ? LOW_TIER_DPR : 2;
      resize();
    },
    setTheme(t) { B.theme = theme.apply(t); },
    getTheme: () => B.theme,
    stats: () => ({
      id: 'capybara', tier, dpr: renderer.getPixelRatio(), drawCalls: renderer.info.render.calls,
      triangles: renderer.info.render.triangles, textures: renderer.info.memory.textures,
    }),
  };
  return pet;
}

/**
 * The loader's entry: the body and the hand come from the store of earlier runs when it has
 * them; else in the high tier they are meshed in two workers first (seconds of work the page's
 * thread would otherwise be blocked for), and the low tier's coarse grids mesh on the page in
 * less than a worker takes to start. Then the engine is built, and new meshes are stored.
 * @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} [_options]
 * @param {EngineSeams & {Worker?: any, meshStore?: import('./mesh-store.js').MeshStore}} [seams]
 */
export async function createLivePet(canvas, _options, seams = {}) {
  const env = seams.env ?? browserEnv();
  const first = chooseTier(env);
  const renderer = seams.renderer ?? createCapybaraRenderer(canvas, first.tier);
  if (!renderer) return null;
  const tier = tierFor(env, renderer).tier;
  // The meshes of an earlier run, when the web view kept them; those meshed now are kept for the next.
  const store = seams.meshStore ?? await openPageMeshStore();
  const restored = await restoreMeshes(store, tier);
  if (tier === 'high') await meshCapybaraOffThread(tier, { Worker: seams.Worker });
  const live = createCapybaraLive(canvas, { ...seams, env, renderer });
  if (live) void keepMeshes(store, tier, restored);
  return live;
}
