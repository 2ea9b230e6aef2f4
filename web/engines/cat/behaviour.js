// @ts-check
// The cat's behaviour: its paws and state record, what a key press sets going, and each frame's
// flags, eased amounts, edge peek, AI reactions, idle acts, lean, breathing, jump and seat shift,
// all on the clock it is given. rig.js poses the figure from what a frame's step answers.
import * as THREE from 'three';
import { aimPaw, approach, clamp, createIdleActs } from '../kit/family.js';
import { createKeyBook } from '../kit/key-book.js';
import { smootherstep } from '../../shared/theme-kit.js';
import { CAT_GEO, createCatPawChooser } from './model.js';
import { DESK_DX } from './figure.js';
import { catShiftGoal } from './posture-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../kit/family.js').RandomSource} RandomSource */

/** A key tap's rise and fall (ms) and when the key counts as pressed. */
export const RISE = 34, FALL = 48, TAP = RISE + FALL, PRESS_DELAY = TAP + 70;
export const CAT_ACTS = Object.freeze([
  { kind: 'groom_paw', length: 6400 }, { kind: 'cat_loaf', length: 10200 }, { kind: 'curious_tail', length: 5600 },
]);

/**
 * The cat's behaviour. `fig` answers where things are: a key in cat space, the head on the
 * screen, a key's point; `toCanvas` places a world point on the canvas.
 * @param {{keys: import('../kit/family.js').KeyCap[], clock: () => number, random: RandomSource,
 *   canvas: {clientWidth: number, clientHeight: number},
 *   peek: ReturnType<typeof import('../kit/poses.js').createEdgePeekController>,
 *   fig: {keyTarget: (paw: {keyX: number, keyZ: number}) => THREE.Vector3, headNdc: () => THREE.Vector3,
 *     keyPoint: (index: number) => THREE.Vector3}, toCanvas: (world: THREE.Vector3) => {x: number, y: number}}} o
 */
export function createCatBehaviour({ keys, clock, random, canvas, peek, fig, toCanvas }) {
  const created = clock();
  const idle = createIdleActs({ random, now: created, acts: CAT_ACTS, firstWait: 5600 });
  const choosePaw = createCatPawChooser();
  const v = (/** @type {{x: number, y: number, z: number}} */ p, sx = 1) => new THREE.Vector3(sx * p.x, p.y, p.z);
  /** @typedef {{side: PawSide, sg: number, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, landed: boolean, keyX: number, keyZ: number}} Paw */
  /** @type {Record<PawSide, Paw>} */
  const paws = {
    L: { side: 'L', sg: -1, held: [], pos: v(CAT_GEO.rest, -1), from: new THREE.Vector3(), tapAt: -1e9, landed: true, keyX: 0, keyZ: 0 },
    R: { side: 'R', sg: 1, held: [], pos: v(CAT_GEO.rest), from: new THREE.Vector3(), tapAt: -1e9, landed: true, keyX: 0, keyZ: 0 },
  };
  const { book, tapPoint } = createKeyBook({ keys, paws, clock, now: created, spaceReach: 0.28, tap: aimPaw });
  const B = {
    disposed: false, mousing: false, lastKeyAt: -1e9, lastPaw: /** @type {PawSide} */ ('R'), landAt: -1e9,
    jumpAt: -1e9, secondJumpAt: -1e9, celebrateSeen: 0, celebrateUntil: -1e9, waveAt: -1e9, nextAiWave: 0, aiWave: 0,
    f: 0, s: 0, mouseLean: 0, shift: 0, phase: 0, pet: 0, grab: 0, shield: 0, peek: 0,
    turn: 0, nod: 0, tilt: 0, lid: 0, gazeX: 0, gazeY: 0, down: 0, blinkAt: created + 4800, blinkUntil: -1e9,
    groom: 0, loaf: 0, watch: 0, animating: false, theme: /** @type {PetTheme | null} */ (null),
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    idle.interrupt(now);
    book.hold(label, now);
    const side = choosePaw(label, B.mousing);
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const paw = paws[side];
    paw.held = paw.held.filter((l) => l !== label).concat(label);
    aimPaw(paw, at, now);
    B.lastKeyAt = now;
    B.lastPaw = side;
    return { side, label, delay: PRESS_DELAY, point: toCanvas(fig.keyPoint(at.key.index)) };
  }

  /** @param {PetFrameState} s @param {number} now */
  const mousingAt = (s, now) => !s.grabbed && !s.petting && s.showKeyboard !== false && (s.sleep ?? 0) < 0.35 &&
    (Boolean(s.mouseDown) || now - (s.lastMouse ?? -1e9) < 1600);

  /**
   * One frame's flags, amounts and body numbers on the clock's `now`, `dt` seconds after the last.
   * @param {PetFrameState} s @param {number} now @param {number} dt
   */
  function step(s, now, dt) {
    // Flags and amounts.
    const shown = s.showKeyboard !== false;
    const sleep = clamp(s.sleep ?? 0, 0, 1), asleep = sleep > 0.5;
    const petted = Boolean(s.petting) && !asleep;
    const grabbed = Boolean(s.grabbed);
    const shielding = Boolean(s.shield) && !asleep && !grabbed;
    const mousing = shown && mousingAt(s, now);
    B.mousing = mousing;
    const aiWaiting = Boolean(s.ai?.waiting) && !asleep && !grabbed && !petted;
    const anyHeld = paws.L.held.length + paws.R.held.length > 0;
    const typing = shown && now - B.lastKeyAt < 3000;
    const hovering = shown && (anyHeld || now - B.lastKeyAt < 900);
    const looking = now - B.lastKeyAt < 1000;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythm = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const rSide = (s.rhythmSide ?? 1) < 0 ? -1 : 1;
    B.pet = approach(B.pet, petted ? 1 : 0, petted ? 10 : 6, dt);
    B.grab = approach(B.grab, grabbed ? 1 : 0, grabbed ? 14 : 5, dt);
    B.shield = approach(B.shield, shielding ? 1 : 0, shielding ? 14 : 9, dt);
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    const headNdc = fig.headNdc();
    const following = Boolean(s.pointer) && !asleep && !looking && cw > 2 && ch > 2;
    const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
    const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;

    // Edge peek and AI reactions.
    const pk = peek.update(s, dt, now, { asleep });
    const p = pk.amt;
    B.peek = p;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const ai = s.ai;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !grabbed) {
      B.celebrateSeen = ai.celebrateAt;
      B.celebrateUntil = now + 1450;
      B.jumpAt = now;
      B.secondJumpAt = now + 640;
    }
    if (B.secondJumpAt > 0 && now >= B.secondJumpAt) {
      if (!grabbed && !asleep) B.jumpAt = now;
      B.secondJumpAt = -1e9;
    }
    const celebrating = now < B.celebrateUntil && !grabbed;
    if (aiWaiting) {
      if (now >= B.nextAiWave) { B.waveAt = now; B.nextAiWave = now + 1350; }
    } else B.nextAiWave = 0;
    const waving = aiWaiting && now - B.waveAt < 960;
    B.aiWave = approach(B.aiWave, waving ? 1 : 0, waving ? 16 : 9, dt);
    if (B.aiWave < 0.002) B.aiWave = 0;

    // Idle acts.
    const busy = hovering || mousing || petted || grabbed || rhythm;
    const allowed = !s.viewDebug && !asleep && !busy && !shielding && !aiWaiting && !celebrating && p < 0.05;
    const dev = /** @type {any} */ (s).actDebug;
    const act = dev ? { kind: dev.kind, u: dev.u } : idle.update(now, allowed);
    const envl = act.kind ? smootherstep(0, 0.16, act.u) * (1 - smootherstep(0.84, 1, act.u)) : 0;
    const holdLoaf = asleep && shown && !grabbed && !shielding && p < 0.05;
    const gGoal = act.kind === 'groom_paw' ? envl : 0;
    const lGoal = holdLoaf ? 1 : act.kind === 'cat_loaf' ? envl : 0;
    const wGoal = act.kind === 'curious_tail' ? envl : 0;
    B.groom = approach(B.groom, gGoal, gGoal > B.groom ? 5.6 : 12, dt);
    B.loaf = approach(B.loaf, lGoal, lGoal > B.loaf ? 4.2 : 12, dt);
    B.watch = approach(B.watch, wGoal, wGoal > B.watch ? 6.2 : 12, dt);
    const loafRest = smootherstep(0.28, 0.85, B.loaf);
    const groom = B.groom, watch = B.watch;

    // Body: lean, breathing, jump, shift.
    const typingPaw = (/** @type {Paw} */ pw) => pw.held.length > 0 || now - pw.tapAt < 260;
    let fGoal = 0;
    if (asleep) fGoal = 0;
    else if (mousing) fGoal = 0.25;
    else if (hovering) {
      const zs = [paws.L, paws.R].filter(typingPaw).map((pw) => fig.keyTarget(pw).z);
      fGoal = clamp(0.14 + ((zs.length ? Math.max(...zs) : 0.95) - 0.95) * 0.3, 0.14, 0.42);
    }
    B.f = approach(B.f, fGoal, 7, dt);
    B.mouseLean = approach(B.mouseLean, mousing ? 1 : 0, 6, dt);
    let reach = 0;
    if (shown) for (const pw of [paws.L, paws.R]) if (pw.pos.z > 0.9) reach += pw.pos.x - pw.sg * CAT_GEO.rest.x;
    B.s = approach(B.s, clamp(0.12 * reach, -0.2, 0.2) - 0.24 * B.mouseLean + (s.sway ?? 0) * 0.04, 9, dt);
    B.phase += dt * (asleep ? 0.9 : 1.7);
    const b = Math.sin(B.phase);
    const ju = (now - B.jumpAt) / 580;
    const jumping = ju >= 0 && ju < 1;
    const jumpH = jumping ? Math.sin(Math.PI * ju) * 0.40 : 0;
    const q = jumping ? (ju < 0.2 || ju > 0.8 ? 0.04 : -0.03) : 0;
    const active = [paws.L, paws.R].filter(typingPaw);
    const shiftGoal = catShiftGoal({ shown, shield: B.shield, asleep, grabbed, celebrating, typing, mousing, hovering, active,
      lastKeyX: paws[B.lastPaw].keyX, deskDx: DESK_DX });
    B.shift = approach(B.shift, shiftGoal, mousing ? 9 : 7, dt);
    return { shown, sleep, asleep, petted, grabbed, shielding, mousing, aiWaiting, typing, hovering, looking, beat, rhythm, rSide,
      following, pdx, pdy, pk, p, peekDir, celebrating, act, gGoal, lGoal, wGoal, loafRest, groom, watch, b, jumping, jumpH, q };
  }

  return { B, paws, book, press, mousingAt, step };
}
