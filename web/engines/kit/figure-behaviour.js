// @ts-check
// The figure template's behaviour: the paws and the state record, what a key press and a poke
// set going, and each frame's flags, AI reactions, pointer, edge peek, idle acts and their
// weights, wink and blink, and the body's shift, all on the clock it is given. figure-rig.js
// poses the figure from what a frame's step answers.
import * as THREE from 'three';
import { aimPaw, clamp, createPawChooser } from './family.js';
import { createKeyBook } from './key-book.js';
import { smootherstep } from '../../shared/theme-kit.js';
import {
  actEnvelope, createBlinkTimer, createFigureActs, createWinkTimer, ease, FIGURE_PRESS_DELAY, figureIsMousing, figurePawSide,
  figureShiftGoal,
} from './figure-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('./figure-rules.js').ActPose} ActPose */
/** @typedef {import('./figure-template.js').FigureMember} FigureMember */
/** @typedef {import('./figure-template.js').FigureModel} FigureModel */

/**
 * A figure's behaviour. `restOf` is a paw's resting place, `keyPoint` a key's point on the
 * canvas, `headNdcOf` the head in normalised device coordinates.
 * @param {{M: FigureMember, model: FigureModel, keys: import('./family.js').KeyCap[], clock: () => number,
 *   random: import('./family.js').RandomSource, canvas: {clientWidth: number, clientHeight: number},
 *   peek: ReturnType<typeof import('./poses.js').createEdgePeekController>, restOf: (side: PawSide) => THREE.Vector3,
 *   keyPoint: (x: number, z: number) => {x: number, y: number}, headNdcOf: () => THREE.Vector3}} o
 */
export function createFigureBehaviour({ M, model, keys, clock, random, canvas, peek, restOf, keyPoint, headNdcOf }) {
  const k = M.k;
  const created = clock();
  const acts = createFigureActs({ random, now: created, acts: M.acts, ...k.acts });
  const blink = createBlinkTimer({ random, now: created, ...k.blink });
  const wink = createWinkTimer({ random, now: created, first: k.wink.first, every: k.wink.every, length: k.wink.length });
  const choosePaw = createPawChooser();
  /** @typedef {{side: PawSide, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, landed: boolean,
   *   landAt: number, keyX: number, keyZ: number}} Paw */
  /** @param {PawSide} side @returns {Paw} */
  const newPaw = (side) => ({ side, held: [], pos: restOf(side), from: new THREE.Vector3(), tapAt: -1e9, landed: true, landAt: -1e9, keyX: 0, keyZ: 0 });
  /** @type {Record<PawSide, Paw>} */
  const paws = { L: newPaw('L'), R: newPaw('R') };
  const { book, tapPoint } = createKeyBook({ keys, paws, clock, now: created, spaceReach: 0.24, minStep: 0.001,
    tap: (paw, at, now) => startTap(paw, at, now) });
  /** @type {Record<string, number>} */
  const amounts = Object.fromEntries(M.acts.map((a) => [a.kind, 0]));
  const B = {
    disposed: false, lastKeyAt: -1e9, lastPaw: /** @type {PawSide} */ ('R'), mousing: false,
    shiftX: 0, shiftZ: 0, turn: 0, nod: k.restPitch, tilt: 0, lid: 0, gazeX: 0, gazeY: 0, phase: 0,
    pet: 0, grab: 0, shield: 0, jumpAt: -1e9, secondHopAt: -1e9, waveAt: -1e9, waveAmt: 0, celebrateSeen: 0,
    celebrateUntil: -1e9, nextAiWave: 0, animating: false, lookLean: 0, pitch: 0, yaw: 0, roll: 0,
    /** @type {PetTheme | null} */ theme: null,
  };
  /** @param {Paw} paw @param {{x: number, z: number}} at @param {number} now */
  const startTap = (paw, at, now) => {
    aimPaw(paw, at, now);
    B.lastKeyAt = now;
    B.lastPaw = paw.side;
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    acts.interrupt(now);
    book.hold(label, now);
    const side = figurePawSide(choosePaw, label, B.mousing);
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const paw = paws[side];
    paw.held = paw.held.filter((l) => l !== label).concat(label);
    startTap(paw, at, now);
    if (label === 'ret') wink.trigger(now, 1050);
    const point = keyPoint(at.x, at.z);
    return { side, label, delay: FIGURE_PRESS_DELAY, point };
  }

  /** @param {string} [part] */
  function poke(part = 'body') {
    if (!['body', 'ear', 'tail', 'head'].includes(part) || B.disposed) return;
    const now = clock();
    acts.interrupt(now);
    B.jumpAt = now;
    wink.trigger(now, k.wink.poke);
    M.poke?.(model, now);
  }

  /**
   * One frame's flags, acts and shift on the clock's `now`, `dt` seconds after the last.
   * @param {PetFrameState} s @param {number} now @param {number} dt
   */
  function step(s, now, dt) {
    // Flags.
    const shown = s.showKeyboard !== false;
    const sleep = clamp(s.sleep ?? 0, 0, 1);
    const asleep = sleep > 0.5;
    const grabbed = Boolean(s.grabbed);
    const petted = Boolean(s.petting) && !asleep;
    const shielding = Boolean(s.shield) && !asleep && !grabbed;
    const aiWaiting = Boolean(s.ai?.waiting) && !asleep && !grabbed && !petted;
    const mousing = shown && figureIsMousing(s, now);
    B.mousing = mousing;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythm = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const rSide = (s.rhythmSide ?? 1) < 0 ? -1 : 1;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const sinceKey = now - B.lastKeyAt;
    const typing = shown && sinceKey < 3000;
    B.pet = ease(B.pet, petted ? 1 : 0, petted ? 10 : 6, dt);
    B.grab = ease(B.grab, grabbed ? 1 : 0, grabbed ? 14 : 5, dt);
    B.shield = ease(B.shield, shielding ? 1 : 0, shielding ? 14 : 9, dt);

    // AI reactions.
    const ai = s.ai;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !grabbed) {
      B.celebrateSeen = ai.celebrateAt;
      B.celebrateUntil = now + 1600;
      B.jumpAt = now;
      B.secondHopAt = now + 620;
      wink.trigger(now, k.wink.celebrate);
    }
    if (B.secondHopAt > 0 && now >= B.secondHopAt) {
      if (!grabbed && !asleep) B.jumpAt = now;
      B.secondHopAt = -1e9;
    }
    const celebrating = now < B.celebrateUntil && !grabbed && !asleep;
    if (aiWaiting) {
      if (now >= B.nextAiWave) { B.waveAt = now; B.nextAiWave = now + 1320; }
    } else B.nextAiWave = 0;
    const waving = aiWaiting && now - B.waveAt < 940;
    B.waveAmt = ease(B.waveAmt, waving ? 1 : 0, waving ? 16 : 9, dt);
    const looking = shown && sinceKey < 1000 && !asleep && !aiWaiting && !celebrating && !shielding;
    const hover = shown && sinceKey < 900 && !asleep && !aiWaiting && !celebrating && !shielding;

    // Pointer.
    const headNdc = headNdcOf();
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    const following = Boolean(s.pointer) && !asleep && !looking && cw > 2 && ch > 2;
    const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
    const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;

    // Edge peek and idle acts.
    const pk = peek.update(s, dt, now, { asleep });
    const p = pk.amt;
    const allowed = !s.actDebug && shown && !asleep && !typing && !mousing && !grabbed && !shielding && !petted &&
      !aiWaiting && !celebrating && p < 0.05;
    const act = s.actDebug ? { kind: s.actDebug.kind, u: s.actDebug.u } : acts.update(now, allowed);
    const napHeld = asleep && shown && !grabbed && !shielding && p < 0.05;
    const prior = M.traits(amounts, model);
    for (const a of M.acts) {
      const goal = prior.paused?.includes(a.kind) ? 0 : a.nap && napHeld ? 1 : act.kind === a.kind ? actEnvelope(act.u, k.acts.edge) : 0;
      amounts[a.kind] = ease(amounts[a.kind], goal, goal > amounts[a.kind] ? a.up : a.down, dt);
    }
    /** @type {Record<string, number>} */
    const w = Object.fromEntries(M.acts.map((a) => [a.kind, smootherstep(0, 1, amounts[a.kind])]));
    const actSum = Object.values(w).reduce((a, b) => a + b, 0);
    const tr = M.traits(w, model);
    const B0 = k.restPitch;
    B.phase += dt * (asleep ? k.breath[1] : k.breath[0]);
    const breath = Math.sin(B.phase);
    /** @type {{kind: string, w: number, pose: ActPose}[]} */
    const poses = M.acts.filter((a) => w[a.kind] > 0.001).map((a) => ({ kind: a.kind, w: w[a.kind],
      pose: a.pose({ now, u: act.kind === a.kind ? clamp(act.u, 0, 1) : a.nap && napHeld ? 0.5 : 0, breath, B: B0 }) }));
    /** @param {(x: ActPose) => number | undefined} get */
    const bodySum = (get) => poses.reduce((acc, q) => acc + (get(q.pose) ?? 0) * q.w, 0);

    // Wink and blink.
    wink.update(now, !asleep && !shielding && !grabbed && !tr.winkBlock);
    const winkOn = (wink.running(now) || tr.winkHold) && !asleep && !shielding && !grabbed && Math.max(tr.rest, tr.winkHush ?? 0) < 0.35;
    const blinking = blink.update(now, grabbed || winkOn || tr.rest >= 0.35 || Boolean(s.noBlink));

    // Body shift.
    const active = [paws.L, paws.R].filter((q) => shown && (q.held.length > 0 || now - q.tapAt < 340));
    const { gx, gz, rate } = figureShiftGoal({ k, active, mousing, hover, lastKeyX: paws[B.lastPaw].keyX });
    B.shiftX = ease(B.shiftX, gx, rate, dt);
    B.shiftZ = ease(B.shiftZ, gz, active.length ? 12 : rate, dt);
    return { shown, sleep, asleep, grabbed, petted, shielding, aiWaiting, mousing, beat, rhythm, rSide, peekDir, sinceKey, typing,
      celebrating, looking, hover, following, pdx, pdy, pk, p, act, w, actSum, tr, B0, breath, poses, bodySum, winkOn, blinking,
      active };
  }

  return { B, paws, book, acts, wink, amounts, press, poke, step };
}
