// @ts-check
// The capybara's pose, composed every frame from the engine's eased amounts, the pacing
// director's frame, the time and the previous pose: the keyboard's stance, the root with its
// breathing and jumps, the two-part spine, the legs, the head with its layered overlays, ears
// and tangerine on springs, the face's inputs and each paw's goal for the arm rig. It knows no
// scene object: the engine hands it numbers (key points already in upper-body coordinates) and
// writes the numbers it returns into the model, so every rule here runs in node.
//
// Exported API (times in ms, dt in s; coordinates are the upper body's unless said; side -1 L, +1 R):
//   stageCapybaraActs(prev, pacing, ctx) -> {act, lounge}: the act fade and the lounge weights
//   composeCapybaraPose(prev, input) -> CapybaraPose (prev null at the first frame)
//   the pure pieces the engine also uses: easeTo, easeOnOff, stepSpring, coverOf,
//   evalCapybaraFollowX, resolveCapybaraPointerCoords, computeCapybaraFollowTargets,
//   evalCapybaraMousing, computeCapybaraMousePadTargets, computeCapybaraMousingBodyTargets,
//   computeCapybaraMouseGestureGoal, shouldApplyCapybaraAiWave, computeCapybaraEdgeShoulderPivot,
//   computeCapybaraEdgePeekPawGoal, capybaraStretchLimit, CAPY_PAW_ANCHORS, CAPY_FOLLOW_PARAMS,
//   CAPY_EDGE_PEEK_CONFIG, CAPY_LOUNGE_STAGES, CAPY_RISE_MS, CAPY_STRIKE_MS
import { clamp, smooth } from '../kit/family.js';
import { smootherstep } from '../../shared/theme-kit.js';

/** @typedef {{x: number, y: number, z: number}} XYZ */
/** @typedef {{x: number, v: number}} Spring */
/** @typedef {import('./director.js').CapybaraPacingFrame} PacingFrame */

export const CAPY_RISE_MS = 46, CAPY_FALL_MS = 66, CAPY_STRIKE_MS = 112;
const BASE = -0.04;
const TORSO_TILT_X = -0.04;
const PET_Z = -0.22;

// The leg at rest (R; L mirrors x and yaw).
/** @type {Readonly<{x: number, y: number, z: number, pitch: number, yaw: number}>} */
const LEG_REST = Object.freeze({ x: 0.318, y: -0.24, z: 0.02, pitch: 0.02, yaw: 0.04 });
// The rates (1/s) the pose's parts ease at towards their goals.
const EASE_RATE = Object.freeze({
  lean: 13, pelvis: 14, waist: 14, legPos: 16, legPitchRoll: 15, legYaw: 14, knee: 16,
  head: 13.5, headFast: 18, headTilt: 11.5, headTiltFast: 16, pawFollow: 14, pawFollowFast: 18, pawHold: 24, bend: 14, wrist: 20,
});

// A jump's length (ms) and height; the tap bounce's decay (ms).
const JUMP = Object.freeze({ ms: 560, height: 0.34, squash: 0.045, squashFloor: 0.005, tapDecayMs: 65 });

// How each lounge moves a leg, per unit of its weight (R; the code gives the signs and turns the
// sided ones with the leg's side): place offsets x, y, z and the angles; `other*` for the leg
// that is not the lounge's main one; the nap roll's and the zen sit's slow pitch sway.
const LEG_LOUNGE = Object.freeze({
  knightLean: Object.freeze({ x: 0.16, y: 0.02, z: 0.12, roll: 0.44, pitch: 0.18, yaw: 0.14, knee: 0.14, otherRoll: 0.12 }),
  pillow: Object.freeze({ x: 0.04, y: 0.08, z: 0.04, pitch: 0.50, yaw: 0.18, roll: 0.44, knee: 0.36 }),
  crouch: Object.freeze({ y: 0.06, pitch: 0.34, roll: 0.36, knee: 0.26 }),
  napRoll: Object.freeze({ x: 0.22, y: 0.04, z: 0.14, pitch: 0.36, pitchSway: 0.04, swayRate: 0.7, roll: 0.66, knee: 0.26,
    otherPitch: 0.10, otherRoll: 0.04, otherKnee: 0.06 }),
  zen: Object.freeze({ x: 0.015, y: 0.080, z: 0.01, pitch: 1.12, pitchSway: 0.05, swayRate: 0.65, roll: 0.68, yaw: 0.14, knee: 0.06 }),
});

// Where each lounge puts the root, per unit of its weight (signs in the code): the shift x, y, z
// (the knight's little bob as it settles), and the yaw and roll the knight's lean, the nap's roll
// and the zen sit's slow sway give it.
const ROOT_LOUNGE = Object.freeze({
  knight: Object.freeze({ x: 0.34, bob: 0.025, z: 0.04 }),
  knightLean: Object.freeze({ yaw: 0.18, roll: 0.14 }),
  pillow: Object.freeze({ x: 0.12, y: 0.16, z: 0.02 }),
  pillowRest: Object.freeze({ y: 0.08 }),
  nap: Object.freeze({ x: 0.30, y: 0.16, z: 0.14 }),
  napRoll: Object.freeze({ x: 0.46, y: 0.44, yaw: 0.08, roll: 1.52 }),
  zen: Object.freeze({ y: 0.19, z: 0.14, roll: 0.022, rollRate: 0.6 }),
});

/** Paw anchors (R; L mirrors x). */
export const CAPY_PAW_ANCHORS = Object.freeze({
  rest: Object.freeze({ x: 0.678, y: 0.462, z: 0.16 }),
  deskIdle: Object.freeze({ x: 0.684, y: 0.470, z: 0.17 }),
  hover: Object.freeze({ x: 0.68, y: 0.84, z: 0.52 }),
});

export const CAPY_FOLLOW_PARAMS = Object.freeze({
  kLeft: 0.50, kRight: 1.42, blendWidth: 0.28, obsK: 0.68, tanhWeight: 0.84, atanWeight: 0.16, atanScale: 0.60,
  headTurnMax: 0.37, upperYawMax: 0.055, pelvisYawMax: 0.025, waistYawMax: 0.045, headTiltMax: 0.085, gazeXMax: 0.22,
});

export const CAPY_EDGE_PEEK_CONFIG = Object.freeze({
  petZ: -0.22, petScale: 0.96, basePoke: 0.30, liftY: 0.16, leanZ: 0.04, turnY: 0.04, headTurn: 0.16, upperGripY: 1.06,
  lowerGripY: 0.48, shortArmGrip: true, followLean: true, gripInsetUpper: -0.86, gripInsetLower: 1.22, gripFwdZ: 0.04,
  lowerFwdZ: 0.44, waveOutX: 1.66, waveY: 1.26, waveZ: 0.44, waveAmpX: 0.04, waveAmpY: 0.04, maxReach: 0.56,
  waveHeadTiltBoost: 0.04, restLocalX: 0.74, restLocalY: 0.48, restLocalZ: 0.16, waveLocalX: 1.34, waveLocalY: 1.61,
  waveLocalZ: 0.16, waveShoulderLiftX: 0.06, waveShoulderLiftY: 0.04, waveShoulderLiftZ: 0.03,
});

/**
 * Each lounge's stages: the weight names and the windows (ms) over which they ramp in after the
 * start and out before the end.
 */
export const CAPY_LOUNGE_STAGES = Object.freeze({
  keyboard_knight: Object.freeze({ one: 'knight', w1: 2400, two: 'knightLean', w2: [1800, 3900] }),
  keyboard_pillow: Object.freeze({ one: 'pillow', w1: 2200, two: 'pillowRest', w2: [1600, 3800] }),
  nap_floor: Object.freeze({ one: 'nap', w1: 2200, two: 'napRoll', w2: [1500, 3900] }),
  zen_sit: Object.freeze({ one: 'zen', w1: 2800, two: null, w2: null }),
});
const FIRST_STAGES = /** @type {const} */ (['knight', 'pillow', 'nap', 'zen']);
const ALL_STAGES = /** @type {const} */ (['knight', 'knightLean', 'pillow', 'pillowRest', 'nap', 'napRoll', 'zen']);
/** @typedef {Record<typeof ALL_STAGES[number], number>} LoungeWeights */
const SECOND_OF = /** @type {const} */ ({ knightLean: 'knight', pillowRest: 'pillow', napRoll: 'nap' });

// ---- easing --------------------------------------------------------------------------------

/** The fraction 1 - e^(-k dt) of the way to the goal. @param {number} v @param {number} goal @param {number} k @param {number} dt */
export const easeTo = (v, goal, k, dt) => v + (goal - v) * (1 - Math.exp(-k * dt));
/** Rate `on` towards a larger goal, `off` towards a smaller one. @param {number} v @param {number} goal @param {number} on @param {number} off @param {number} dt */
export const easeOnOff = (v, goal, on, off, dt) => easeTo(v, goal, goal > v ? on : off, dt);

/**
 * A critically damped spring of natural frequency f, implicit, in sub-steps of at most 1/60 s.
 * Returns a new spring. @param {Spring} s @param {number} target @param {number} f @param {number} dt
 */
export function stepSpring(s, target, f, dt) {
  let { x, v } = s;
  const n = Math.max(1, Math.ceil(dt * 60 - 1e-9));
  const h = dt / n;
  for (let i = 0; i < n; i++) {
    const g = 1 + 2 * h * f, k = h * h * f * f;
    const nx = (g * x + h * v + k * target) / (g + k);
    v = (v + h * f * f * (target - x)) / (g + k);
    x = nx;
  }
  return { x, v };
}

/** How far the paws cover the eyes for a shield amount. @param {number} shield */
export const coverOf = (shield) => smooth(0.01, 0.98, shield);

/** @param {XYZ} a @param {XYZ} b @param {number} t @returns {XYZ} */
const lerp3 = (a, b, t) => ({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, z: a.z + (b.z - a.z) * t });
/** @param {number} a @param {number} b @param {number} t */
const mix = (a, b, t) => a + (b - a) * t;

// ---- pointer following ---------------------------------------------------------------------

/**
 * The follow curve: smooth, strictly increasing, inside (-1, 1); steeper for a pointer on the
 * pet's right (the local source), one symmetric slope for the screen fallback.
 * @param {number} pdx @param {{asymmetric?: boolean}} [o]
 */
export function evalCapybaraFollowX(pdx, { asymmetric = true } = {}) {
  if (!Number.isFinite(pdx) || pdx === 0) return 0;
  const P = CAPY_FOLLOW_PARAMS;
  const k = asymmetric ? P.kLeft + (P.kRight - P.kLeft) / (1 + Math.exp(-pdx / P.blendWidth)) : P.obsK;
  const u = pdx * k;
  return P.tanhWeight * Math.tanh(u) + P.atanWeight * (2 / Math.PI) * Math.atan(P.atanScale * u);
}

/**
 * Where the pointer lies from the pet: a local pointer (canvas px) measured horizontally from the
 * canvas centre (from the head while docked, by `peekAmt`) and vertically from the head, positive
 * below it; else a screen pointer in -1..1; else none.
 * @param {{pointer?: {x: number, y: number} | null, screenPtr?: {x: number, y: number} | null, screenPtrX?: number | null,
 *   screenPtrY?: number | null, width: number, height: number, headNdc: {x: number, y: number}, peekAmt?: number}} o
 * @returns {{source: 'local' | 'screen_fallback' | 'none', pdx: number, pdy: number}}
 */
export function resolveCapybaraPointerCoords(o) {
  const p = o.pointer;
  if (p && Number.isFinite(p.x) && Number.isFinite(p.y) && o.width > 2 && o.height > 2) {
    return {
      source: 'local',
      pdx: 2 * p.x / o.width - 1 - o.headNdc.x * (o.peekAmt ?? 0),
      pdy: o.headNdc.y - (1 - 2 * p.y / o.height),
    };
  }
  const sx = o.screenPtr && Number.isFinite(o.screenPtr.x) ? o.screenPtr.x : o.screenPtrX;
  const sy = o.screenPtr && Number.isFinite(o.screenPtr.y) ? o.screenPtr.y : o.screenPtrY;
  if (typeof sx === 'number' && typeof sy === 'number' && Number.isFinite(sx) && Number.isFinite(sy)) {
    return { source: 'screen_fallback', pdx: 2.0 * clamp(sx, -1, 1), pdy: 1.3 * clamp(sy, -1, 1) };
  }
  return { source: 'none', pdx: 0, pdy: 0 };
}

/**
 * The follow targets of a resolved pointer. @param {{source: string, pdx: number, pdy: number}} r
 * @param {{torsoFreedom?: number, followBody?: number}} [o]
 */
export function computeCapybaraFollowTargets(r, { torsoFreedom = 1, followBody = 1 } = {}) {
  const P = CAPY_FOLLOW_PARAMS;
  if (r.source === 'none') {
    return { ...r, follow: false, followX: 0, headTurn: 0, upperYaw: 0, pelvisYaw: 0, waistYaw: 0, totalYaw: 0, headTilt: 0, gazeX: 0, gazeY: 0 };
  }
  const followX = evalCapybaraFollowX(r.pdx, { asymmetric: r.source === 'local' });
  const upperYaw = followX * P.upperYawMax * torsoFreedom;
  const pelvisYaw = followX * P.pelvisYawMax * followBody, waistYaw = followX * P.waistYawMax * followBody;
  return {
    ...r, follow: true, followX, headTurn: followX * P.headTurnMax, upperYaw, pelvisYaw, waistYaw,
    totalYaw: upperYaw + pelvisYaw + waistYaw, headTilt: -followX * P.headTiltMax,
    gazeX: clamp(P.gazeXMax * followX, -P.gazeXMax, P.gazeXMax),
    gazeY: r.pdy >= 0 ? -0.11 * Math.tanh(0.72 * r.pdy) : 0.12 * Math.tanh(-0.65 * r.pdy),
  };
}

// ---- mouse ---------------------------------------------------------------------------------

/**
 * Whether the mouse counts as in use: never while grabbed, petted, with the keyboard hidden or
 * drowsy; while a button is held; else until 820 ms after the last mouse input.
 * @param {{grabbed?: boolean, petting?: boolean, showKeyboard?: boolean, sleep?: number, mouseDown?: boolean, lastMouse?: number}} s
 * @param {number} now
 */
export function evalCapybaraMousing(s, now) {
  if (s.grabbed || s.petting || s.showKeyboard === false || (s.sleep ?? 0) >= 0.35) return false;
  if (s.mouseDown) return true;
  const last = s.lastMouse;
  return typeof last === 'number' && Number.isFinite(last) && now - last < 820;
}

/** The mouse's slide with the pointer direction and its press. @param {number} dirX @param {number} dirY @param {number} click @param {boolean} inUse */
export function computeCapybaraMousePadTargets(dirX, dirY, click, inUse) {
  if (!inUse) return { x: 0, y: -0.016 * click, z: 0, yaw: 0 };
  return { x: clamp(0.068 * dirX, -0.072, 0.028), y: -0.016 * click, z: clamp(0.085 * dirY, -0.085, 0.085), yaw: -0.12 * dirX };
}

/**
 * The body's sway while the mouse is used or the pointer followed: it stays upright and centred.
 * @param {number} dirX @param {number} dirY @param {number} mouse @param {number} follow @param {number} sleepE
 */
export function computeCapybaraMousingBodyTargets(dirX, dirY, mouse, follow, sleepE) {
  const w = Math.max(mouse, 0.72 * follow) * (1 - sleepE);
  return {
    shiftX: clamp(0.09 * dirX, -0.10, 0.10) * w, shiftZ: clamp(0.020 * dirY, -0.020, 0.025) * w,
    squat: 0, pelvisPitch: 0, waistBend: 0, rootDrop: 0,
  };
}

/** The left paw's goal over the mouse. @param {number} dirX @param {number} dirY @param {number} click @param {number} breath */
export function computeCapybaraMouseGestureGoal(dirX, dirY, click, breath) {
  const dx = clamp(dirX, -1, 1), dy = clamp(dirY, -1, 1);
  return { x: -0.88 + 0.055 * dx - 0.015 * click, y: 0.72 - 0.035 * dy - 0.155 * click + 0.012 * breath, z: 0.36 + 0.050 * dy + 0.045 * click };
}

// ---- AI wave and the edge-docked arms ------------------------------------------------------

/** The right paw waves for a waiting AI tool, but not while docked with the keyboard hidden. @param {'L' | 'R'} paw @param {number} wave @param {boolean} shown @param {number} peekAmt */
export const shouldApplyCapybaraAiWave = (paw, wave, shown, peekAmt) => paw === 'R' && wave > 0.002 && (shown || peekAmt <= 0.02);

/**
 * The outer arm's shoulder rises while it waves at the edge; the wall arm's stays.
 * @param {number} side @param {number} wallSide @param {number} peekAmt @param {number} wave @param {number} cheer @param {number} cover
 */
export function computeCapybaraEdgeShoulderPivot(side, wallSide, peekAmt, wave, cheer, cover) {
  if (side === wallSide) return { x: 0, y: 0, z: 0 };
  const k = peekAmt * wave * (1 - cheer) * (1 - cover);
  return { x: side * 0.06 * k, y: 0.04 * k, z: 0.03 * k };
}

/**
 * A paw's goal while docked at a screen edge with the keyboard hidden: both rest at the sides;
 * the outer one taps and waves in an arc round its shoulder.
 * @param {number} side @param {number} wallSide @param {number} wave @param {number} tap @param {number} duck @param {number} t
 */
export function computeCapybaraEdgePeekPawGoal(side, wallSide, wave, tap, duck, t) {
  const g = { x: side * 0.74, y: 0.48 + 0.010 * Math.sin(t / 1100) - 0.020 * duck, z: 0.16 };
  if (side === wallSide) return g;
  g.y += 0.070 * tap;
  g.z += 0.050 * tap;
  if (wave > 0.002) {
    const s = Math.sin(t / 85);
    const w = lerp3(g, { x: side * (1.34 + 0.04 * s), y: 1.61 + 0.04 * s, z: 0.16 }, wave);
    w.x += side * 0.16 * Math.sin(Math.PI * wave);
    return w;
  }
  return g;
}

/**
 * How far an arm may stretch (times its resting length).
 * @param {{typing: number, mouse: number, loungeTotal: number, pillow: number, cheer: number, stretchAct: number, peek: number, side: number}} a
 */
export function capybaraStretchLimit(a) {
  return Math.max(mix(1.06, 1.10, a.typing), a.side < 0 ? mix(1.06, 1.12, a.mouse) : 1.06,
    mix(1.06, Math.max(1.48, mix(1.06, 1.62, a.pillow)), a.loungeTotal), mix(1.06, 1.38, a.cheer),
    mix(1.06, 1.22, a.stretchAct), mix(1.06, 1.12, a.peek));
}

// ---- acts and lounges ----------------------------------------------------------------------

/**
 * @typedef {{kind: string | null, u: number, amt: number}} ActState
 * @typedef {{tracked: LoungeWeights, shown: LoungeWeights, total: number, targets: LoungeWeights,
 *   ramping: boolean}} LoungeState
 */

const zeroWeights = () => /** @type {LoungeWeights} */ (Object.fromEntries(ALL_STAGES.map((k) => [k, 0])));

/**
 * The act fade and the lounge weights from the pacing frame. An act that ends or is dropped
 * fades out (rate 16) instead of snapping; the lounge stages ramp in their windows (or follow
 * the sleep level when the lounge is the sleep pose), are normalised so the first stages never
 * add up to more than one lounge, and are masked by docking, grabbing, cheering and the shield.
 * @param {{act: ActState, lounge: LoungeState} | null} prev @param {PacingFrame} pacing
 * @param {{dt: number, sleepPose: boolean, sleepE: number, wakeQuick: boolean, peek: number, grab: number, cheer: number, shield: number}} ctx
 * @returns {{act: ActState, lounge: LoungeState}}
 */
export function stageCapybaraActs(prev, pacing, ctx) {
  const dt = ctx.dt;
  const pa = prev?.act ?? { kind: null, u: 0, amt: 0 };
  const act = { ...pa };
  if (pacing.actKind) { act.kind = pacing.actKind; act.u = pacing.actU; }
  act.amt = easeOnOff(pa.amt, pacing.actKind ? pacing.actEnv : 0, 14, 16, dt);
  if (!pacing.actKind && act.amt < 0.002) { act.kind = null; act.amt = 0; }

  const targets = zeroWeights();
  let ramping = false;
  const kind = /** @type {keyof typeof CAPY_LOUNGE_STAGES | null} */ (pacing.loungeKind);
  const stages = kind && Object.hasOwn(CAPY_LOUNGE_STAGES, kind) ? CAPY_LOUNGE_STAGES[kind] : null;
  if (stages) {
    if (ctx.sleepPose) {
      targets[stages.one] = kind === 'zen_sit' ? smooth(0, 0.90, ctx.sleepE) : smooth(0, 0.65, ctx.sleepE);
      if (stages.two) targets[stages.two] = smooth(0.25, 1, ctx.sleepE);
    } else {
      const el = pacing.loungeElapsedMs, rem = pacing.loungeRemainingMs;
      targets[stages.one] = smootherstep(0, stages.w1, el) * smootherstep(0, stages.w1, rem);
      if (stages.two && stages.w2) targets[stages.two] = smootherstep(stages.w2[0], stages.w2[1], el) * smootherstep(stages.w2[0], stages.w2[1], rem);
      ramping = el < 4400 || rem < 4400;
    }
  }
  const before = prev?.lounge.tracked ?? zeroWeights();
  const tracked = zeroWeights();
  for (const k of ALL_STAGES) tracked[k] = easeOnOff(before[k], targets[k], 15, ctx.wakeQuick ? 22 : 15, dt);
  const shown = { ...tracked };
  const firstSum = FIRST_STAGES.reduce((s, k) => s + shown[k], 0);
  if (firstSum > 1) for (const k of ALL_STAGES) shown[k] /= firstSum;
  const mask = (1 - ctx.peek) * (1 - ctx.grab) * (1 - ctx.cheer) * (1 - ctx.shield);
  for (const k of ALL_STAGES) shown[k] *= mask;
  for (const [two, one] of Object.entries(SECOND_OF)) {
    const k2 = /** @type {keyof LoungeWeights} */ (two);
    shown[k2] = Math.min(shown[k2], shown[/** @type {keyof LoungeWeights} */ (one)]);
  }
  const total = clamp(FIRST_STAGES.reduce((s, k) => s + shown[k], 0), 0, 1);
  return { act, lounge: { tracked, shown, total, targets, ramping } };
}

// ---- the pose ------------------------------------------------------------------------------

/**
 * What a paw's strike looks like to the composer (upper-body coordinates).
 * @typedef {{strikeAt: number, start: XYZ, keyPoint: XYZ | null, holdPoint: XYZ | null, holds: boolean, landed: boolean}} PawInput
 * @typedef {{x: number, y: number, z: number}} Vec
 * @typedef {{amt: number, sideSign: number, outDir: number, waveAmt: number, tapBeat: number, duckAmt: number,
 *   happyBoost?: number, rootX: number, rootY: number, rootRotY: number, rootRotZ: number, headTurn: number, headTilt: number,
 *   headNod: number, gazeX: number, gazeY: number, legSwing: number}} PeekPose
 * @typedef {{
 *   t: number, dt: number, shown: boolean, peeking: boolean, peekDir: number, beat: number, rhythmSide: number,
 *   sway: number, earKick: number, hop: number, petSide: number, sleep: number, sleepE: number, asleep: boolean,
 *   grabbed: boolean, shielding: boolean, cheering: boolean, petting: boolean, cheekyOn: boolean, typingOn: boolean,
 *   mousingOn: boolean, following: boolean,
 *   amt: {typing: number, mouse: number, hover: number, look: number, follow: number, pet: number, grab: number,
 *     shield: number, cheer: number, cheeky: number, aiWait: number, aiCelebrate: number, rhythm: number, wave: number},
 *   pk: PeekPose, ptr: {followX: number, pdx: number, pdy: number, dirX: number, dirY: number},
 *   shift: {x: number, z: number}, stepPhase: number, stepEnergy: number, tapImpulse: number, lastTapSide: number,
 *   lastStrikeAt: number, keyPaws: boolean, meanKeyX: number, click: number, clickBounce: number, jumpAt: number,
 *   pacing: PacingFrame, staged: {act: ActState, lounge: LoungeState}, hasTangerine: boolean,
 *   impulses?: {ears?: number[], tangerineUp?: number, tangerineRoll?: number},
 *   paws: {L: PawInput, R: PawInput}, coverTips?: {L: XYZ, R: XYZ} | null,
 * }} PoseInput
 *   `lastTapSide` is the side of the last striking paw; `coverTips` the cover aim of each paw in
 *   waist coordinates (the engine projects it from the camera), needed while the shield is up.
 */

/** @param {number} side */
const legState = (side) => ({
  pos: { x: side * LEG_REST.x, y: LEG_REST.y, z: LEG_REST.z }, scale: { x: 1, y: 1, z: 1 }, pitch: LEG_REST.pitch, roll: 0, yaw: side * LEG_REST.yaw,
  knee: 0, kneeRoll: 0,
});
/** @param {number} side */
const pawState = (side) => ({ target: { x: side * 0.684, y: 0.470, z: 0.17 }, wrist: 0, bend: { x: 0, y: 0, z: 0 } });

/** The pose before the first frame. */
export function initialCapybaraPose() {
  return {
    t: 0, phase: 0,
    act: { kind: /** @type {string | null} */ (null), u: 0, amt: 0 },
    lounge: { tracked: zeroWeights(), shown: zeroWeights(), total: 0, targets: zeroWeights(), ramping: false },
    lean: { pitch: 0, yaw: 0, roll: 0 },
    pelvis: { pitch: TORSO_TILT_X, yaw: 0, roll: 0 },
    waist: { bend: 0, yaw: 0, roll: 0 },
    legs: [legState(-1), legState(1)],
    head: { turn: 0, nod: BASE, tilt: 0, offY: 0, offZ: 0 },
    ears: [{ x: 0.60, v: 0 }, { x: -0.60, v: 0 }],
    tangerine: { roll: { x: 0, v: 0 }, pitch: { x: 0, v: 0 }, y: { x: 0, v: 0 } },
    face: { lid: 0, happy: 0, zen: 0, laugh: 0, shock: 0, drowsyLid: 0, coolZen: 0, gazeX: 0, gazeY: 0 },
    zenJoltAt: -1e9,
    fx: { zzz: 0, snore: 0, target: 0 },
    paws: { L: pawState(-1), R: pawState(1) },
  };
}
/** @typedef {ReturnType<typeof initialCapybaraPose>} PoseState */

/**
 * The drawn pose: the state carried to the next frame plus what the engine applies this frame.
 * @typedef {PoseState & {
 *   root: {x: number, y: number, z: number, yaw: number, roll: number},
 *   upperScale: XYZ, keyboardStand: number, b: number, jump: number, cover: number,
 *   waistQuat: {x: number, y: number, z: number, w: number},
 *   faceOut: {laugh: number, cheeky: number, shock: number, shield: number, lid: number, happy: number, zen: number, gazeX: number, gazeY: number},
 *   crease: {L: number, R: number},
 *   arms: {L: ArmOut, R: ArmOut}, landed: ('L' | 'R')[], zenJolt: boolean, loungeHeadW: number, moving: boolean,
 * }} CapybaraPose
 * @typedef {{target: XYZ, wrist: number, bend: XYZ, stretchLimit: number, thickness: number, shoulderOffset: XYZ,
 *   cover: number, mouse: number, goal: XYZ}} ArmOut
 */

/** Lounge arm points (R and L) for the shown weights; null when no lounge shows. @param {LoungeWeights} w @param {number} b */
function loungeArmPoint(w, b) {
  const ratio = (/** @type {number} */ two, /** @type {number} */ one) => (one > 1e-6 ? clamp(two / one, 0, 1) : 0);
  const lean = ratio(w.knightLean, w.knight), roll = ratio(w.napRoll, w.nap);
  /** @type {[number, {R: XYZ, L: XYZ}][]} */
  const parts = [
    [w.knight, { R: lerp3({ x: 0.84, y: 1.18, z: 0.30 }, { x: 0.82, y: 1.46, z: 0.14 }, lean), L: { x: -0.46, y: 0.64, z: 0.34 } }],
    [w.pillow, { L: { x: -0.18, y: 0.48 + 0.012 * b, z: 0.72 }, R: { x: 0.22, y: 0.46 + 0.012 * b, z: 0.68 } }],
    [w.nap, {
      R: lerp3({ x: 0.52, y: 0.56, z: 0.42 }, { x: 0.62, y: 1.24, z: 0.18 }, roll),
      L: lerp3({ x: -0.52, y: 0.56, z: 0.42 }, { x: -0.14, y: 0.66 + 0.025 * b, z: 0.48 }, roll),
    }],
    [w.zen, { R: { x: 0.28, y: 0.58 + 0.018 * b, z: 0.54 }, L: { x: -0.28, y: 0.58 + 0.018 * b, z: 0.54 } }],
  ];
  const sum = parts.reduce((s, [k]) => s + k, 0);
  if (!(sum > 1e-6)) return null;
  /** @param {'L' | 'R'} key */
  const mean = (key) => parts.reduce((a, [k, p]) => ({ x: a.x + p[key].x * k / sum, y: a.y + p[key].y * k / sum, z: a.z + p[key].z * k / sum }), { x: 0, y: 0, z: 0 });
  return { L: mean('L'), R: mean('R') };
}

/** An idle act's arm point for a paw, or null (peek_mouse's R keeps the desk idle). @param {string} kind @param {number} u @param {number} side @param {XYZ} deskIdle */
function actArmPoint(kind, u, side, deskIdle) {
  switch (kind) {
    case 'balance': return { x: side * 0.82, y: 0.78 + 0.07 * Math.sin(3 * Math.PI * u + side), z: 0.20 };
    case 'stretch': return { x: side * 0.84, y: 1.48, z: 0.22 };
    case 'peek_mouse': return side < 0 ? { x: -0.72, y: 0.66 + 0.04 * Math.sin(5 * Math.PI * u), z: 0.40 } : deskIdle;
    case 'swing': {
      const w = Math.sin(4 * Math.PI * u + (side < 0 ? 0 : Math.PI));
      return { x: side * (0.70 + 0.05 * Math.abs(w)), y: 0.66 + 0.14 * Math.max(0, w), z: 0.28 + 0.16 * w };
    }
    case 'wave_hi': return side > 0 ? { x: 0.76 + 0.10 * Math.sin(6 * Math.PI * u), y: 1.36 + 0.04 * Math.cos(6 * Math.PI * u), z: 0.22 } : { x: -0.68, y: 0.64, z: 0.28 };
    default: return null;
  }
}

/** Euler YXZ (x, y, z) as a quaternion with w >= 0. @param {number} x @param {number} y @param {number} z */
function quatYXZ(x, y, z) {
  const c1 = Math.cos(x / 2), c2 = Math.cos(y / 2), c3 = Math.cos(z / 2);
  const s1 = Math.sin(x / 2), s2 = Math.sin(y / 2), s3 = Math.sin(z / 2);
  const q = { x: s1 * c2 * c3 + c1 * s2 * s3, y: c1 * s2 * c3 - s1 * c2 * s3, z: c1 * c2 * s3 - s1 * s2 * c3, w: c1 * c2 * c3 + s1 * s2 * s3 };
  return q.w < 0 ? { x: -q.x, y: -q.y, z: -q.z, w: -q.w } : q;
}

/**
 * What every part of one frame's pose reads: the input, the previous pose and the amounts
 * derived from them once.
 * @param {PoseState} prev @param {PoseInput} inp
 */
function poseFrame(prev, inp) {
  const { amt: amounts, pk: peek } = inp;
  const { act, lounge } = inp.staged;
  const lounges = lounge.shown, loungeTotal = lounge.total;
  // Peeking, being held and cheering each take the body off the ground's rules.
  const grounded = (1 - peek.amt) * (1 - amounts.grab) * (1 - amounts.cheer);
  const actAmount = act.kind ? act.amt : 0;
  return {
    prev, inp, t: inp.t, dt: inp.dt, amounts, peek, ptr: inp.ptr, pacing: inp.pacing, act, lounge, lounges, loungeTotal, grounded,
    squat: amounts.typing * (1 - 0.52 * amounts.mouse) * grounded,
    followBody: Math.max(amounts.mouse, 0.72 * amounts.follow) * (1 - amounts.typing) * (1 - loungeTotal) * (1 - amounts.shield) *
      (1 - inp.sleepE) * grounded,
    torsoFreedom: (1 - 0.72 * amounts.typing) * (1 - loungeTotal) * (1 - amounts.shield),
    actAmount,
    actOf: (/** @type {string} */ k) => (act.kind === k ? actAmount : 0),
    cover: coverOf(amounts.shield),
    crouch: lounges.nap * (1 - lounges.napRoll),
  };
}
/** @typedef {ReturnType<typeof poseFrame>} PoseFrame */

/** Breathing (slower when drowsy) and the jump's arc and squash. @param {PoseFrame} c */
function breathAndJump({ prev, inp, t, dt, lounges }) {
  const drowsy = Math.max(inp.sleepE, lounges.napRoll, lounges.pillowRest, 0.85 * lounges.zen);
  const phase = prev.phase + dt * mix(1.75, 0.92, drowsy);
  const jumpU = (t - inp.jumpAt) / JUMP.ms;
  const inJump = jumpU >= 0 && jumpU < 1;
  return {
    phase, breath: Math.sin(phase), inJump,
    jump: inJump ? JUMP.height * Math.sin(Math.PI * jumpU) : 0,
    squash: inJump ? Math.sin(Math.PI * jumpU) * (JUMP.squash * Math.cos(2 * Math.PI * jumpU) + JUMP.squashFloor) : 0,
  };
}
/** @typedef {ReturnType<typeof breathAndJump>} Breath */

/** The root: hops, bounces, the lounges' places and the peek's. @param {PoseFrame} c @param {Breath} br */
function composeRoot({ inp, t, amounts, peek, lounges, loungeTotal, grounded, squat, crouch }, { phase, jump }) {
  const knightLean = lounges.knightLean;
  const sinceStrike = t - inp.lastStrikeAt;
  const tapBounce = -0.016 * Math.exp(-Math.max(0, sinceStrike) / JUMP.tapDecayMs) * amounts.typing;
  const stepBounce = (-0.024 * inp.tapImpulse + 0.016 * Math.sin(2 * inp.stepPhase) * inp.stepEnergy) * amounts.typing * grounded;
  const { knight: KN, pillow: PL, nap: NP, napRoll: NR, zen: ZN, pillowRest: PR } = ROOT_LOUNGE;
  const loungeShift = {
    x: -KN.x * lounges.knight + PL.x * lounges.pillow - NP.x * lounges.nap - NR.x * lounges.napRoll,
    y: KN.bob * Math.abs(Math.sin(Math.PI * lounges.knight)) * (1 - knightLean) - PL.y * lounges.pillow - PR.y * lounges.pillowRest -
      NP.y * crouch + NR.y * lounges.napRoll - ZN.y * lounges.zen,
    z: KN.z * lounges.knight + PL.z * lounges.pillow - NP.z * lounges.nap - ZN.z * lounges.zen,
  };
  const rootY = inp.hop * mix(0.18, 0.025, squat) * (1 - loungeTotal) + jump + tapBounce + 0.038 * amounts.rhythm * inp.beat + inp.clickBounce -
    0.120 * amounts.typing * grounded + stepBounce + amounts.grab * (0.08 + 0.025 * Math.sin(t / 120)) + loungeShift.y;
  const loungeYaw = ROOT_LOUNGE.knightLean.yaw * lounges.knightLean + NR.yaw * lounges.napRoll;
  const loungeRoll = -ROOT_LOUNGE.knightLean.roll * lounges.knightLean - NR.roll * lounges.napRoll + ZN.roll * Math.sin(ZN.rollRate * phase) * lounges.zen;
  const baseX = inp.shift.x * (1 - loungeTotal) + loungeShift.x, baseZ = PET_Z + inp.shift.z * (1 - loungeTotal) + loungeShift.z;
  const root = {
    x: mix(baseX, peek.rootX, peek.amt), y: mix(rootY, peek.rootY + 0.45 * jump, peek.amt), z: mix(baseZ, PET_Z, peek.amt),
    yaw: mix(loungeYaw, peek.rootRotY, peek.amt), roll: mix(loungeRoll, peek.rootRotZ, peek.amt),
  };
  return { root, sinceStrike, tapBounce, stepBounce };
}

/** The upper body's breathing scale and its lean. @param {PoseFrame} c @param {Breath} br */
function composeUpperBody(c, { phase, breath, squash }) {
  const { prev, inp, dt, amounts, peek, ptr, pacing, act, lounges, loungeTotal, grounded, torsoFreedom, actOf } = c;
  const tapSquash = 0.028 * inp.tapImpulse * grounded, crouchSquash = 0.028 * amounts.typing * grounded;
  const stretchA = actOf('stretch');
  const upperScale = {
    x: 1 + 0.012 * breath + squash + tapSquash + 0.6 * crouchSquash - 0.022 * stretchA,
    y: 1 + 0.014 * breath - 0.045 * Math.max(inp.sleepE, 0.4 * lounges.napRoll, 0.35 * lounges.pillowRest, 0.3 * lounges.zen) -
      1.35 * (squash + tapSquash) - crouchSquash + 0.045 * stretchA,
    z: 1 + 0.014 * breath + 0.5 * squash + 0.6 * tapSquash + 0.5 * crouchSquash,
  };
  const pdy = ptr.pdy;
  const look = pdy > 0.25 ? 0.10 * Math.tanh(0.65 * (pdy - 0.25)) : pdy < -0.45 ? -0.08 * Math.tanh(0.45 * (-pdy - 0.45)) : 0;
  const peekMouseA = actOf('peek_mouse');
  const glance = pacing.glance;
  const sways = 0.045 * Math.sin(3 * Math.PI * act.u) * actOf('balance') + 0.055 * Math.sin(4 * Math.PI * act.u) * actOf('swing');
  const leanGoal = {
    pitch: amounts.rhythm * (0.03 + 0.04 * inp.beat) + look * amounts.follow * torsoFreedom + 0.08 * inp.sleepE * (1 - Math.min(1, 2 * loungeTotal)) +
      0.07 * peekMouseA,
    yaw: ((inp.peeking ? inp.peekDir * (0.14 + 0.05 * inp.beat)
      : ptr.followX * 0.055 * amounts.follow * torsoFreedom + 0.35 * glance.turn * (1 - amounts.follow) * torsoFreedom) - 0.08 * peekMouseA) * (1 - peek.amt),
    roll: (-0.08 * amounts.cheer + 0.04 * amounts.cheeky + 0.010 * Math.sin(0.5 * phase) * torsoFreedom + sways + 0.08 * inp.sway * torsoFreedom) *
      (1 - 0.72 * peek.amt),
  };
  const leanNow = {
    pitch: easeTo(prev.lean.pitch, leanGoal.pitch, EASE_RATE.lean, dt), yaw: easeTo(prev.lean.yaw, leanGoal.yaw, EASE_RATE.lean, dt),
    roll: easeTo(prev.lean.roll, leanGoal.roll, EASE_RATE.lean, dt),
  };
  return { upperScale, leanGoal, leanNow, stretchA, peekMouseA, glance };
}

/** The pelvis and the waist over it (the two-part spine). @param {PoseFrame} c @param {number} sinceStrike */
function composeSpine(c, sinceStrike) {
  const { prev, inp, dt, amounts, ptr, lounges, grounded, followBody, crouch } = c;
  const keyDx = inp.meanKeyX - inp.shift.x;
  const stepS = Math.sin(inp.stepPhase) * inp.stepEnergy;
  const pelvisGoal = {
    pitch: TORSO_TILT_X + (0.07 * amounts.typing + 0.030 * inp.tapImpulse * amounts.typing + 0.12 * lounges.pillow + 0.30 * lounges.pillowRest +
      0.18 * crouch + 0.06 * lounges.zen) * grounded,
    yaw: ((inp.keyPaws ? clamp(0.14 * keyDx, -0.14, 0.14) : 0.025 * ptr.dirX * followBody) + 0.06 * stepS * amounts.typing - 0.08 * lounges.knightLean) *
      grounded,
    roll: ((0.075 * inp.lastTapSide * inp.tapImpulse + 0.090 * stepS + clamp(-0.08 * inp.shift.x, -0.08, 0.08) + 0.09 * inp.sway) * amounts.typing -
      0.014 * ptr.dirX * followBody - 0.05 * lounges.knightLean) * grounded,
  };
  const pelvis = {
    pitch: easeTo(prev.pelvis.pitch, pelvisGoal.pitch, EASE_RATE.pelvis, dt), yaw: easeTo(prev.pelvis.yaw, pelvisGoal.yaw, EASE_RATE.pelvis, dt),
    roll: easeTo(prev.pelvis.roll, pelvisGoal.roll, EASE_RATE.pelvis, dt),
  };
  const strikeSide = inp.lastTapSide;
  const waistGoal = {
    bend: (0.30 * amounts.typing + 0.08 * amounts.shield + 0.040 * inp.tapImpulse * amounts.typing + 0.055 * inp.hop * amounts.typing +
      0.05 * lounges.knightLean + 0.18 * lounges.pillow + 0.46 * lounges.pillowRest + 0.24 * crouch + 0.08 * lounges.napRoll + 0.14 * lounges.zen) * grounded,
    yaw: ((inp.keyPaws ? clamp(0.20 * keyDx, -0.20, 0.20) : 0.045 * ptr.dirX * followBody) - 0.05 * stepS * amounts.typing - 0.10 * lounges.knightLean) *
      grounded,
    roll: (-0.45 * pelvis.roll - 0.010 * ptr.dirX * followBody +
      (inp.keyPaws && sinceStrike < 180 ? 0.065 * strikeSide : 0.042 * amounts.rhythm * inp.rhythmSide * inp.beat) + 0.10 * lounges.napRoll) * grounded,
  };
  const waist = {
    bend: easeTo(prev.waist.bend, waistGoal.bend, EASE_RATE.waist, dt), yaw: easeTo(prev.waist.yaw, waistGoal.yaw, EASE_RATE.waist, dt),
    roll: easeTo(prev.waist.roll, waistGoal.roll, EASE_RATE.waist, dt),
  };
  return {
    pelvisGoal, pelvis, waistGoal, waist, strikeSide,
    waistQuat: quatYXZ(waist.bend, waist.yaw, waist.roll), spinePitch: pelvis.pitch - TORSO_TILT_X + waist.bend,
  };
}

/**
 * One leg's goal: the typing stance's kicks and plants, held, cheering, peeking, then each lounge.
 * @param {PoseFrame} c @param {number} side @param {number} phase @param {number} jump @param {number} pelvisRoll @param {number} strikeSide
 */
function legGoal(c, side, phase, jump, pelvisRoll, strikeSide) {
  const { inp, t, amounts, peek, act, lounges, grounded, squat, crouch, actOf } = c;
  const wallSide = peek.sideSign;
  const knightLean = lounges.knightLean;
  const stepWave = Math.sin(inp.stepPhase + (side < 0 ? 0 : Math.PI));
  const opposite = side !== strikeSide;
  const kick = clamp(Math.max(0, stepWave) * inp.stepEnergy + (opposite ? 0.60 * inp.tapImpulse : 0), 0, 1.15) * squat;
  const plant = Math.max(0, -stepWave) * inp.stepEnergy * squat;
  const g = {
    pos: { x: side * LEG_REST.x + side * (0.022 * squat + 0.030 * kick), y: LEG_REST.y + 0.070 * squat + 0.062 * kick - 0.010 * plant,
      z: LEG_REST.z - 0.010 * squat + 0.018 * kick },
    scale: { x: 1 + 0.04 * squat - 0.02 * kick + 0.02 * plant, y: 1 - 0.07 * squat + 0.05 * kick - 0.03 * plant, z: 1 + 0.04 * squat - 0.02 * kick + 0.02 * plant },
    pitch: LEG_REST.pitch - 0.32 * squat - 0.14 * kick + 0.04 * plant,
    roll: side * (0.44 * squat + 0.34 * kick - 0.06 * plant) - 0.65 * pelvisRoll * (1 - 0.6 * kick) * squat * grounded,
    yaw: side * (LEG_REST.yaw + 0.24 * squat + 0.09 * kick) + 0.06 * stepWave * inp.stepEnergy * squat,
    knee: (0.34 * squat - 0.08 * kick + 0.06 * plant) * grounded,
    kneeRoll: -side * (0.32 * squat - 0.22 * kick + 0.04 * plant) * grounded,
  };
  g.pos.y += 0.025 * amounts.grab * Math.sin(t / 110 + (side < 0 ? 0 : Math.PI)) + 0.02 * jump;
  g.pos.x += side * 0.05 * amounts.grab;
  if (side < 0) { g.pos.y += 0.12 * amounts.cheer; g.roll -= 0.40 * amounts.cheer; g.pitch -= 0.22 * amounts.cheer; } else g.roll += 0.08 * amounts.cheer;
  if (peek.amt > 0) {
    if (side !== wallSide) { g.roll += side * peek.legSwing * peek.amt; g.pitch += 0.14 * Math.sin(t / 520) * peek.amt; }
    else { g.roll += wallSide * 0.06 * peek.amt; g.pitch += 0.06 * peek.amt; }
  }
  // Lounges.
  const { knightLean: KL, pillow: PL, crouch: CR, napRoll: NR, zen: ZN } = LEG_LOUNGE;
  if (side < 0) {
    g.pos.x += KL.x * knightLean; g.pos.y -= KL.y * knightLean; g.pos.z += KL.z * knightLean; g.roll += KL.roll * knightLean;
    g.pitch -= KL.pitch * knightLean; g.yaw -= KL.yaw * knightLean; g.knee += KL.knee * knightLean;
  } else g.roll += KL.otherRoll * knightLean;
  g.pos.x += side * PL.x * lounges.pillow; g.pos.y += PL.y * lounges.pillow; g.pos.z -= PL.z * lounges.pillow;
  g.pitch += PL.pitch * lounges.pillow; g.yaw += side * PL.yaw * lounges.pillow; g.roll += side * PL.roll * lounges.pillow;
  g.knee += PL.knee * lounges.pillow;
  g.pos.y += CR.y * crouch; g.pitch -= CR.pitch * crouch; g.roll += side * CR.roll * crouch; g.knee += CR.knee * crouch;
  if (side < 0) {
    g.pos.x += NR.x * lounges.napRoll; g.pos.y -= NR.y * lounges.napRoll; g.pos.z += NR.z * lounges.napRoll;
    g.pitch += (-NR.pitch + NR.pitchSway * Math.sin(NR.swayRate * phase)) * lounges.napRoll; g.roll += NR.roll * lounges.napRoll;
    g.knee += NR.knee * lounges.napRoll;
  } else { g.pitch -= NR.otherPitch * lounges.napRoll; g.roll += NR.otherRoll * lounges.napRoll; g.knee += NR.otherKnee * lounges.napRoll; }
  g.pos.x += side * ZN.x * lounges.zen; g.pos.y += ZN.y * lounges.zen; g.pos.z += ZN.z * lounges.zen;
  g.pitch += (-ZN.pitch + ZN.pitchSway * side * Math.sin(ZN.swayRate * phase)) * lounges.zen; g.roll += side * ZN.roll * lounges.zen;
  g.yaw += side * ZN.yaw * lounges.zen;
  g.knee += ZN.knee * lounges.zen;
  const swingA = actOf('swing');
  if (swingA > 0) {
    const s4 = Math.sin(4 * Math.PI * act.u);
    const lift = 0.045 * Math.max(0, side < 0 ? s4 : -s4) * swingA;
    g.pos.y += lift;
    g.pitch -= 2.2 * lift;
  }
  return g;
}

/** Both legs eased towards their goals. @param {PoseFrame} c @param {Breath} br @param {number} pelvisRoll @param {number} strikeSide */
function composeLegs(c, { phase, jump }, pelvisRoll, strikeSide) {
  const dt = c.dt;
  return [-1, 1].map((side, i) => {
    const p = c.prev.legs[i];
    const g = legGoal(c, side, phase, jump, pelvisRoll, strikeSide);
    const ease3 = (/** @type {XYZ} */ a, /** @type {XYZ} */ goal) => ({
      x: easeTo(a.x, goal.x, EASE_RATE.legPos, dt), y: easeTo(a.y, goal.y, EASE_RATE.legPos, dt), z: easeTo(a.z, goal.z, EASE_RATE.legPos, dt),
    });
    return {
      pos: ease3(p.pos, g.pos), scale: ease3(p.scale, g.scale), pitch: easeTo(p.pitch, g.pitch, EASE_RATE.legPitchRoll, dt),
      roll: easeTo(p.roll, g.roll, EASE_RATE.legPitchRoll, dt), yaw: easeTo(p.yaw, g.yaw, EASE_RATE.legYaw, dt),
      knee: easeTo(p.knee, g.knee, EASE_RATE.knee, dt), kneeRoll: easeTo(p.kneeRoll, g.kneeRoll, EASE_RATE.knee, dt),
    };
  });
}

/**
 * The zen sit's slow nod with the jolt awake after it, and the lid it leaves.
 * @param {PoseFrame} c
 */
function zenNodding({ prev, t, pacing, lounges }) {
  const zenHead = smootherstep(0.25, 0.85, lounges.zen);
  let zenNod = 0, joltLid = 0.96, zenJolt = false;
  if (zenHead > 0.01) {
    const cycle = pacing.zenNodCycle;
    if (cycle < 0.70) zenNod = 0.24 * smooth(0.05, 0.70, cycle);
    else {
      const u = clamp((cycle - 0.70) / 0.16, 0, 1);
      zenNod = 0.24 * (1 - smooth(0, 0.45, u)) - 0.10 * Math.sin(Math.PI * u);
      joltLid = mix(0.28, 0.92, smooth(0.45, 1, u));
    }
    zenJolt = zenHead > 0.8 && cycle > 0.71 && cycle < 0.76 && t - prev.zenJoltAt > 1200;
  }
  return { zenHead, zenNod, joltLid, zenJolt };
}

/**
 * The head's goal: idle glances or the pointer, then each overlay pulling it in turn (peek,
 * waiting AI, look, rhythm, pat, cheek, celebration, lounges, acts, sleep, docking, shield).
 * @param {PoseFrame} c @param {Breath} br @param {number} spinePitch @param {number} strikeSide
 * @param {{glance: PacingFrame['glance']}} upper
 */
function headGoal(c, { phase, breath }, spinePitch, strikeSide, { glance }) {
  const { inp, t, amounts, peek, ptr, act, lounges, actAmount } = c;
  const pdy = ptr.pdy;
  const idle = { turn: glance.turn, nod: BASE + 0.012 * breath - 0.22 * glance.gazeY - 0.78 * spinePitch, tilt: glance.tilt + 0.010 * Math.sin(0.5 * phase) };
  const followX = ptr.followX;
  const follow = {
    turn: 0.37 * followX,
    nod: (pdy >= 0 ? clamp(BASE + 0.26 * Math.tanh(0.56 * pdy), BASE, BASE + 0.24) : clamp(BASE + 0.16 * Math.tanh(0.50 * pdy), BASE - 0.15, BASE)) -
      0.78 * spinePitch,
    tilt: clamp(-0.085 * followX, -0.085, 0.085),
  };
  const goal = {
    turn: mix(idle.turn, follow.turn, amounts.follow), nod: mix(idle.nod, follow.nod, amounts.follow), tilt: mix(idle.tilt, follow.tilt, amounts.follow),
  };
  /** @param {number} w @param {number} turn @param {number} nod @param {number} tilt */
  const pull = (w, turn, nod, tilt) => {
    if (!(w > 0)) return;
    const k = Math.min(1, w);
    goal.turn = mix(goal.turn, turn, k); goal.nod = mix(goal.nod, nod, k); goal.tilt = mix(goal.tilt, tilt, k);
  };
  if (inp.peeking && amounts.follow < 0.99) {
    pull((1 - amounts.follow) * 0.85, inp.peekDir * 0.22 + 0.04 * Math.sin(t / 2400), BASE - 0.02, -inp.peekDir * 0.09 + 0.03 * Math.sin(t / 3000));
  }
  pull(amounts.aiWait, 0.10, BASE - 0.03, 0.11 + 0.05 * Math.sin(t / 360));
  pull(amounts.look, 0.15 * strikeSide * (1 - 0.3 * amounts.typing), BASE + 0.14 - 0.92 * spinePitch, 0);
  pull(amounts.rhythm, inp.peeking ? inp.peekDir * (0.24 + 0.08 * inp.beat) : inp.rhythmSide * 0.14, BASE - 0.03 + 0.09 * inp.beat,
    -inp.peekDir * 0.10 + inp.rhythmSide * (0.06 + 0.08 * inp.beat));
  pull(amounts.pet, -0.08 * inp.petSide, BASE - 0.04, 0.13 * inp.petSide + 0.05 * Math.sin(t / 300));
  pull(amounts.cheeky, 0.06, BASE + 0.02, 0.16);
  pull(amounts.aiCelebrate, 0, BASE - 0.03, 0.08 * Math.sin(t / 140));
  // Lounges, with the zen sit's slow nod and the jolt awake after it.
  const zen = zenNodding(c);
  const deny = (1 - amounts.grab) * (1 - amounts.cheer) * (1 - amounts.shield) * (1 - amounts.pet) * (1 - smooth(0, 0.18, peek.amt));
  const headSum = lounges.napRoll + lounges.knightLean + lounges.pillowRest + zen.zenHead;
  const loungeHeadW = smootherstep(0, 1, Math.min(1, headSum)) * deny;
  if (loungeHeadW > 0 && headSum > 1e-6) {
    const parts = [
      [lounges.knightLean, -0.14, BASE + 0.05 - 0.35 * spinePitch, -0.10],
      [lounges.pillowRest, 0.06, TORSO_TILT_X - 0.74, 0.28],
      [lounges.napRoll, 0, BASE + 0.08 - 0.35 * spinePitch, 0.32],
      [zen.zenHead, 0, BASE + 0.04 + zen.zenNod - 0.35 * spinePitch, 0],
    ];
    const m = parts.reduce((a, [w, tu, no, ti]) => [a[0] + w * tu / headSum, a[1] + w * no / headSum, a[2] + w * ti / headSum], [0, 0, 0]);
    pull(loungeHeadW, m[0], m[1], m[2]);
  }
  const actHeadW = actAmount * (1 - inp.sleepE) * (1 - amounts.grab) * (1 - amounts.cheer) * (1 - amounts.shield) * (1 - amounts.look) * (1 - amounts.pet);
  if (actHeadW > 0 && act.kind) {
    const u = act.u;
    if (act.kind === 'balance') pull(actHeadW, goal.turn, goal.nod - 0.04, goal.tilt + 0.16 * Math.sin(3 * Math.PI * u));
    else if (act.kind === 'stretch') pull(actHeadW, goal.turn, BASE - 0.12, goal.tilt + 0.05 * Math.sin(2 * Math.PI * u));
    else if (act.kind === 'peek_mouse') pull(actHeadW, -0.18, BASE + 0.24, 0.10);
    else if (act.kind === 'swing') {
      pull(actHeadW, goal.turn, goal.nod + 0.04 * Math.abs(Math.sin(4 * Math.PI * u)), goal.tilt + 0.09 * Math.sin(4 * Math.PI * u));
    } else if (act.kind === 'wave_hi') pull(actHeadW, 0.08, goal.nod, 0.13);
  }
  pull(inp.sleepE * (1 - amounts.shield) * (1 - amounts.grab) * (1 - amounts.pet) * (1 - loungeHeadW), 0, BASE + 0.28, 0.09);
  if (peek.amt > 0) {
    const following = inp.following;
    pull(peek.amt * (1 - inp.sleepE) * (1 - amounts.shield) * (1 - amounts.grab) * (1 - amounts.cheer),
      peek.headTurn + (following ? clamp(0.18 * Math.tanh(0.28 * ptr.pdx), -0.18, 0.18) : 0),
      BASE + peek.headNod + (following ? clamp(0.14 * Math.tanh(0.35 * pdy), -0.10, 0.14) : 0),
      peek.headTilt + peek.outDir * 0.04 * peek.waveAmt);
  }
  pull(amounts.shield, 0, BASE + 0.18, 0.04);
  goal.tilt += 0.05 * inp.earKick;
  return { goal, zen, deny, loungeHeadW };
}

/** The head eased to its goal, with its offsets while typing, resting on the pillow or shielding. @param {PoseFrame} c @param {{turn: number, nod: number, tilt: number}} goal */
function composeHead({ prev, inp, dt, amounts, lounges, grounded }, goal) {
  const fastHead = inp.shielding || amounts.shield > 0.08;
  return {
    turn: easeTo(prev.head.turn, goal.turn, fastHead ? EASE_RATE.headFast : EASE_RATE.head, dt),
    nod: easeTo(prev.head.nod, goal.nod, fastHead ? EASE_RATE.headFast : EASE_RATE.head, dt),
    tilt: easeTo(prev.head.tilt, goal.tilt, fastHead ? EASE_RATE.headTiltFast : EASE_RATE.headTilt, dt),
    offY: -(amounts.typing * 0.085 + lounges.pillowRest * 0.15 + amounts.shield * 0.082) * grounded,
    offZ: (lounges.pillowRest * 0.06 + amounts.shield * 0.05) * grounded,
  };
}

/**
 * The ears and the tangerine on their springs, kicked by impulses and the zen jolt.
 * @param {PoseFrame} c @param {{turn: number, nod: number, tilt: number}} head @param {number} jump @param {number} bounce @param {boolean} zenJolt
 */
function composeSprings({ prev, inp, t, dt, amounts, actOf }, head, jump, bounce, zenJolt) {
  const impulses = inp.impulses ?? {};
  const ears = [-1, 1].map((side, i) => {
    const goal = -side * 0.60 + 0.05 * Math.sin(t / 110 + side) * amounts.typing + (jump > 0.02 ? side * 0.08 : 0) -
      0.30 * head.tilt - side * 0.20 * (head.nod - BASE);
    const kick = (impulses.ears?.[i] ?? 0) + (zenJolt ? 1.1 : 0);
    return stepSpring({ x: prev.ears[i].x, v: prev.ears[i].v + side * kick }, goal, 12, dt);
  });
  const tangerineOn = inp.hasTangerine;
  const balanceA = actOf('balance');
  const rollGoal = -head.tilt * mix(0.45, 0.85, balanceA) + 0.04 * Math.sin(t / 120) * amounts.typing;
  const tangerine = {
    roll: stepSpring({ x: prev.tangerine.roll.x, v: prev.tangerine.roll.v + (tangerineOn ? (impulses.tangerineRoll ?? 0) + (zenJolt ? 0.9 : 0) : 0) },
      rollGoal, 10, dt),
    pitch: stepSpring(prev.tangerine.pitch, -0.32 * (head.nod - BASE), 10, dt),
    y: stepSpring({ x: prev.tangerine.y.x, v: prev.tangerine.y.v + (tangerineOn ? (impulses.tangerineUp ?? 0) + (zenJolt ? 0.14 : 0) : 0) },
      clamp(0.03 * jump + 0.14 * bounce, -0.008, 0.024), 14, dt),
  };
  return { ears, tangerine };
}

/**
 * The face: lids, expressions and the gaze, and the creases the paws leave.
 * @param {PoseFrame} c @param {{zenHead: number, joltLid: number}} zen @param {number} deny @param {number} jump @param {number} strikeSide
 * @param {{peekMouseA: number, glance: PacingFrame['glance']}} upper
 */
function composeFace(c, { zenHead, joltLid }, deny, jump, strikeSide, { peekMouseA, glance }) {
  const { prev, inp, dt, amounts, peek, ptr, pacing, lounges, loungeTotal } = c;
  const pdy = ptr.pdy;
  const pf = prev.face;
  const coolGoal = 0.78 * lounges.knightLean * deny;
  const drowsyGoal = Math.max(0.96 * lounges.pillowRest, 0.96 * lounges.napRoll, zenHead * joltLid) * deny;
  const coolZen = easeTo(pf.coolZen, coolGoal, coolGoal > 0 ? 10 : 14, dt);
  const drowsyLid = easeTo(pf.drowsyLid, drowsyGoal, drowsyGoal > 0 ? 10 : 16, dt);
  const blinking = pacing.blinkClosed && !inp.grabbed && !inp.cheering && !inp.cheekyOn && coolZen < 0.3 && drowsyLid < 0.3;
  const lid = easeTo(pf.lid, Math.max(inp.sleep, amounts.shield, drowsyLid, blinking ? 1 : 0), 22, dt);
  const happy = easeTo(pf.happy, inp.petting ? 1 : 0, 18, dt);
  const zen = easeTo(pf.zen, coolZen * (1 - lid), 14, dt);
  const awake = !inp.asleep;
  const shock = easeTo(pf.shock, inp.grabbed && awake && !inp.shielding && !inp.cheering ? 1 : 0, 20, dt);
  const laugh = easeTo(pf.laugh, (inp.cheering || inp.petting || jump > 0.04) && awake && !inp.shielding && !inp.grabbed && !inp.cheekyOn ? 1 : 0, 20, dt);
  const followGoal = computeCapybaraFollowTargets({ source: 'local', pdx: ptr.pdx, pdy: ptr.pdy });
  let gazeX = mix(clamp(glance.gazeX, -0.15, 0.15), clamp(0.22 * ptr.followX, -0.22, 0.22), amounts.follow);
  let gazeY = mix(clamp(glance.gazeY, -0.08, 0.12), followGoal.gazeY, amounts.follow);
  const towards = (/** @type {number} */ x, /** @type {number} */ y, /** @type {number} */ w) => {
    const k = clamp(w, 0, 1); gazeX = mix(gazeX, x, k); gazeY = mix(gazeY, y, k);
  };
  towards(-0.12, -0.04, coolZen * (1 - amounts.follow));
  towards(0.14 * strikeSide, -0.08, amounts.look);
  towards(-0.15, -0.09, peekMouseA * (1 - amounts.follow) * (1 - amounts.look) * (1 - inp.sleepE));
  if (peek.amt > 0.005 && inp.sleepE < 0.9) {
    towards(clamp(peek.gazeX + (inp.following ? 0.12 * Math.tanh(0.35 * ptr.pdx) : 0), -0.22, 0.22),
      clamp(peek.gazeY - (inp.following ? 0.12 * Math.tanh(0.50 * pdy) : 0), -0.24, 0.13), peek.amt * (1 - inp.sleepE));
  }
  const face = { lid, happy, zen, laugh, shock, drowsyLid, coolZen, gazeX: easeTo(pf.gazeX, gazeX, 18, dt), gazeY: easeTo(pf.gazeY, gazeY, 18, dt) };
  const faceOut = {
    laugh, cheeky: amounts.cheeky * (1 - laugh) * (1 - shock), shock, shield: amounts.shield, lid, happy, zen, gazeX: face.gazeX, gazeY: face.gazeY,
  };
  const creaseFade = Math.max(amounts.cheer, amounts.grab, amounts.shield, loungeTotal);
  const crease = { L: 1 - Math.max(creaseFade, amounts.mouse), R: 1 - Math.max(creaseFade, amounts.wave) };
  return { face, faceOut, crease, gazeGoal: { x: gazeX, y: gazeY }, coolGoal, drowsyGoal };
}

/**
 * A paw's goal before any strike: the desk, the mouse, hovering, an act and a lounge while the
 * keyboard shows, else the rest or the docked arc; then the AI wave, cheering and being held.
 * @param {PoseFrame} c @param {'L' | 'R'} key @param {number} breath @param {{L: XYZ, R: XYZ} | null} loungeArms
 */
function pawGoal(c, key, breath, loungeArms) {
  const { inp, t, amounts, peek, ptr, act, loungeTotal, actAmount } = c;
  const side = key === 'L' ? -1 : 1;
  const other = inp.paws[key === 'L' ? 'R' : 'L'];
  let goal, wristGoal = 0;
  if (inp.shown) {
    const sway = (side < 0 ? 1 - amounts.mouse : 1 - 0.45 * amounts.mouse) * (1 - amounts.hover) * (1 - loungeTotal);
    const idle = CAPY_PAW_ANCHORS.deskIdle;
    const desk = { x: side * (idle.x + (0.008 + 0.004 * breath) * sway), y: idle.y + 0.014 * breath, z: idle.z + 0.008 * breath * sway };
    goal = desk;
    if (side < 0) {
      goal = lerp3(goal, computeCapybaraMouseGestureGoal(ptr.dirX, ptr.dirY, inp.click, breath), amounts.mouse);
      wristGoal = mix(wristGoal, 0.12 - 0.34 * inp.click, amounts.mouse);
    } else goal = lerp3(goal, { x: desk.x, y: desk.y + 0.014 * breath, z: desk.z + 0.025 }, amounts.mouse * (1 - amounts.hover));
    const otherStriking = t - other.strikeAt < CAPY_STRIKE_MS + 40 && t >= other.strikeAt;
    const hv = CAPY_PAW_ANCHORS.hover;
    const hover = { x: side * (hv.x + (otherStriking ? 0.08 : 0)), y: hv.y + (otherStriking ? 0.14 : 0), z: hv.z };
    const hoverW = side < 0 ? amounts.hover * (1 - amounts.mouse) : amounts.hover;
    goal = lerp3(goal, hover, hoverW);
    wristGoal = mix(wristGoal, 0.20, hoverW);
    const actPoint = act.kind ? actArmPoint(act.kind, act.u, side, desk) : null;
    if (actPoint) goal = lerp3(goal, actPoint, actAmount * (1 - amounts.mouse) * (1 - amounts.hover));
    if (loungeArms) goal = lerp3(goal, loungeArms[key], loungeTotal);
  } else {
    const r = CAPY_PAW_ANCHORS.rest;
    goal = { x: side * (r.x + 0.008 * breath), y: r.y + 0.014 * breath + 0.065 * amounts.rhythm * inp.beat, z: r.z + 0.008 * breath + 0.05 * amounts.rhythm };
    if (peek.amt > 0) goal = lerp3(goal, computeCapybaraEdgePeekPawGoal(side, peek.sideSign, peek.waveAmt, peek.tapBeat, peek.duckAmt, t), peek.amt);
  }
  if (shouldApplyCapybaraAiWave(key, amounts.wave, inp.shown, peek.amt)) {
    goal = lerp3(goal, { x: 0.86 + 0.12 * Math.sin(t / 72), y: 1.56 + 0.06 * Math.cos(t / 72), z: 0.16 }, amounts.wave);
  }
  goal = lerp3(goal, side < 0 ? { x: -0.82, y: 1.93 + 0.04 * Math.sin(t / 78 - 1), z: 0.12 } : { x: 0.84, y: 1.88 + 0.04 * Math.sin(t / 78 + 1), z: 0.12 },
    amounts.cheer);
  goal = lerp3(goal, { x: side * 0.84, y: 0.72 + 0.03 * Math.sin(t / 120 + (side < 0 ? 0 : 1.6)), z: 0.10 }, amounts.grab);
  return { goal, wristGoal };
}

/**
 * Where a paw is this frame: rising to and pressing its key, holding one, else following its
 * goal. Reports whether it has just landed on its key.
 * @param {PoseFrame} c @param {'L' | 'R'} key @param {XYZ} goal @param {number} wristGoal
 */
function pawTarget({ prev, inp, t, dt, amounts }, key, goal, wristGoal) {
  const side = key === 'L' ? -1 : 1;
  const pin = inp.paws[key];
  const pp = prev.paws[key];
  let target = pp.target;
  let wrist = wristGoal;
  let landed = false;
  const since = t - pin.strikeAt;
  if (inp.shown && pin.keyPoint && since >= 0 && since < CAPY_STRIKE_MS) {
    if (since < CAPY_RISE_MS) {
      const u = since / CAPY_RISE_MS;
      const s = smooth(0, 1, u), arc = Math.sin(Math.PI * u);
      target = lerp3(pin.start, pin.keyPoint, s);
      target = { x: target.x + side * 0.08 * arc, y: target.y + 0.26 * arc, z: target.z };
      wrist = 0.26;
    } else {
      if (!pin.landed) landed = true;
      const u = (since - CAPY_RISE_MS) / (CAPY_STRIKE_MS - CAPY_RISE_MS);
      const hv = CAPY_PAW_ANCHORS.hover;
      target = lerp3(pin.keyPoint, { x: side * hv.x, y: hv.y, z: hv.z }, 0.48 * smooth(0, 1, u));
      wrist = -0.24;
    }
  } else {
    if (!pin.landed && pin.strikeAt > -1e8) landed = true;
    if (inp.shown && pin.holds && pin.holdPoint) {
      target = lerp3(pp.target, pin.holdPoint, 1 - Math.exp(-EASE_RATE.pawHold * dt));
      wrist = -0.24;
    } else {
      const fast = amounts.hover > 0.1 || amounts.cheer > 0.02 || amounts.grab > 0.02 || amounts.wave > 0.02 || (side < 0 && amounts.mouse > 0.05);
      target = lerp3(pp.target, goal, 1 - Math.exp(-(fast ? EASE_RATE.pawFollowFast : EASE_RATE.pawFollow) * dt));
    }
  }
  const dist = Math.hypot(target.x - goal.x, target.y - goal.y, target.z - goal.z);
  const moving = dist > 0.008 || since < CAPY_STRIKE_MS + 40 || pin.holds;
  return { target, wrist, landed, moving };
}

/**
 * Both paws and what the arm rig needs of them.
 * @param {PoseFrame} c @param {number} breath @param {number} stretchA
 */
function composeArms(c, breath, stretchA) {
  const { prev, dt, amounts, peek, lounges, loungeTotal, cover } = c;
  const loungeArms = loungeArmPoint(lounges, breath);
  /** @type {('L' | 'R')[]} */
  const landed = [];
  /** @type {Record<'L' | 'R', ArmOut>} */
  const arms = /** @type {any} */ ({});
  /** @type {Record<'L' | 'R', {target: XYZ, wrist: number, bend: XYZ}>} */
  const paws = /** @type {any} */ ({});
  let pawsMoving = false;
  for (const key of /** @type {const} */ (['L', 'R'])) {
    const side = key === 'L' ? -1 : 1;
    const pp = prev.paws[key];
    const { goal, wristGoal } = pawGoal(c, key, breath, loungeArms);
    const now = pawTarget(c, key, goal, wristGoal);
    if (now.landed) landed.push(key);
    if (now.moving) pawsMoving = true;
    const target = now.target;

    const stretchLimit = capybaraStretchLimit({ typing: amounts.typing, mouse: amounts.mouse, loungeTotal, pillow: lounges.pillow, cheer: amounts.cheer,
      stretchAct: stretchA, peek: peek.amt, side });
    const m = side < 0 ? amounts.mouse * (1 - amounts.cheer) : 0;
    const stage = (/** @type {number} */ a0, /** @type {number} */ a1, /** @type {number} */ a2) => mix(mix(a0, a1, amounts.typing), a2, amounts.cheer);
    const bendMask = (1 - cover) * (1 - loungeTotal) * (1 - peek.amt) * (1 - amounts.grab);
    const bendGoal = {
      x: (side * stage(0.008, 0.016, 0.032) - 0.010 * m) * bendMask,
      y: (stage(0.002, 0.006, -0.020) + 0.016 * m) * bendMask,
      z: (stage(0.002, -0.004, 0.012) + 0.010 * m) * bendMask,
    };
    const bend = {
      x: easeTo(pp.bend.x, bendGoal.x, EASE_RATE.bend, dt), y: easeTo(pp.bend.y, bendGoal.y, EASE_RATE.bend, dt),
      z: easeTo(pp.bend.z, bendGoal.z, EASE_RATE.bend, dt),
    };
    const wrist = easeTo(pp.wrist, now.wrist * (1 - cover), EASE_RATE.wrist, dt);
    paws[key] = { target, wrist, bend };
    arms[key] = {
      target, wrist, bend, stretchLimit, goal,
      thickness: 1 + 0.12 * amounts.grab * (1 - amounts.cheer) + 0.08 * cover,
      shoulderOffset: computeCapybaraEdgeShoulderPivot(side, peek.sideSign, peek.amt, peek.waveAmt, amounts.cheer, cover),
      cover, mouse: amounts.mouse * (1 - amounts.typing),
    };
  }
  return { arms, paws, landed, pawsMoving };
}

/** The sleep effects' fade (zzz and snore). @param {PoseFrame} c */
function composeSleepEffects({ prev, inp, dt, peek, pacing, lounges }) {
  const zenCycle = pacing.zenNodCycle;
  const target = inp.grabbed || inp.cheering || inp.shielding || inp.petting || inp.typingOn || inp.mousingOn || peek.amt > 0.12 ? 0
    : Math.max(smooth(0.45, 0.92, inp.sleep),
      Math.min(1, lounges.napRoll + lounges.pillowRest + lounges.zen * (zenCycle >= 0.70 && zenCycle <= 0.80 ? 0.25 : 1)));
  return { zzz: easeOnOff(prev.fx.zzz, target, 4.5, 16, dt), snore: easeOnOff(prev.fx.snore, target, 4.5, 16, dt), target };
}

/**
 * One frame's pose. Pure: the previous pose and the input give the next pose; nothing else is read.
 * @param {PoseState | null} prevIn @param {PoseInput} inp @returns {CapybaraPose}
 */
export function composeCapybaraPose(prevIn, inp) {
  const prev = prevIn ?? initialCapybaraPose();
  const c = poseFrame(prev, inp);
  const { t, amounts, act, lounge, lounges, cover, actAmount } = c;

  const br = breathAndJump(c);
  const { phase, breath, jump, inJump } = br;
  const { root, tapBounce, stepBounce, sinceStrike } = composeRoot(c, br);
  const upper = composeUpperBody(c, br);
  const { upperScale, leanGoal, leanNow, stretchA } = upper;
  const { pelvisGoal, pelvis, waistGoal, waist, waistQuat, spinePitch, strikeSide } = composeSpine(c, sinceStrike);
  const legs = composeLegs(c, br, pelvis.roll, strikeSide);
  const { goal: headAim, zen, deny, loungeHeadW } = headGoal(c, br, spinePitch, strikeSide, upper);
  const head = composeHead(c, headAim);
  const { ears, tangerine } = composeSprings(c, head, jump, tapBounce + inp.clickBounce + stepBounce, zen.zenJolt);
  const { face, faceOut, crease, gazeGoal, coolGoal, drowsyGoal } = composeFace(c, zen, deny, jump, strikeSide, upper);
  const { arms, paws, landed, pawsMoving } = composeArms(c, breath, stretchA);
  const fxs = composeSleepEffects(c);

  const keyboardStand = inp.shown ? smootherstep(0, 1, lounges.knight) : 0;
  const zenCycle = c.pacing.zenNodCycle;
  const fxTarget = fxs.target;
  const off = (/** @type {number} */ a, /** @type {number} */ g, /** @type {number} */ e) => Math.abs(a - g) > e;
  const springMoving = ears.some((s) => Math.abs(s.v) > 0.025) || Math.abs(tangerine.roll.v) > 0.025 || Math.abs(tangerine.pitch.v) > 0.025 ||
    Math.abs(tangerine.y.v) > 0.01;
  const moving = lounge.ramping || ALL_STAGES.some((k) => off(lounge.tracked[k], lounge.targets[k], 0.004)) || actAmount > 0 ||
    off(fxs.zzz, fxTarget, 0.015) || off(fxs.snore, fxTarget, 0.015) || (lounges.zen > 0.5 && zenCycle >= 0.68 && zenCycle <= 0.88) ||
    off(face.lid, Math.max(inp.sleep, amounts.shield, face.drowsyLid), 0.008) || off(face.drowsyLid, drowsyGoal, 0.008) ||
    off(face.coolZen, coolGoal, 0.008) ||
    off(head.turn, headAim.turn, 0.008) || off(head.nod, headAim.nod, 0.008) || off(head.tilt, headAim.tilt, 0.008) ||
    off(face.gazeX, gazeGoal.x, 0.005) || off(face.gazeY, gazeGoal.y, 0.005) ||
    off(leanNow.pitch, leanGoal.pitch, 0.006) || off(leanNow.yaw, leanGoal.yaw, 0.006) || off(leanNow.roll, leanGoal.roll, 0.006) ||
    off(pelvis.pitch, pelvisGoal.pitch, 0.004) || off(pelvis.yaw, pelvisGoal.yaw, 0.004) || off(pelvis.roll, pelvisGoal.roll, 0.004) ||
    off(waist.bend, waistGoal.bend, 0.004) || off(waist.yaw, waistGoal.yaw, 0.004) || off(waist.roll, waistGoal.roll, 0.004) ||
    pawsMoving || springMoving || inJump || inp.tapImpulse > 0.01 || inp.clickBounce > 0.001 || inp.stepEnergy > 0.02;

  return {
    t, phase, act, lounge, lean: leanNow, pelvis, waist, legs, head, ears, tangerine, face,
    zenJoltAt: zen.zenJolt ? t : prev.zenJoltAt, fx: fxs, paws,
    root, upperScale, keyboardStand, b: breath, jump, cover, waistQuat, faceOut, crease, arms, landed, zenJolt: zen.zenJolt, loungeHeadW, moving,
  };
}
