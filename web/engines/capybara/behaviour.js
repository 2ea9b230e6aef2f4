// @ts-check
// The capybara's behaviour: its paws and state record, what a key press, a release and a poke
// set going, and each frame's flags, eased amounts, pacing, mouse pad, body shift and the pose
// composed from them (pose.js), all on the clock it is given. Where the figure stands in the
// view comes in through `points` (rig.js); rig.js then writes the answer into the model.
import * as THREE from 'three';
import { clamp, keyFor, OWNER_LEFT, smooth } from '../kit/family.js';
import { CAPY_PACING_CONFIG } from './director.js';
import {
  CAPY_STRIKE_MS, composeCapybaraPose, computeCapybaraMousePadTargets, easeOnOff, easeTo, evalCapybaraFollowX,
  evalCapybaraMousing, initialCapybaraPose, resolveCapybaraPointerCoords, stageCapybaraActs,
} from './pose.js';
import { DESK_DX, KEY_TOP, Z0 } from './keyboard.js';
import { capybaraSettling, capybaraShiftGoal } from './body-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../kit/family.js').RandomSource} RandomSource */
/** @typedef {import('../kit/family.js').KeyCap} KeyCap */
/** @typedef {import('./pose.js').XYZ} XYZ */

export const PRESS_DELAY = CAPY_STRIKE_MS + 68;
const HOLD_TIMEOUT = 3500;

/**
 * Where the figure stands in the view, as the behaviour asks it: a world point on the canvas,
 * a key's point in upper-body coordinates, the head in normalised device coordinates and the
 * covering paws' aims.
 * @typedef {{toCanvas: (world: THREE.Vector3) => {x: number, y: number},
 *   keyInUpper: (side: number, x: number, z: number, y: number) => XYZ, headNdc: () => THREE.Vector3,
 *   coverTips: () => {L: XYZ, R: XYZ}}} CapybaraPoints
 */

/**
 * The capybara's behaviour. `B` is the engine's record (disposed, whether the tangerine shows).
 * @param {{keys: KeyCap[], clock: () => number, random: RandomSource, canvas: {clientWidth: number, clientHeight: number},
 *   peek: ReturnType<typeof import('../kit/poses.js').createEdgePeekController>,
 *   director: ReturnType<typeof import('./director.js').createCapybaraPacingDirector>, points: CapybaraPoints,
 *   B: {disposed: boolean, hasTangerine: boolean}, created: number}} o
 */
export function createCapybaraBehaviour({ keys, clock, random, canvas, peek, director, points, B, created }) {
  const { toCanvas } = points;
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

  /**
   * One frame at the clock's `t`: held keys past their time let go, then the flags, amounts,
   * pacing, mouse pad, body shift and the composed pose.
   * @param {PetFrameState} s @param {number} t
   */
  function step(s, t) {
    for (const [label, at] of [...held]) if (t - at > HOLD_TIMEOUT) release(label);
    const dt = clamp((t - S.last) / 1000, 0.001, 0.11);
    S.last = t;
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
    const headNdc = points.headNdc();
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
    const { goalX, goalZ, rateX, rateZ } = capybaraShiftGoal({ keyPaws, hover, mousing, following, shown, shielding, petting,
      awake, meanKeyX, lastKeyX: S.lastKeyX, deskDx: DESK_DX, dirX: S.dirX, dirY: S.dirY, mouseAmt: A.mouse, followAmt: A.follow,
      sleepE });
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
      keyPoint: p.strikeAt > -1e8 ? points.keyInUpper(p.side, p.keyX, p.keyZ, KEY_TOP + 0.04) : null,
      holdPoint: p.held.length ? points.keyInUpper(p.side, p.keyX, p.keyZ, KEY_TOP + 0.03) : null,
    });
    // Where each covering paw aims: in front of its eye, towards the camera (waist coordinates).
    /** @type {{L: XYZ, R: XYZ} | null} */
    const coverTips = A.shield > 0.001 ? points.coverTips() : null;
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
    S.pose = pose;
    for (const key of pose.landed) {
      paws[key].landed = true;
      if (shown) S.lastLandAt = t;
    }

    // The settle flag.
    const on = { typing: typingPose, mouse: mousePose, cheer: cheering, cheeky, pet: petting, grab: grabbed, shield: shielding,
      wave: waving, hover, look, follow: following };
    S.settle = capybaraSettling({ poseMoving: pose.moving, on, amt: A, sl, pacing, pad: S.pad, padGoal, click: S.click,
      peekAmt: pk.amt, shift: S.shift, goalX, goalZ });
    return { dt, pose, coverTips, shown, pk, sl, prevDirX, prevDirY };
  }

  return { S, paws, press, release, poke, step };
}
