// @ts-check
// The doll's behaviour: its paws and state record, what a key press and a poke set going, and
// each frame's inputs, moods and the strike, typing and the body shift, edge peek, AI reactions,
// idle acts and idle looks, all on the clock it is given. rig.js poses the figure from the answer.
import * as THREE from 'three';
import { aimPaw, approach, between, clamp, createIdleActs, createMouthMood, createPawChooser, createStrikeMachine, spring } from '../kit/family.js';
import { deskMousing } from '../kit/engine-shell.js';
import { createKeyBook } from '../kit/key-book.js';
import { smootherstep } from '../../shared/theme-kit.js';
import { REST_PAW } from './model.js';
import { dollShiftGoal } from './posture-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../kit/family.js').RandomSource} RandomSource */

/** The desk's layout and a key tap's rise and fall (ms); a key counts as pressed after PRESS_DELAY. */
export const UNIT = 0.188, Z0 = 0.26, DESK_DX = 0.28, KEY_TOP = 0.12;
export const RISE = 55, FALL = 92, TAP = RISE + FALL, PRESS_DELAY = TAP + 70;
export const DOLL_ACTS = Object.freeze([{ kind: 'ear_cuddle', length: 6200 }, { kind: 'hood_doze', length: 9400 }]);

/**
 * The doll's behaviour on `keys`. `toCanvas` places a pressed key on the canvas, `headNdcOf`
 * gives the head in normalised device coordinates.
 * @param {{keys: import('../kit/family.js').KeyCap[], clock: () => number, random: RandomSource,
 *   canvas: {clientWidth: number, clientHeight: number},
 *   peek: ReturnType<typeof import('../kit/poses.js').createEdgePeekController>,
 *   toCanvas: (world: THREE.Vector3) => {x: number, y: number}, headNdcOf: () => THREE.Vector3}} o
 */
export function createDollBehaviour({ keys, clock, random, canvas, peek, toCanvas, headNdcOf }) {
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
  const { book, tapPoint } = createKeyBook({ keys, paws, clock, now: created, spaceReach: 0.28, tap: (paw, at, now) => startTap(paw, at, now) });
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
  /** @param {Paw} paw @param {{x: number, z: number}} at @param {number} now */
  const startTap = (paw, at, now) => {
    aimPaw(paw, at, now);
    B.lastKeyAt = now;
    B.lastKeyX = at.x;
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

  /**
   * One frame's moods and decisions on the clock's `now`, `dt` seconds after the last.
   * @param {PetFrameState} s @param {number} now @param {number} dt
   */
  function step(s, now, dt) {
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
    const headNdc = headNdcOf();
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    const following = Boolean(s.pointer) && !asleep && sa < 0.25 && cw > 2 && ch > 2;
    const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
    const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;

    // Typing and the body shift.
    const typingPaw = (/** @type {Paw} */ p) => shown && sa <= 0.25 && !striking && B.shield <= 0.12 &&
      !(aiWaiting && B.waveSide === p.side && now - B.waveAt < B.waveLen) && (p.held.length > 0 || now - p.tapAt < 340);
    const typing = typingPaw(paws.L) || typingPaw(paws.R);
    const active = [paws.L, paws.R].filter((p) => shown && !striking && (p.held.length > 0 || now - p.tapAt < 340));
    const shift = dollShiftGoal({ active, mousing, deskDx: DESK_DX, z0: Z0, unit: UNIT });
    B.shiftX = approach(B.shiftX, shift.x, shift.rateX, dt);
    B.shiftZ = approach(B.shiftZ, shift.z, shift.rateZ, dt);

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

    // Idle looks aside, while nothing else holds the head.
    const idleLookOk = !busy && !asleep && !following && !peekDir && !rhythm && sa < 0.2;
    if (!idleLookOk) B.lookGoal = 0;
    else if (B.lookGoal !== 0 && now >= B.lookUntil) { B.lookGoal = 0; B.nextLook = now + between(random, 2400, 5600); }
    else if (B.lookGoal === 0 && now >= B.nextLook) {
      const r = random();
      B.lookGoal = r < 0.35 ? -0.34 : random() < 0.7 ? 0.34 : 0;
      B.lookUntil = now + between(random, 1400, 2400);
      if (B.lookGoal === 0) B.nextLook = B.lookUntil + between(random, 2400, 5600);
    }
    return { shown, peekDir, beat, rhythm, rSide, mousing, petted, striking, sa, grumpy, dir, sleepIn, asleep, drowsy, shielding,
      busy, aiWaiting, celebrating, happy, following, pdx, pdy, typingPaw, typing, pk, p, act, cGoal, dGoal, cuddle, doze, dozeRest };
  }

  return { B, paws, book, strike, press, poke, mousingAt, step, mouth };
}
