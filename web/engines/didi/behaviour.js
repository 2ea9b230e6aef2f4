// @ts-check
// The didi's behaviour: its state record, what a key press and a poke set going, and each
// frame's moods (sleep, the strike, AI celebration and waiting, the idle episodes, the seat
// shift), all on the clock it is given. rig.js poses the figure from what a frame's step answers.
import * as THREE from 'three';
import { aimPaw, approach, clamp, createPawChooser, smooth, spring } from '../kit/family.js';
import { deskMousing } from '../kit/engine-shell.js';
import { createKeyBook } from '../kit/key-book.js';
import { REST_PAW } from './model.js';
import { createEpisodeState, holdOff, JUMP_MS, stepEpisodes } from './episodes.js';
import { createDidiMouth, createDidiStrike, DESK_POKE_KEYS, pokeMouth } from './moods.js';
import { ease, seatShiftGoal } from './posture-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../kit/family.js').RandomSource} RandomSource */

/** A key tap's rise and fall, the strike of the paw on the key, and when the key counts as pressed (ms). */
export const RISE = 34, FALL = 48, STRIKE = 82, PRESS_DELAY = STRIKE + 70;

/** @typedef {{side: PawSide, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, landed: boolean,
 *   landAt: number, keyX: number, keyZ: number}} Paw */

/**
 * The didi's behaviour on `keys`. `toCanvas` places a pressed key on the canvas; `observe` sees
 * each frame's pose.
 * @param {{keys: import('../kit/family.js').KeyCap[], clock: () => number, random: RandomSource,
 *   peek: ReturnType<typeof import('../kit/poses.js').createEdgePeekController>,
 *   toCanvas: (world: THREE.Vector3) => {x: number, y: number},
 *   observe?: (pose: import('./episodes.js').EpisodeFrame) => void}} o
 */
export function createDidiBehaviour({ keys, clock, random, peek, toCanvas, observe }) {
  const created = clock();
  const strike = createDidiStrike();
  const mouth = createDidiMouth({ random, now: created });
  const episodes = createEpisodeState(created);
  const choosePaw = createPawChooser();
  /** @param {PawSide} side @returns {Paw} */
  const newPaw = (side) => ({ side, held: [], pos: REST_PAW[side].clone(), from: new THREE.Vector3(), tapAt: -1e9, landed: true,
    landAt: -1e9, keyX: 0, keyZ: 0 });
  /** @type {Record<PawSide, Paw>} */
  const paws = { L: newPaw('L'), R: newPaw('R') };
  const { book, tapPoint } = createKeyBook({ keys, paws, clock, now: created, spaceReach: 0.28, tap: aimPaw });
  const B = {
    disposed: false, override: /** @type {string | null} */ (null), lastKeyAt: -1e9, lastKeySide: /** @type {PawSide} */ ('R'),
    jumpAt: -1e9, spinAt: -1e9, spinDir: 1, earBounce: [-1e9, -1e9], earTiltAt: -1e9, earTiltSide: 0, tailAt: -1e9,
    waveAt: -1e9, waveSide: /** @type {PawSide} */ ('R'), waveAi: false, wave: 0, mousePokeUntil: -1e9, lastPokeAt: -1e9,
    awakeUntil: -1e9, celebrateSeen: 0, celebrateUntil: -1e9, secondHopAt: -1e9, nextAiWave: 0,
    turn: spring(0), nod: spring(0), tilt: spring(0), lid: 0, gazeX: 0, gazeY: 0, breath: 0,
    blinkAt: created + 4800, blinkUntil: -1e9, pet: 0, grab: 0, shield: 0, pawShield: 0,
    open: 0, wide: 1, tongue: 0, lean: 0, side: 0, mouseLean: 0, seatShift: 0, lowered: 0,
    animating: false, mousing: false, atHome: true, peekAmt: 0, hitKey: '', hitAt: -1e9,
    /** @type {PetTheme | null} */ theme: null,
    /** @type {ReturnType<typeof stepEpisodes> | null} */ pose: null,
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    book.hold(label, now);
    let side = choosePaw(label);
    // While the left paw works the mouse, the right one takes its keys.
    if (B.mousing && side === 'L') side = 'R';
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const point = toCanvas(new THREE.Vector3(at.x, 0.085, at.z));
    const r = strike.press(now, B.override);
    if (r.started) {
      for (const p of Object.values(paws)) p.held = [];
      holdOff(episodes, now + 4000);
    }
    B.lastKeyAt = now;
    B.lastKeySide = side;
    mouth.onKey(label, now);
    if (r.striking) return { side, label, delay: 0, point, strike: true };
    if (B.atHome) {
      const paw = paws[side];
      paw.held = paw.held.filter((l) => l !== label).concat(label);
      aimPaw(paw, at, now);
    }
    return { side, label, delay: PRESS_DELAY, point };
  }

  /** @param {PetFrameState} s @param {number} now */
  const mousingAt = (s, now) => deskMousing(s, now, B.mousePokeUntil);

  /** @param {number} now @param {number} [delay] */
  const jump = (now, delay = 0) => { B.jumpAt = now + delay; };

  /** @param {string} [part] @param {number} [side] @param {number} [combo] */
  function poke(part = 'body', side = 0, combo = 1) {
    if (B.disposed) return;
    const now = clock();
    holdOff(episodes, now + 8000);
    B.lastPokeAt = now;
    B.awakeUntil = now + 2500;
    const lying = (B.pose?.lie ?? 0) > 0.3;
    let say = true;
    if (part === 'ear') {
      B.earBounce[side < 0 ? 0 : 1] = now;
      B.earTiltAt = now;
      B.earTiltSide = side < 0 ? -1 : 1;
    } else if (part === 'tail') {
      B.tailAt = now;
    } else if (part === 'paw') {
      B.waveAt = now; B.waveSide = side < 0 ? 'L' : 'R'; B.waveAi = false;
    } else if (part === 'desk') {
      const label = DESK_POKE_KEYS[Math.min(DESK_POKE_KEYS.length - 1, Math.floor(random() * DESK_POKE_KEYS.length))];
      press(label);
      book.releaseAt(label, now + 120);
    } else if (part === 'mouse') {
      B.mousePokeUntil = now + 420;
    } else if (part === 'head') {
      strike.calm(now);
      if (combo >= 2) B.tailAt = now;
    } else if (now - B.jumpAt < JUMP_MS) {
      say = false;
    } else {
      jump(now, lying ? 420 : 0);
      if (combo >= 2) { B.spinAt = B.jumpAt; B.spinDir = combo % 2 ? 1 : -1; }
    }
    if (say) mouth.act(pokeMouth(part, combo), now);
  }

  /**
   * One frame's moods and posture on the clock's `now`, `dt` seconds after the last.
   * @param {PetFrameState} s @param {number} now @param {number} dt
   */
  function step(s, now, dt) {
    const dbg = /** @type {any} */ (globalThis).__DIDI_MOOD_DEBUG;
    const override = s.moodDebug ?? (typeof dbg === 'string' ? dbg : null);
    B.override = override === 'grumpy' || override === 'strike' ? override : null;

    // Inputs.
    const shown = s.showKeyboard !== false;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythm = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const rSide = (s.rhythmSide ?? 1) < 0 ? -1 : 1;
    const mousing = shown && mousingAt(s, now);
    B.mousing = mousing;
    const petted = Boolean(s.petting), grabbed = Boolean(s.grabbed);

    // Sleep, moods and the strike.
    const sleep = now < B.awakeUntil ? 0 : clamp(s.sleep ?? 0, 0, 1);
    const awake = sleep <= 0.5;
    B.pet = approach(B.pet, petted ? 1 : 0, 12, dt);
    const striking = strike.update(now, dt, { petted, petAmount: B.pet, awake, grabbed, override: B.override });
    const sa = strike.m.amount, grumpy = strike.m.grumpy, dir = strike.m.dir;
    const asleep = sleep > 0.5, drowsy = sleep > 0.15;
    const sleepE = smooth(0.12, 0.85, sleep);
    const shielding = Boolean(s.shield) && !grabbed;
    B.grab = approach(B.grab, grabbed ? 1 : 0, 14, dt);
    B.shield = approach(B.shield, shielding ? 1 : 0, shielding ? 14 : 9, dt);
    const hu = (now - strike.m.huffAt) / 380;
    const huff = sa > 0.05 && hu >= 0 && hu < 1 ? Math.sin(Math.PI * hu) : 0;

    // Edge peek and AI.
    const pk = peek.update(s, dt, now, { asleep });
    const p = pk.amt;
    const docked = p > 0.02 || Boolean(peekDir);
    const ai = s.ai;
    const aiOk = !grabbed && awake && sa < 0.25;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !grabbed) {
      B.celebrateSeen = ai.celebrateAt;
      B.celebrateUntil = now + 1450;
      holdOff(episodes, now + 6000);
      const lying = (B.pose?.lie ?? 0) > 0.3;
      jump(now, lying ? 320 : 0);
      B.secondHopAt = B.jumpAt + 660;
      B.tailAt = now;
      B.earBounce = [now, now + 120];
      mouth.act('grin', now);
    }
    if (B.secondHopAt > 0 && now >= B.secondHopAt) {
      if (!grabbed && !asleep) jump(now);
      B.secondHopAt = -1e9;
    }
    const celebrating = now < B.celebrateUntil && aiOk;
    const seated = !B.pose || (B.pose.k < 0.35 && Math.abs(B.pose.x) < 0.08);
    const aiWaiting = Boolean(ai?.waiting) && aiOk && !petted && seated;
    if (aiWaiting) {
      if (now >= B.nextAiWave) {
        B.waveAt = now; B.waveSide = 'R'; B.waveAi = true;
        B.earBounce[1] = now;
        mouth.act('smile', now);
        B.nextAiWave = now + 1180;
      }
    } else B.nextAiWave = 0;
    const waveOn = now - B.waveAt < 920 && seated && !grabbed && awake;
    B.wave = ease(B.wave, waveOn ? 1 : 0, waveOn ? 16 : 9, dt);

    // Idle episodes and posture.
    const pointerInside = Boolean(s.pointer);
    const pose = stepEpisodes(episodes, now, {
      keyboardShown: shown, keyHeld: book.anyHeld(), lastKeyAt: B.lastKeyAt, lastMouse: s.lastMouse ?? -1e9,
      mouseDown: Boolean(s.mouseDown), pointerInside, grabbed, petted, rhythm, aiWaiting: Boolean(ai?.waiting) && aiOk,
      aiCelebrating: celebrating, shield: shielding, sleep, lastPokeAt: B.lastPokeAt, docked, jumpAt: B.jumpAt,
    }, dt, random);
    B.pose = pose;
    observe?.(pose);
    if (pose.cue) mouth.act(pose.cue, now);
    const kE = pose.kE, stand = kE, lieW = pose.lie * kE, stretchW = pose.stretch * kE;
    B.atHome = pose.k < 0.35 && Math.abs(pose.x) < 0.04 && Math.abs(pose.yaw) < 0.2;
    const walking = pose.speed;

    // Seat shift while seated at home.
    const activePaws = [paws.L, paws.R].filter((pw) => pw.held.length > 0 || now - pw.tapAt < 400);
    B.seatShift = ease(B.seatShift, seatShiftGoal({ kE, shown, x: pose.x, mousing, activePaws }), 7, dt);
    return { shown, peekDir, beat, rhythm, rSide, mousing, petted, grabbed, sleep, awake, striking, sa, grumpy, dir, asleep,
      drowsy, sleepE, shielding, huff, pk, p, celebrating, aiWaiting, pose, kE, stand, lieW, stretchW, walking };
  }

  return { B, paws, book, strike, mouth, press, poke, mousingAt, step };
}
