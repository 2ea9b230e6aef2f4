// @ts-check
// The hooded doll: a small figure in a white suit behind a mechanical keyboard, with very long
// soft rabbit ears that hang to the desk. This module is the engine: scene, desk, input,
// frame and drawing; the figure is built in model.js and its mood rules live in the
// family's machines (annoyance and strike, mouth moods, idle acts).
import * as THREE from 'three';
import {
  approach, between, clamp, createIdleActs, createMouthMood, createPawChooser, createStrikeMachine, damp, keyFor,
  LOW_TIER_DPR, smooth, spring,
} from '../kit/family.js';
import {
  canvasPointOf, canvasRay, createDrawGate, createFrameBook, deskHit, deskMousing, disposerOf, firstPartHit,
  openDeskStage, stageProjector,
} from '../kit/engine-shell.js';
import { createEdgePeekController } from '../kit/poses.js';
import { createIpVfxController, createThemeController } from '../kit/looks.js';
import { smootherstep } from '../../shared/theme-kit.js';
import { buildDoll, drawSleeve, HOVER_PAW, REST_PAW, SHOULDERS, updateSoftEar } from './model.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../kit/engine-shell.js').EngineSeams} EngineSeams */

export const UNIT = 0.188, Z0 = 0.26, DESK_DX = 0.28, KEY_TOP = 0.12;
export const RISE = 55, FALL = 92, TAP = RISE + FALL, PRESS_DELAY = TAP + 70;
export const DOLL_ACTS = Object.freeze([{ kind: 'ear_cuddle', length: 6200 }, { kind: 'hood_doze', length: 9400 }]);

/** @param {CanvasRenderingContext2D} ctx the space key's rabbit head, centred on the origin */
function rabbitEmblem(ctx) {
  ctx.fillStyle = '#eef5ff';
  ctx.strokeStyle = '#465d8a';
  ctx.lineWidth = 4.5;
  for (const s of [-1, 1]) {
    ctx.beginPath();
    ctx.ellipse(s * 22, 8 - 30, 9, 22, s * 0.25, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.arc(0, 0, 22, 0, Math.PI * 2);
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = '#c0242c';
  for (const s of [-1, 1]) {
    ctx.beginPath();
    ctx.arc(s * 10, -10 + 14, 4.2, 0, Math.PI * 2);
    ctx.fill();
  }
}

/**
 * The doll engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} [seams] @returns {LivePet | null}
 */
export function createDollLive(canvas, seams = {}) {
  const stage = openDeskStage(canvas, seams, {
    warning: 'live3d doll unavailable', camera: [[0, 4.55, 8.1], [0, 1.32, 0]], lights: [0xc8d4ea, 1.6, 1.4],
    quality: { lowDpr: LOW_TIER_DPR }, unit: UNIT, z0: Z0, deskDx: DESK_DX,
    palette: { plain: 0xfafcff, mod: 0xdce9fb, ret: 0x5ea0eb, accent: 0xc82830, space: 0xffffff, pressed: 0xffc8b8,
      ink: '#2f4772', accentInk: '#ffffff', board: 0x465d8a, deck: 0xa9c8f2, upper: true, emblem: rabbitEmblem },
    mouse: {
      rim: 0x465d8a, skirt: '#9dc0ef', palm: '#e6f0fc', button: '#ffffff', seam: '#5d74a3',
      ao: '#a9c4e8', bezel: '#465d8a', channel: '#2c3d61', wheel: 0xc82830, wheelRing: '#961820', hit: 0xffc8b8, emblem: 'doll',
    },
  });
  if (!stage) return null;
  const { clock, random, makeCanvas, renderer, scene, camera, view, viewMembers } = stage;
  const { keys, board, mouseAt, mouse, reveal, themed } = stage.desk;

  // The figure.
  const doll = buildDoll(stage.tier);
  scene.add(doll.root);
  scene.updateMatrixWorld(true);

  const theme = createThemeController({
    skinId: 'doll', head: doll.head, ...themed,
    accentLabels: ['esc', '`', 'ret'],
    anchor: { rx: 0.58, topY: 0.54, eyeY: -0.01, frontZ: 0.44, scale: 0.74, byType: {
      crown: { topY: 0.558, offsetX: 0, offsetZ: 0.02, rotZ: -0.04 },
      headphones: { topY: 0.555, bandRx: 0.595, cupRx: 0.60, cupY: 0.01 }, halo: { topY: 0.55 } } },
  });
  const vfx = createIpVfxController(scene, {
    motif: 'frost', scale: 1.04, makeCanvas, snoreEnabled: false,
    bounds: { x: [-1.85, 1.85], y: [0.70, 3.35], z: [-0.95, 1.25] },
    palette: { zzzStroke: '#3c5b99', zzzTop: '#ffffff', zzzMid: '#d9edff', zzzBottom: '#a4c6ff', bubble: '#c4e2ff',
      motifStroke: '#3c5b99', motifFills: ['#ffffff', '#9bcaff'] },
  });
  const peek = createEdgePeekController({
    camera, random, petZ: -0.14, petScale: 1.06, basePoke: 0.08, liftY: 0.28, leanZ: 0.28, turnY: 0.26, headTurn: 0.30,
    upperGripY: 0.80, lowerGripY: 0.52, gripInsetUpper: 0.12, gripInsetLower: 0.50, gripFwdZ: 0.60, lowerFwdZ: 0.66,
    waveOutX: 1.18, waveY: 1.04, waveZ: 0.60, maxReach: 0.56,
  });

  // ---- behaviour state ----
  const created = clock();
  const strike = createStrikeMachine();
  const mouth = createMouthMood({ random, now: created });
  const idle = createIdleActs({ random, now: created, acts: DOLL_ACTS });
  const choosePaw = createPawChooser();
  /** @typedef {{side: PawSide, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, landed: boolean,
   *   landAt: number, keyX: number, keyZ: number}} Paw */
  /** @type {Record<PawSide, Paw>} */
  const paws = {
    L: { side: 'L', held: [], pos: REST_PAW.L.clone(), from: new THREE.Vector3(), tapAt: -1e9, landed: true, landAt: -1e9, keyX: 0, keyZ: 0 },
    R: { side: 'R', held: [], pos: REST_PAW.R.clone(), from: new THREE.Vector3(), tapAt: -1e9, landed: true, landAt: -1e9, keyX: 0, keyZ: 0 },
  };
  const book = createFrameBook({
    keys, paws, now: created,
    retap: (paw, newest) => {
      const at = tapPoint(newest, paw.side);
      if (at) startTap(paw, at, clock());
    },
  });
  const B = {
    disposed: false, override: /** @type {string | null} */ (null), lastKeyAt: -1e9, lastKeyX: DESK_DX,
    jumpAt: -1e9, spinAt: -1e9, spinDir: 1, earTwitch: [-1e9, -1e9], earTiltAt: -1e9, earTiltSide: 0, tailAt: -1e9,
    waveAt: -1e9, waveSide: /** @type {PawSide} */ ('R'), waveLen: 720, mousePokeUntil: -1e9,
    celebrateSeen: 0, celebrateUntil: -1e9, secondHopAt: -1e9, nextAiWave: 0,
    turn: spring(0), nod: spring(-0.15), tilt: spring(0), lid: 0, gazeX: 0, gazeY: 0, phase: 0,
    hairX: spring(0), hairY: spring(0), earX: spring(0), earZ: spring(0), perkL: spring(0), perkR: spring(0),
    autoEarAt: created + 1800, autoEarUntil: -1e9, autoEarSide: 'both', earMouse: 0,
    blinkAt: created + 4200, blinkUntil: -1e9, pet: 0, grab: 0, shield: 0,
    lookGoal: 0, nextLook: created + 3600, lookUntil: -1e9,
    cuddleAmt: 0, dozeAmt: 0, animating: false, shiftX: 0, shiftZ: 0, wasAsleep: false, peekAmt: 0,
    /** @type {PetTheme | null} */ theme: null,
  };

  // ---- geometry helpers ----
  const v3 = new THREE.Vector3();
  const toCanvas = canvasPointOf(canvas, camera);
  /** The tap target of a key in rig space, clamped to what a short arm reaches. @param {PawSide} side @param {number} x @param {number} z */
  const keyTarget = (side, x, z) => {
    doll.rig.updateWorldMatrix(true, false);
    const t = doll.rig.worldToLocal(new THREE.Vector3(x, KEY_TOP + 0.08, z));
    const sx = SHOULDERS[side].x;
    return t.set(clamp(t.x, sx - 0.22, sx + 0.22), clamp(t.y, 0.30, 0.56), clamp(t.z, 0.16, 0.38));
  };
  /** @param {Paw} paw @param {{x: number, z: number}} at @param {number} now */
  const startTap = (paw, at, now) => {
    paw.from.copy(paw.pos);
    paw.tapAt = now;
    paw.landed = false;
    paw.keyX = at.x;
    paw.keyZ = at.z;
    B.lastKeyAt = now;
    B.lastKeyX = at.x;
  };
  /** @param {string} label @param {PawSide} side */
  const tapPoint = (label, side) => {
    const key = keyFor(keys, label, side);
    if (!key) return null;
    return { key, x: key.x + (label === 'space' ? (side === 'L' ? -0.28 : 0.28) : 0), z: key.z };
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    idle.interrupt(now);
    book.hold(label, now);
    const side = choosePaw(label);
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const point = toCanvas(new THREE.Vector3(at.x, 0.085, at.z));
    const r = strike.press(now, B.override);
    if (r.started) for (const p of Object.values(paws)) p.held = [];
    if (r.striking) {
      B.lastKeyAt = now;
      mouth.onKey(label, now);
      return { side, label, delay: 0, point, strike: true };
    }
    const paw = paws[side];
    paw.held = paw.held.filter((l) => l !== label).concat(label);
    startTap(paw, at, now);
    mouth.onKey(label, now);
    return { side, label, delay: PRESS_DELAY, point };
  }

  /** @param {PetFrameState} s @param {number} now */
  const mousingAt = (s, now) => deskMousing(s, now, B.mousePokeUntil);

  /** @param {'L' | 'R'} side @param {number} now @param {number} len */
  const wave = (side, now, len) => { B.waveAt = now; B.waveSide = side; B.waveLen = len; };
  /** @param {number} now */
  const jump = (now) => { B.jumpAt = now; };

  /** @param {string} [part] @param {number} [side] @param {number} [combo] */
  function poke(part = 'body', side = 0, combo = 1) {
    const now = clock();
    idle.interrupt(now);
    if (part === 'ear') {
      B.earTwitch[side < 0 ? 0 : 1] = now;
      B.earTiltAt = now;
      B.earTiltSide = side < 0 ? -1 : 1;
      mouth.act(combo >= 2 ? 'pout' : 'smile', now);
    } else if (part === 'tail') {
      B.tailAt = now;
      mouth.act(combo >= 2 ? 'grin' : 'chatter', now);
    } else if (part === 'paw') {
      wave(side < 0 ? 'L' : 'R', now, lastAiWaiting ? 860 : 720);
      mouth.act('grin', now);
    } else if (part === 'desk') {
      const label = ['a', 's', 'd', 'f', 'j', 'k', 'l', 'space', 'ret'][Math.min(8, Math.floor(random() * 9))];
      press(label);
      book.releaseAt(label, now + 120);
      mouth.act('hum', now);
    } else if (part === 'mouse') {
      B.mousePokeUntil = now + 420;
      mouth.act('smile', now);
    } else if (part === 'head') {
      strike.calm(now);
      if (combo >= 2) B.tailAt = now;
      mouth.act(combo >= 2 ? 'grin' : 'smile', now);
    } else {
      if (now - B.jumpAt < 700) return;
      jump(now);
      if (combo >= 2) { B.spinAt = now; B.spinDir = combo % 2 ? 1 : -1; }
      mouth.act('grin', now);
    }
  }
  let lastAiWaiting = false;

  // ---- hit testing ----
  const rayAt = canvasRay(canvas, scene, camera);
  /** @type {[THREE.Object3D[], PetHit | 'head'][]} */
  const hitOrder = [
    [[doll.ears[0].fill], { part: 'ear', side: -1 }],
    [[doll.ears[1].fill], { part: 'ear', side: 1 }],
    [[doll.parts.hood, doll.parts.face, ...doll.parts.hairMeshes], 'head'],
    [[doll.sleeves.L.fill], { part: 'paw', side: -1 }],
    [[doll.sleeves.R.fill], { part: 'paw', side: 1 }],
    [[doll.parts.tail], { part: 'tail', side: 1 }],
    [[doll.parts.torso, doll.parts.collar, ...doll.parts.feet], { part: 'body', side: 0 }],
  ];
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (!doll.root.visible || B.disposed) return null;
    const ray = rayAt(x, y);
    // The sleeves and ears are reshaped every frame: their bounds must follow.
    for (const side of /** @type {const} */ (['L', 'R'])) doll.sleeves[side].fill.geometry.computeBoundingSphere();
    for (const e of doll.ears) e.fill.geometry.computeBoundingSphere();
    return firstPartHit(ray, hitOrder, x, () => toCanvas(doll.head.getWorldPosition(v3)).x) ?? deskHit(ray, board, mouse);
  }

  // ---- hit region, once at rest ----
  function computeHit() {
    const { rect, wholeRect, ellipse } = stageProjector(camera);
    scene.updateMatrixWorld(true);
    return {
      ellipses: [ellipse(rect([doll.parts.hood, doll.parts.face]), 1),
        ellipse(rect([doll.parts.torso, ...doll.parts.feet, doll.ears[0].fill, doll.ears[1].fill]), 0.96)],
      rects: [wholeRect([doll.ears[0].fill]), wholeRect([doll.ears[1].fill]), wholeRect([doll.parts.tail]),
        wholeRect([board.group, mouse.group])],
    };
  }

  // ---- the frame ----
  const tmp = new THREE.Vector3();
  const headWorld = new THREE.Vector3();
  const gate = createDrawGate();
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    B.override = s.moodDebug === 'grumpy' || s.moodDebug === 'strike' ? s.moodDebug : null;

    // Inputs.
    const shown = s.showKeyboard !== false;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythm = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const rSide = (s.rhythmSide ?? 1) < 0 ? -1 : 1;
    const mousing = shown && mousingAt(s, now);

    // Moods and the strike.
    const petted = Boolean(s.petting);
    const striking = strike.update(now, dt, { petted, override: B.override });
    const sa = strike.m.amount, grumpy = strike.m.grumpy, dir = strike.m.dir;
    const sleepIn = B.override || sa > 0.25 ? 0 : s.sleep ?? 0;
    const asleep = sleepIn > 0.72;
    const drowsy = sleepIn > 0.1 || now - B.lastKeyAt > 20000;
    const shielding = Boolean(s.shield) && sleepIn <= 0.72 && !s.grabbed;
    const anyHeld = paws.L.held.length + paws.R.held.length > 0;
    const busy = (shown && (anyHeld || now - B.lastKeyAt < 700)) || rhythm || mousing || petted || Boolean(s.grabbed);
    const aiWaiting = Boolean(s.ai?.waiting) && !asleep && !s.grabbed && !petted && sa < 0.2;
    lastAiWaiting = aiWaiting;
    const celebrating = now < B.celebrateUntil && !s.grabbed && !asleep && sa < 0.2;
    B.pet = approach(B.pet, petted ? 1 : 0, 12, dt);
    B.grab = approach(B.grab, s.grabbed ? 1 : 0, 14, dt);
    B.shield = approach(B.shield, shielding ? 1 : 0, shielding ? 14 : 9, dt);
    B.earMouse = approach(B.earMouse, mousing ? 1 : 0, 10, dt);
    const happy = (B.pet > 0.4 || celebrating) && sa < 0.2 && !shielding && B.shield < 0.25;
    doll.head.getWorldPosition(headWorld);
    const headNdc = headWorld.clone().project(camera);
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    const following = Boolean(s.pointer) && !asleep && sa < 0.25 && cw > 2 && ch > 2;
    const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
    const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;

    // Typing and the body shift.
    const typingPaw = (/** @type {Paw} */ p) => shown && sa <= 0.25 && !striking && B.shield <= 0.12 &&
      !(aiWaiting && B.waveSide === p.side && now - B.waveAt < B.waveLen) && (p.held.length > 0 || now - p.tapAt < 340);
    const typing = typingPaw(paws.L) || typingPaw(paws.R);
    const active = [paws.L, paws.R].filter((p) => shown && !striking && (p.held.length > 0 || now - p.tapAt < 340));
    if (active.length) {
      const mx = active.reduce((a, p) => a + p.keyX, 0) / active.length, mz = active.reduce((a, p) => a + p.keyZ, 0) / active.length;
      B.shiftX = approach(B.shiftX, clamp((mx - DESK_DX) * 0.88, -0.92, 0.92), 14, dt);
      B.shiftZ = approach(B.shiftZ, clamp((mz - (Z0 + 0.5 * UNIT)) * 0.45 + 0.16, 0.08, 0.36), 12, dt);
    } else if (mousing) {
      B.shiftX = approach(B.shiftX, -0.48, 9, dt);
      B.shiftZ = approach(B.shiftZ, 0.14, 9, dt);
    } else {
      B.shiftX = approach(B.shiftX, 0, 3.2, dt);
      B.shiftZ = approach(B.shiftZ, 0, 3.2, dt);
    }

    // Edge peek, AI reactions, idle acts.
    const pk = peek.update(s, dt, now, { asleep });
    const p = pk.amt;
    const ai = s.ai;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !s.grabbed) {
      B.celebrateSeen = ai.celebrateAt;
      B.celebrateUntil = now + 1450;
      jump(now);
      B.secondHopAt = now + 650;
      B.earTwitch[0] = now;
      B.earTwitch[1] = now + 110;
      B.tailAt = now;
      mouth.act('grin', now);
    }
    if (B.secondHopAt > 0 && now >= B.secondHopAt) {
      if (!s.grabbed && !asleep) jump(now);
      B.secondHopAt = -1e9;
    }
    if (aiWaiting) {
      if (now >= B.nextAiWave) {
        wave('R', now, 860);
        B.earTwitch[1] = now;
        mouth.act('smile', now);
        B.nextAiWave = now + 1250;
      }
    } else B.nextAiWave = 0;
    const actAllowed = !s.actDebug && shown && !asleep && !busy && !shielding && !aiWaiting && !celebrating && sa < 0.15 && p < 0.05;
    const act = /** @type {any} */ (s).actDebug ? { kind: /** @type {any} */ (s).actDebug.kind, u: /** @type {any} */ (s).actDebug.u } : idle.update(now, actAllowed);
    const env = act.kind ? smootherstep(0, 0.16, act.u) * (1 - smootherstep(0.84, 1, act.u)) : 0;
    const cGoal = act.kind === 'ear_cuddle' ? env : 0, dGoal = act.kind === 'hood_doze' ? env : 0;
    B.cuddleAmt = approach(B.cuddleAmt, cGoal, cGoal > B.cuddleAmt ? 5.2 : 11, dt);
    B.dozeAmt = approach(B.dozeAmt, dGoal, dGoal > B.dozeAmt ? 4.2 : 12, dt);
    const cuddle = smootherstep(0, 1, B.cuddleAmt), doze = smootherstep(0, 1, B.dozeAmt);
    const dozeRest = smootherstep(0.28, 0.85, doze);

    // Root.
    B.phase += dt * (asleep ? 1.8 : 2.9);
    const breath = Math.sin(B.phase) * (asleep ? 0.015 : 0.025);
    const ju = (now - B.jumpAt) / 620;
    const jumpH = ju >= 0 && ju < 1 ? Math.sin(Math.PI * ju) * 0.42 : 0;
    const su = (now - B.spinAt) / 560;
    const spin = su >= 0 && su < 1 ? smooth(0, 1, su) * Math.PI * 2 * B.spinDir : 0;
    const hu = (now - strike.m.huffAt) / 360;
    const huff = sa > 0.1 && hu >= 0 && hu < 1 ? Math.sin(4 * Math.PI * hu) * (1 - hu) * 0.08 : 0;
    doll.root.position.set(B.shiftX * (1 - p) + pk.rootX * p, pk.rootY * p, -0.14 + B.shiftZ * (1 - p));
    const sink = asleep ? -0.16 : -0.16 * smooth(0.3, 0.9, sleepIn) - 0.085 * doze;
    doll.rig.position.y = Math.max(-0.18, sink + jumpH * (1 - 0.5 * p) + 0.45 * breath + 0.05 * (s.hop ?? 0) * (1 - p));
    const followYaw = following && !typing ? Math.tanh(0.55 * pdx) * 0.22 * (1 - B.shield) : 0;
    doll.rig.rotation.set(
      (-0.05 * sa + (typing && sa <= 0.25 ? 0.14 : mousing ? 0.08 : 0)) * (1 - p),
      (0.04 + spin + dir * 0.16 * sa + huff + followYaw + clamp(-0.18 * B.shiftX, -0.18, 0.18)) * (1 - p) + pk.rootRotY * p,
      (clamp(-0.08 * B.shiftX, -0.08, 0.08) + B.pet * Math.sin(now * 0.008) * 0.05) * (1 - p) + pk.rootRotZ * p);
    doll.feet.children.forEach((f, i) => {
      f.position.y = sa > 0.25 ? Math.sin(now * 0.020 + i * Math.PI) * 0.04 : 0.14 * jumpH;
      f.rotation.x = (i === 0) === (pk.sideSign > 0) ? pk.legSwing * 0.08 * p : 0;
    });
    doll.root.updateMatrixWorld(true);

    // Paws.
    for (const paw of [paws.L, paws.R]) {
      const sgn = paw.side === 'L' ? -1 : 1;
      const rest = REST_PAW[paw.side], hover = HOVER_PAW[paw.side];
      const waveU = (now - B.waveAt) / B.waveLen;
      const waving = B.waveSide === paw.side && waveU >= 0 && waveU < 1;
      const lift = waving ? Math.sin(Math.PI * waveU) : 0;
      /** @type {[THREE.Vector3, number] | null} */
      let goal = null;
      if (shielding || B.shield > 0.03) {
        doll.head.updateWorldMatrix(true, false);
        const eye = doll.rig.worldToLocal(doll.head.localToWorld(new THREE.Vector3(sgn * 0.185, 0.14 + Math.sin(now * 0.005 + sgn) * 0.014, 0.67)));
        const k = B.shield;
        goal = [new THREE.Vector3(rest.x + (eye.x - rest.x) * k, rest.y + (eye.y - rest.y) * k * k, rest.z + (eye.z - rest.z) * k + Math.sin(Math.PI * k) * 0.36), 20];
      } else if (sa > 0.25) {
        const c = (paw.side === 'L') === (dir > 0) ? 0.06 : -0.04;
        goal = [new THREE.Vector3(sgn * (0.20 + c), 0.56 + Math.sin(now * 0.012 + sgn) * 0.04, 0.30), 12];
      } else if (happy) {
        goal = [new THREE.Vector3(sgn * 0.50, 0.66 + Math.sin(now * 0.014 + sgn) * 0.07, 0.20), 12];
      } else if (aiWaiting && waving && paw.held.length === 0) {
        goal = [new THREE.Vector3(rest.x + sgn * (0.14 + Math.sin(now * 0.016) * 0.08) * lift, 0.48 + 0.38 * lift, 0.22 + 0.10 * lift), 15];
      } else if (p > 0.02 && !shown) {
        goal = [pk.getPawTarget(paw.side, doll.rig, SHOULDERS[paw.side], new THREE.Vector3()), pk.waveAmt > 0.05 ? 16 : 12];
      } else if (typingPaw(paw)) {
        const target = keyTarget(paw.side, paw.keyX, paw.keyZ);
        const u = (now - paw.tapAt) / TAP;
        if (u < RISE / TAP) {
          const q = u / (RISE / TAP);
          paw.pos.copy(paw.from).lerp(target, smooth(0, 1, q));
          paw.pos.y += Math.sin(q * Math.PI) * 0.18;
        } else if (u < 1) {
          if (!paw.landed) { paw.landed = true; paw.landAt = now; }
          paw.pos.copy(target).lerp(hover, 0.6 * smooth(0, 1, (u - RISE / TAP) / (FALL / TAP)));
        } else {
          paw.pos.lerp(paw.held.length ? target : hover, Math.min(1, (paw.held.length ? 18 : 10) * dt));
        }
      } else if (waving && !busy) {
        goal = [new THREE.Vector3(rest.x + sgn * 0.12 * lift, 0.44 + 0.34 * lift, 0.20 + 0.10 * lift), 14];
      } else if (asleep) {
        goal = [new THREE.Vector3(0.9 * rest.x, 0.34, 0.20), 8];
      } else {
        const g = rest.clone();
        g.y += Math.sin(B.phase + sgn * 0.4) * 0.022;
        const wAct = Math.min(1, cuddle + doze);
        if (wAct > 0) {
          const cg = new THREE.Vector3(sgn * 0.24, 0.56 + Math.sin(B.phase + sgn * 0.4) * 0.014, 0.30);
          const dg = new THREE.Vector3(sgn * 0.32, 0.38, 0.24);
          const actGoal = cg.multiplyScalar(cuddle).add(dg.multiplyScalar(doze)).divideScalar(Math.max(1e-6, cuddle + doze));
          g.lerp(actGoal, wAct);
        }
        if (p > 0.02) g.lerp(pk.getPawTarget(paw.side, doll.rig, SHOULDERS[paw.side], new THREE.Vector3()), p);
        goal = [g, 9];
      }
      if (goal) paw.pos.lerp(goal[0], Math.min(1, goal[1] * dt));
      drawSleeve(doll, paw.side, paw.pos, Math.max(B.shield, 0.42 * p), B.shield);
    }

    // The mouse prop and the caps.
    mouse.group.position.set(mouseAt.x + (mousing ? Math.sin(now * 0.008) * 0.04 : 0), mousing && s.mouseDown ? -0.012 : 0, mouseAt.z);
    mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown), hitColor: board.pressed });
    board.syncCaps((k) => k.lit && sa < 0.3);

    // Head.
    const shieldHead = shielding || B.shield > 0.08;
    const lastLand = Math.max(paws.L.landAt, paws.R.landAt);
    const sincePaw = now - lastLand;
    const jolt = sincePaw >= 0 && sincePaw < 160 ? Math.sin(Math.PI * sincePaw / 160) : 0;
    const idleLookOk = !busy && !asleep && !following && !peekDir && !rhythm && sa < 0.2;
    if (!idleLookOk) B.lookGoal = 0;
    else if (B.lookGoal !== 0 && now >= B.lookUntil) { B.lookGoal = 0; B.nextLook = now + between(random, 2400, 5600); }
    else if (B.lookGoal === 0 && now >= B.nextLook) {
      const r = random();
      B.lookGoal = r < 0.35 ? -0.34 : random() < 0.7 ? 0.34 : 0;
      B.lookUntil = now + between(random, 1400, 2400);
      if (B.lookGoal === 0) B.nextLook = B.lookUntil + between(random, 2400, 5600);
    }
    const keyboardHiddenPeek = p > 0.02 && !shown;
    const turnGoal = shielding ? -0.16 : sa > 0.25 ? -dir * 0.42 : typing ? clamp(0.36 * (B.lastKeyX - 0.28), -0.40, 0.40)
      : aiWaiting ? 0.08 : keyboardHiddenPeek ? pk.headTurn + (following ? Math.tanh(0.40 * pdx) * 0.22 : 0)
      : rhythm && !asleep ? (peekDir ? peekDir * (0.26 + 0.08 * beat) : rSide * 0.12 + Math.sin(now * 0.004) * 0.06)
      : following ? Math.tanh(0.72 * pdx) * 0.62 : mousing ? -0.28 : peekDir ? peekDir * 0.22 + Math.sin(now * 0.0012) * 0.04 : B.lookGoal;
    const nodGoal = shielding ? -0.04 : sa > 0.25 ? -0.18 : asleep ? 0.18 : typing ? 0.06 : aiWaiting ? -0.20
      : keyboardHiddenPeek ? -0.14 + pk.headNod + (following ? Math.tanh(0.35 * pdy) * 0.16 : 0)
      : rhythm ? -0.16 + 0.15 * beat : following ? -0.15 + Math.tanh(0.62 * pdy) * 0.34 : peekDir ? -0.16
      : -0.15 + 0.04 * cuddle + 0.22 * doze;
    const earTilt = now - B.earTiltAt < 750;
    const tiltGoal = shielding ? 0.08 : sa > 0.25 ? dir * 0.12 : earTilt ? 0.12 * B.earTiltSide
      : aiWaiting ? 0.12 + Math.sin(now * 0.0055) * 0.05 : keyboardHiddenPeek ? pk.headTilt
      : rhythm && !asleep ? (peekDir ? -peekDir * 0.09 + rSide * (0.05 + 0.07 * beat) : rSide * (0.08 + 0.08 * beat))
      : following ? clamp(-Math.tanh(0.60 * pdx) * 0.15, -0.15, 0.15) : peekDir ? -peekDir * 0.08 + Math.sin(now * 0.0015) * 0.03
      : 0.12 * B.turn.x + cuddle * (0.14 + Math.sin(now * 0.0022) * 0.04) + 0.12 * doze;
    damp(B.turn, turnGoal, shieldHead ? 16 : 11, dt);
    damp(B.nod, nodGoal, shieldHead ? 16 : 9, dt);
    damp(B.tilt, tiltGoal, shieldHead ? 14 : 11, dt);
    const landDip = sincePaw >= 0 && sincePaw < 140 ? 0.04 : 0;
    doll.head.rotation.set(B.nod.x + landDip + 0.05 * beat, B.turn.x, B.tilt.x);

    // Hair.
    const slide = mousing ? Math.sin(now * 0.008) * 0.04 : 0;
    const jumpK = jumpH / 0.42;
    damp(B.hairX, clamp(-0.065 * B.turn.v - 0.42 * B.tilt.x, -0.22, 0.22) + Math.sin(1.15 * B.phase) * 0.032 + 0.55 * slide +
      B.pet * Math.sin(now * 0.014) * 0.075 + rSide * beat * 0.055, 7.5, dt);
    damp(B.hairY, clamp(-0.055 * B.nod.v, -0.15, 0.15) + Math.cos(1.15 * B.phase) * 0.024 - 0.095 * jolt - 0.075 * beat - 0.22 * jumpK, 8.5, dt);
    const across = B.hairX.x, vertical = B.hairY.x;
    doll.locks.forEach((lock, i) => {
      const sg = i === 0 ? -1 : 1;
      lock.rotation.set(clamp(-0.55 * Math.abs(vertical) - 0.05 * jolt, -0.15, 0.01), 0.28 * across,
        0.75 * across + Math.sin(1.2 * B.phase + 0.7 * sg) * 0.028 + sg * (0.020 * Math.abs(B.turn.v) + 0.045 * jolt + 0.05 * B.pet));
    });
    doll.petals.forEach((petal, i) => {
      petal.rotation.set(clamp(-0.45 * Math.abs(vertical) - 0.04 * jolt, -0.12, 0.01), 0.20 * across,
        0.55 * across + Math.sin(1.25 * B.phase + (i - 1) * 0.45) * 0.020);
    });

    // Ears.
    if (!asleep && now >= B.autoEarAt) {
      const r = random();
      B.autoEarSide = r < 0.42 ? 'left' : r < 0.84 ? 'right' : 'both';
      B.autoEarUntil = now + between(random, 650, 1200);
      B.autoEarAt = B.autoEarUntil + between(random, 1600, 3800);
      if (random() < 0.65) {
        if (B.autoEarSide !== 'right') B.earTwitch[0] = now;
        if (B.autoEarSide !== 'left') B.earTwitch[1] = now;
      }
    }
    const bumpRaw = now < B.autoEarUntil ? Math.sin(Math.PI * (now - (B.autoEarUntil - 900)) / 900) : 0;
    const bump = Math.max(0, bumpRaw);
    const base = (following ? 0.35 : 0) + (typing ? 0.28 : 0) + (rhythm && !asleep ? 0.34 + 0.36 * beat : peekDir && !asleep ? 0.20 : 0) +
      0.45 * B.pet + (B.lookGoal ? 0.25 : 0) + (aiWaiting ? 0.52 : 0) + (celebrating ? 0.68 : 0);
    const turnNow = B.turn.x;
    damp(B.perkL, clamp(base + (B.autoEarSide !== 'right' ? 0.45 * bump : 0) + (turnNow < -0.05 ? 0.45 * -turnNow : 0), 0, 1), 6.0, dt);
    damp(B.perkR, clamp(base + (B.autoEarSide !== 'left' ? 0.45 * bump : 0) + (turnNow > 0.05 ? 0.45 * turnNow : 0), 0, 1), 6.0, dt);
    damp(B.earZ, clamp(-0.095 * B.turn.v - 0.48 * B.tilt.x, -0.28, 0.28) + B.pet * Math.sin(now * 0.012) * 0.12 + rSide * beat * 0.09, 5.2, dt);
    damp(B.earX, clamp(-0.080 * B.nod.v, -0.22, 0.22) - 0.12 * jolt - 0.10 * beat - 0.26 * jumpK, 5.8, dt);
    const mouseTip = new THREE.Vector3(mouse.group.position.x + 0.02, 0.26 - (s.mouseDown ? 0.02 : 0), mouse.group.position.z + 0.05);
    doll.ears.forEach((ear, i) => {
      const sg = i === 0 ? -1 : 1;
      const paw = paws[i === 0 ? 'L' : 'R'];
      const tapE = now - paw.tapAt;
      const tap = tapE >= 0 && tapE < 280 ? Math.sin(Math.PI * tapE / 280) : 0;
      const tw = (now - B.earTwitch[i]) / 560;
      const twitch = tw >= 0 && tw < 1 ? Math.sin(3 * Math.PI * tw) * (1 - tw) * 0.42 : 0;
      const perk = (i === 0 ? B.perkL : B.perkR).x;
      ear.group.rotation.set(0.04 - 0.06 * perk + 0.08 * cuddle, sg * (0.54 - 0.08 * perk - 0.14 * cuddle),
        sg * (0.04 + 0.08 * perk + 0.15 * twitch - 0.06 * cuddle) + 0.25 * B.earZ.x);
      ear.group.updateMatrixWorld(true);
      const m = i === 0 ? B.earMouse : 0;
      updateSoftEar(ear, {
        m, waveX: -(B.nod.x + 0.15) * 0.18 + B.earX.x + 0.24 * cuddle, waveZ: B.earZ.x + Math.sin(B.phase + 0.7 * i) * 0.055 - sg * 0.14 * cuddle,
        perk, twitch, tap, asleep: Math.max(asleep ? 1 : 0, dozeRest), down: Boolean(s.mouseDown), phase: B.phase, time: now,
        mouseLocal: m > 0.001 ? ear.group.worldToLocal(mouseTip.clone()) : null,
      });
    });

    // Tail.
    const tf = (now - B.tailAt) / 600;
    const flick = tf >= 0 && tf < 1 ? Math.sin(3 * Math.PI * tf) * (1 - tf) * 0.35 : 0;
    doll.tailPivot.rotation.set(0.05 * Math.sin(B.phase), flick + Math.sin(now * 0.005) * (0.08 + 0.25 * B.pet + (rhythm && !asleep ? 0.18 + 0.18 * beat : 0)), 0);

    // Eyes.
    if (!s.noBlink && now >= B.blinkAt && !asleep && dozeRest < 0.35) {
      B.blinkUntil = now + 135;
      B.blinkAt = now + between(random, 2600, 6000);
    }
    const squint = Math.max(s.squint ?? 0, 0.85 * B.pet, 0.65 * B.grab);
    const lidGoal = asleep || shielding || B.shield > 0.45 || (s.close ?? 0) > 0.3 ? 1 : dozeRest > 0.4 ? dozeRest
      : now < B.blinkUntil ? 1 : 0.55 * squint + Math.max(0, (sleepIn - 0.1) * 0.9);
    B.lid = approach(B.lid, lidGoal, 24, dt);
    const gx = keyboardHiddenPeek ? clamp(2.4 * pk.gazeX + (following ? Math.tanh(0.5 * pdx) * 0.25 : 0), -0.7, 0.7)
      : peekDir && rhythm ? 0.54 * peekDir : following ? clamp(Math.tanh(0.85 * pdx) * 0.82, -0.8, 0.8) : peekDir ? 0.42 * peekDir
      : clamp(-0.9 * B.turn.x, -0.6, 0.6);
    const gy = keyboardHiddenPeek ? clamp(2.4 * pk.gazeY - (following ? Math.tanh(0.5 * pdy) * 0.20 : 0), -0.5, 0.5)
      : peekDir && rhythm ? -0.04 + 0.08 * beat : following ? clamp(-Math.tanh(0.75 * pdy) * 0.62, -0.6, 0.6) : 0;
    B.gazeX = approach(B.gazeX, gx, 12, dt);
    B.gazeY = approach(B.gazeY, gy, 12, dt);

    // Face.
    const mo = mouth.update(now, { asleep, drowsy, idleMs: now - B.lastKeyAt, busy });
    const f = doll.face;
    f.uLook.value.set(B.gazeX, B.gazeY);
    f.uLid.value = B.lid;
    f.uAngry.value = grumpy;
    f.uHappy.value = happy || cuddle > 0.45 ? 1 : 0;
    f.uSqueeze.value = Math.max(mo.squeeze, 0.8 * B.pet, B.shield > 0.35 ? 1 : 0);
    f.uPet.value = Math.max(B.pet, 0.55 * cuddle, celebrating ? 0.45 : 0, 0.38 * B.shield);
    f.uGrumpy.value = grumpy;
    f.uOpen.value = sa > 0.25 || B.shield > 0.35 ? 0 : Math.max(mo.open, celebrating ? 0.65 : aiWaiting ? 0.22 : 0);
    f.uWide.value = sa > 0.25 ? 0.92 : mo.wide;
    f.uFrown.value = Math.min(1, 1.15 * grumpy);
    f.uTongue.value = sa > 0.25 ? 0 : mo.tongue;
    f.uTongueX.value = mo.tongueX;

    // Sprites and the animating flag.
    const quiet = Boolean(s.grabbed) || shielding || sa > 0.2 || p > 0.12 || Boolean(s.viewDebug);
    doll.head.getWorldPosition(headWorld);
    const fx = vfx.update({
      anchor: headWorld, sleepAmt: quiet ? 0 : asleep ? 1 : dozeRest, snoreAmt: 0,
      moodAmt: quiet || asleep || dozeRest > 0.25 ? 0 : Math.min(1, cuddle + (petted ? 0.85 : 0) + (celebrating ? 0.95 : 0)),
      offsets: [0.68, 0.42], halo: [0.88, 0.40], drift: [0.42, 0.54], t: now / 1000, phase: B.phase, dt,
    });
    const du = act.kind === 'hood_doze' ? act.u : -1;
    B.animating = Math.abs(B.cuddleAmt - cGoal) > 0.01 || Math.abs(B.dozeAmt - dGoal) > 0.01 || act.kind === 'ear_cuddle' ||
      (du >= 0 && (du < 0.2 || du > 0.8)) || jumpH > 0 || spin !== 0 || fx.animating;
    theme.update(now / 1000);
    B.wasAsleep = asleep;
    B.peekAmt = p;

    return draw(shown, dt, Boolean(s.viewDebug?.board === false), Boolean(s.redraw));
  }

  /** @param {boolean} shown @param {number} dt @param {boolean} instant @param {boolean} force @returns {boolean} whether it drew */
  function draw(shown, dt, instant, force) {
    reveal.apply(shown, dt, instant);
    if (!gate.shouldDraw(scene, camera, renderer, force)) {
      reveal.restore();
      return false;
    }
    renderer.info.reset();
    renderer.autoClear = false;
    const deskOn = board.group.visible || mouse.group.visible;
    if (deskOn) {
      const petOn = doll.root.visible;
      doll.root.visible = false;
      vfx.group.visible = false;
      renderer.clear(true, true, true);
      renderer.render(scene, camera);
      doll.root.visible = petOn;
      vfx.group.visible = true;
      if (petOn) {
        const [kb, ms] = [board.group.visible, mouse.group.visible];
        board.group.visible = mouse.group.visible = false;
        renderer.clearDepth();
        renderer.render(scene, camera);
        board.group.visible = kb;
        mouse.group.visible = ms;
      }
    } else {
      renderer.clear(true, true, true);
      renderer.render(scene, camera);
    }
    reveal.restore();
    return true;
  }

  view.resize();
  const hit = computeHit();

  /** @type {LivePet} */
  const pet = {
    id: 'doll',
    ...viewMembers,
    frame,
    press,
    release: book.release,
    isMousing: (s) => mousingAt(s, s.now ?? clock()),
    hitTest,
    poke,
    headPoint: () => toCanvas(doll.head.localToWorld(new THREE.Vector3(0, 0.42, 0.08))),
    pawPoint: (side) => (side === 'L' || side === 'R' ? toCanvas(doll.rig.localToWorld(paws[side].pos.clone())) : null),
    isAnimating: () => B.animating,
    moodState: () => strike.state(),
    hit,
    hitVersion: 0,
    setTheme(t) { B.theme = theme.apply(t); },
    getTheme: () => B.theme,
    dispose: disposerOf(B, renderer, [scene], [vfx, theme]),
  };
  return pet;
}

/**
 * The loader's entry. @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} [_options]
 * @param {EngineSeams} [seams]
 */
export function createLivePet(canvas, _options, seams) {
  return createDollLive(canvas, seams);
}
