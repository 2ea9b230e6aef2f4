// @ts-check
// The figure template's rules without a GPU: the desk's numbers, paw choice, the key boxes, the
// paw-goal and head-goal rows, the body's shift, the blink and wink timers and the idle-act
// scheduler on a driven clock. The numbers a member gives are typed here too.
import { between, clamp, createIdleActs } from './family.js';
import { smootherstep } from '../../shared/theme-kit.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('./family.js').RandomSource} RandomSource */
/** @typedef {[number, number, number]} Vec3 */

export const FIGURE_UNIT = 0.188, FIGURE_Z0 = 0.28, FIGURE_DESK_DX = 0.26, FIGURE_KEY_TOP = 0.11;
export const FIGURE_RISE = 32, FIGURE_FALL = 46, FIGURE_TAP = FIGURE_RISE + FIGURE_FALL, FIGURE_PRESS_DELAY = FIGURE_TAP + 68;
/** The desk's rectangle in the 560 x 520 stage; the figure's own ellipse comes from its member. */
export const FIGURE_DESK_RECT = Object.freeze([38, 362, 536, 502]);

// ---- the numbers a member gives -------------------------------------------------------------

/**
 * @typedef {{
 *   petScale: number, petZ: number, headRadii: Vec3, headCentre: Vec3, restPitch: number, armLength: number,
 *   armRadius: [number, number], shoulder: Vec3, rest: Vec3, hover: Vec3, elbow: Vec3,
 *   boxX: [number, number], boxY: [number, number], outline: [number, number], hit: [number, number, number, number],
 *   breath: [number, number], jump: number, headTop: number,
 *   acts: {first: number, stopped: [number, number], ended: [number, number], margin: number, edge: number},
 *   blink: {first: number, every: [number, number]},
 *   wink: {first: number, every: [number, number], length: number, poke: number, celebrate: number},
 *   tap: {lift: number, out: number},
 *   paws: {celebrate: [number, number], up: [number, number, number], rhythmLift: number},
 *   shift: {mouseMix: number, mouseLow: number, mouseOnly: number, hover: number, hoverMax: number},
 *   breathScale: Vec3, hop: number, bounce: [number, number], feetJump: number,
 *   lean: {typing: number, rhythm: [number, number], asleep: number, yaw: number, actCut: number, rock: [number, number]},
 *   tail: {grab: number, pet: number, celebrate: number, typing: number, idlePeriod: number, idle: number},
 *   head: {asleepNod: number, asleepTilt: number, shieldNod: number, rhythmBeat: number, lookTurn: number, lookNod: number,
 *     followStrong: boolean, winkPose: Vec3, mouseNod: number, idlePeriod: [number, number], idleTurn: number, earKickTilt: number},
 *   gaze: {follow: [number, number], look: [number, number]},
 *   sparkle: {periods: [number, number], big: [number, number], small: [number, number], boost: number, quiet: number},
 *   stretch: [number, number],
 * }} FigureNumbers
 */

/**
 * One idle act: its weight rates and, given the time and its progress, the pose it asks for.
 * @typedef {{body?: {x?: number, y?: number, z?: number, pitch?: number, roll?: number},
 *   paws?: {L?: Vec3, R?: Vec3}, head?: Vec3, stretch?: number}} ActPose
 * `nap` marks the act that is also the sleeping pose; `calm` an act that counts as animating
 * only near its start and end.
 * @typedef {{kind: string, length: number, up: number, down: number, nap?: boolean, calm?: boolean,
 *   pose: (c: {now: number, u: number, breath: number, B: number}) => ActPose}} FigureAct
 */

// ---- pure rules ---------------------------------------------------------------------------

/** Exponential easing: the fraction 1 − e^(−k·dt) of the way. @param {number} v @param {number} goal @param {number} k @param {number} dt */
export const ease = (v, goal, k, dt) => v + (goal - v) * (1 - Math.exp(-k * dt));

/** An act's envelope over its progress u with edge e. @param {number} u @param {number} e */
export const actEnvelope = (u, e) => smootherstep(0, e, u) * (1 - smootherstep(1 - e, 1, u));

/**
 * Paw choice: while the mouse is in use the "L" paw holds it, so every key goes to "R" (and the
 * space alternation does not move); otherwise the family's choice.
 * @param {(label: string) => PawSide} choose @param {string} label @param {boolean} mousing @returns {PawSide}
 */
export const figurePawSide = (choose, label, mousing) => (mousing ? 'R' : choose(label));

/**
 * Whether the user is using the mouse.
 * @param {Partial<PetFrameState>} s @param {number} now
 */
export function figureIsMousing(s, now) {
  if (s.grabbed || s.petting) return false;
  return s.showKeyboard !== false && (Boolean(s.mouseDown) || now - (s.lastMouse ?? -1e9) < 1600) && (s.sleep ?? 0) < 0.35;
}

/** The key-target box of a paw, upper-body space. @param {FigureNumbers} k @param {PawSide} side */
export function keyBox(k, side) {
  const sx = -Math.abs(k.shoulder[0]);
  const [out, inner] = k.boxX;
  /** @type {[number, number]} */
  const x = side === 'L' ? [sx - out, inner] : [-inner, -sx + out];
  return { x, y: /** @type {[number, number]} */ ([k.boxY[0], k.shoulder[1] + k.boxY[1]]), z: /** @type {[number, number]} */ ([0.44, 0.64]) };
}

/** @param {FigureNumbers} k @param {PawSide} side @param {Vec3} p @returns {Vec3} */
export function clampToBox(k, side, p) {
  const b = keyBox(k, side);
  return [clamp(p[0], b.x[0], b.x[1]), clamp(p[1], b.y[0], b.y[1]), clamp(p[2], b.z[0], b.z[1])];
}

/**
 * Where a resting paw goes (after a tap's stay, or with the keyboard hidden): the first row
 * that applies. Goals the caller must build in 3D (the mouse, the peek grip, the acts' pose)
 * come in as arguments.
 * @param {{side: PawSide, k: FigureNumbers, now: number, mousing: boolean, shielding: boolean, grab: number,
 *   celebrating: boolean, shown: boolean, peek: number, wave: number, hover: boolean, otherActive: boolean,
 *   following: boolean, pdy: number, actSum: number, rhythm: boolean, beat: number,
 *   mouseGoal: Vec3, peekGoal: Vec3, actGoal: Vec3 | null, yahaHidden?: Vec3 | null}} c
 * @returns {{row: number, goal: Vec3, rate: number}}
 */
export function pawGoalRow(c) {
  const s = c.side === 'L' ? -1 : 1;
  const { k, now } = c;
  if (c.side === 'L' && c.mousing && !c.shielding) return { row: 1, goal: c.mouseGoal, rate: 16 };
  if (c.grab > 0.05) {
    const h = 0.14 + Math.sin(now / 120 + (c.side === 'L' ? 0 : 1.6)) * 0.05;
    return { row: 2, goal: [s * Math.abs(k.hover[0]), k.hover[1] + h, k.hover[2]], rate: 14 };
  }
  const [cx, cy] = k.paws.celebrate;
  if (c.celebrating) return { row: 3, goal: [s * cx, cy + Math.sin(now / 78 + s) * 0.09, 0.24], rate: 16 };
  if (!c.shown && c.peek > 0.02) {
    const rest = [s * Math.abs(k.rest[0]), k.rest[1], k.rest[2]];
    const w = c.peek < 0.995 ? c.peek : 1;
    return { row: 4, goal: [rest[0] + (c.peekGoal[0] - rest[0]) * w, rest[1] + (c.peekGoal[1] - rest[1]) * w,
      rest[2] + (c.peekGoal[2] - rest[2]) * w], rate: 14 };
  }
  if (c.side === 'R' && c.wave > 0.05) return { row: 5, goal: [cx + Math.sin(now / 72) * 0.12, cy + Math.cos(now / 72) * 0.06, 0.24], rate: 18 };
  if (c.hover) {
    const out = c.otherActive ? 0.05 : 0;
    return { row: 6, goal: [s * (Math.abs(k.hover[0]) + out), k.hover[1] + (c.otherActive ? 0.09 : 0), k.hover[2]], rate: 18 };
  }
  if (c.following && c.pdy < -0.5 && c.actSum < 0.05) return { row: 7, goal: [s * k.paws.up[0], k.paws.up[1], k.paws.up[2]], rate: 10 };
  /** @type {Vec3} */
  let g = c.yahaHidden ? [s * Math.abs(c.yahaHidden[0]), c.yahaHidden[1], c.yahaHidden[2]] : [s * Math.abs(k.rest[0]), k.rest[1], k.rest[2]];
  if (c.rhythm) g = [g[0], g[1] + k.paws.rhythmLift * c.beat, g[2] + 0.05];
  if (c.actGoal && c.actSum > 0) {
    const w = Math.min(1, c.actSum);
    const a = c.actGoal;
    g = [g[0] + (a[0] - g[0]) * w, g[1] + (a[1] - g[1]) * w, g[2] + (a[2] - g[2]) * w];
  }
  return { row: 8, goal: g, rate: 9 };
}

/**
 * The head's goal (turn, nod, tilt): the first row that applies. Peek and act blending follow
 * in the engine.
 * @param {{k: FigureNumbers, now: number, asleep: boolean, shielding: boolean, celebrating: boolean, petted: boolean,
 *   petSide: number, rhythm: boolean, peekDir: number, beat: number, rhythmSide: number, looking: boolean,
 *   lastPaw: PawSide, aiWaiting: boolean, following: boolean, pdx: number, pdy: number, wink: boolean,
 *   mousing: boolean, earKick?: number, yaha?: boolean}} c
 * @returns {{row: string, turn: number, nod: number, tilt: number}}
 */
export function headGoalRow(c) {
  const { k, now } = c;
  const h = k.head, B = k.restPitch;
  const kick = h.earKickTilt * (c.earKick ?? 0);
  /** @param {string} row @param {number} turn @param {number} nod @param {number} tilt */
  const out = (row, turn, nod, tilt) => ({ row, turn, nod, tilt: tilt + kick });
  if (c.asleep) return out('asleep', 0, h.asleepNod, h.asleepTilt);
  if (c.shielding) return out('shield', -0.06, B + h.shieldNod, 0.06);
  if (c.celebrating) return out('celebrating', 0, B - 0.06, Math.sin(now / 140) * 0.11);
  if (c.petted) return out('petted', -0.08 * c.petSide, B - 0.06, 0.14 * c.petSide + Math.sin(now / 300) * 0.06);
  if (c.rhythm) {
    const turn = c.peekDir ? c.peekDir * (0.24 + 0.08 * c.beat) : c.rhythmSide * 0.14;
    return out('rhythm', turn, B - 0.04 + h.rhythmBeat * c.beat, -0.10 * c.peekDir + c.rhythmSide * (0.06 + 0.08 * c.beat));
  }
  if (c.looking) return out('looking', (c.lastPaw === 'L' ? -1 : 1) * h.lookTurn, h.lookNod, 0);
  if (c.aiWaiting) return out('waiting', 0.10, B - 0.06, 0.12 + Math.sin(now / 360) * 0.05);
  if (c.peekDir && !c.following) return out('peeking', c.peekDir * 0.22 + Math.sin(now / 2400) * 0.04, B - 0.02, -0.09 * c.peekDir + Math.sin(now / 3000) * 0.03);
  if (c.following) {
    const nod = h.followStrong ? B + Math.tanh(0.36 * c.pdy) * 0.44 : clamp(B + Math.tanh(0.24 * c.pdy) * 0.16, -0.34, -0.06);
    const tilt = clamp(-Math.tanh(0.25 * c.pdx) * 0.06, -0.06, 0.06) - (c.yaha ? 0.05 : 0);
    return out('following', Math.tanh(0.26 * c.pdx) * 0.34, nod, tilt);
  }
  if (c.wink) return out('wink', h.winkPose[0], B + h.winkPose[1], h.winkPose[2]);
  if (c.mousing) return out('mousing', -0.14, h.mouseNod, 0);
  return out('otherwise', Math.sin(now / h.idlePeriod[0]) * h.idleTurn, B, Math.sin(now / h.idlePeriod[1]) * 0.025);
}

/**
 * Blinks: every `every` ms for 135 ms, first at `first` after creation; a blink due while
 * blocked waits for the next window.
 * @param {{random: RandomSource, now: number, first: number, every: [number, number]}} o
 */
export function createBlinkTimer({ random, now: created, first, every }) {
  const s = { at: created + first, until: -Infinity };
  return {
    s,
    /** @param {number} now @param {boolean} blocked @returns {boolean} blinking now */
    update(now, blocked) {
      if (now >= s.at) {
        if (!blocked) s.until = now + 135;
        s.at = now + between(random, every[0], every[1]);
      }
      return now < s.until && !blocked;
    },
  };
}

/**
 * The wink (usagi's "yaha"): on its own timer, and on demand (return key, pokes, celebrations);
 * each trigger moves the next timed one.
 * @param {{random: RandomSource, now: number, first: number, every: [number, number], length: number}} o
 */
export function createWinkTimer({ random, now: created, first, every, length }) {
  const s = { at: created + first, until: -Infinity };
  return {
    s,
    /** @param {number} now @param {number} len */
    trigger(now, len) {
      s.until = Math.max(s.until, now + len);
      s.at = now + len + between(random, every[0], every[1]);
    },
    /** @param {number} now @param {boolean} allowed */
    update(now, allowed) {
      if (allowed && now >= s.at) {
        s.until = now + length;
        s.at = now + between(random, every[0], every[1]);
      }
    },
    /** @param {number} now */
    running: (now) => now < s.until,
  };
}

/**
 * The idle-act scheduler: one act at a time, never the same twice in a row, with the member's
 * waits (first, after being stopped, after ending) and the margin a key press keeps.
 * @param {{random: RandomSource, now: number, acts: readonly {kind: string, length: number}[],
 *   first: number, stopped: [number, number], ended: [number, number], margin: number}} o
 */
export const createFigureActs = ({ random, now, acts, first, stopped, ended, margin }) =>
  createIdleActs({ random, now, acts, firstWait: first, stopped, ended, margin });

/**
 * The body's shift goal along the desk and its rate: towards the mean of the working paws' keys
 * (pulled towards the mouse while on it), to the mouse, or towards the last paw's key while
 * hovering; home otherwise.
 * @param {{k: FigureNumbers, active: {keyX: number, keyZ: number}[], mousing: boolean, hover: boolean, lastKeyX: number}} c
 * @returns {{gx: number, gz: number, rate: number}}
 */
export function figureShiftGoal({ k, active, mousing, hover, lastKeyX }) {
  const UNIT = FIGURE_UNIT, Z0 = FIGURE_Z0, DESK_DX = FIGURE_DESK_DX;
  const sh = k.shift;
  let gx = 0, gz = 0, rate = 4;
  if (active.length) {
    const mx = active.reduce((a, q) => a + q.keyX, 0) / active.length, mz = active.reduce((a, q) => a + q.keyZ, 0) / active.length;
    gx = clamp((mx - DESK_DX) * 0.76, -0.88, 0.88);
    if (mousing) gx = clamp(gx + (sh.mouseMix - gx) * 0.5, sh.mouseLow, 0.24);
    gz = clamp((mz - (Z0 + 0.5 * UNIT)) * 0.16 + 0.10, 0.06, 0.18);
    rate = 14;
  } else if (mousing) { gx = sh.mouseOnly; gz = 0.14; rate = 10; } else if (hover) {
    gx = clamp((lastKeyX - DESK_DX) * sh.hover, -sh.hoverMax, sh.hoverMax);
    gz = 0.06;
  }
  return { gx, gz, rate };
}
