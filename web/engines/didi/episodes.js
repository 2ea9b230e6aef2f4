// @ts-check
// What the didi does when left alone: the idle episodes (stand and look out, walk along the desk,
// lie down, stretch, chase its tail, lick a paw) and the posture machine that turns each step's
// goals into motion without sliding feet, half-crouched turns or a belly dragged over the desk.
// Pure: state plus step(now, inputs, dt, random); the engine feeds it and reads the posture.
import { clamp, damp, smooth, spring } from '../kit/family.js';

/** @typedef {import('../kit/family.js').RandomSource} RandomSource */
/** @typedef {import('../kit/family.js').Spring} Spring */

export const STAND_AFTER = 12000;
export const JUMP_MS = 720;
export const IDLE_LIMIT = 58000;
export const WALK = Object.freeze({ MIN_X: -0.72, MAX_X: 0.68, SPEED: 0.66, RUSH: 1.55, CYCLE: 1.15, TURN: 3.2, DUTY: 0.62 });
/** How far a foot slides back in its stance: the body's travel in one stance, lengthened 28 %. */
export const STRIDE = (WALK.SPEED * WALK.CYCLE * WALK.DUTY / 0.88) * 1.28;
const HOME_NEAR = 0.3;
const READY_WAIT = 3500;
const WALK_MAX = 15000;

/**
 * @typedef {'stand' | 'walk' | 'face_front' | 'lie' | 'stretch' | 'chase' | 'lick'} StepKind
 * @typedef {{kind: StepKind, ms?: [number, number], to?: 'far' | 'home' | number}} StepDef
 * @typedef {{id: string, weight: number, tags: string[], steps: StepDef[]}} Episode
 */

/** @type {readonly Episode[]} */
export const EPISODES = Object.freeze(/** @type {Episode[]} */ ([
  { id: 'lookout', weight: 2, tags: ['lookout'], steps: [{ kind: 'stand', ms: [4200, 6200] }] },
  { id: 'walk_look', weight: 3, tags: ['walk', 'lookout'],
    steps: [{ kind: 'walk', to: 'far' }, { kind: 'stand', ms: [2600, 4000] }, { kind: 'walk', to: 'home' }] },
  { id: 'walk_nap', weight: 2, tags: ['walk', 'rest'],
    steps: [{ kind: 'walk', to: 'far' }, { kind: 'lie', ms: [9500, 14500] }, { kind: 'walk', to: 'home' }] },
  { id: 'nap_lie', weight: 2, tags: ['rest'], steps: [{ kind: 'lie', ms: [11000, 17000] }] },
  { id: 'stretch', weight: 3, tags: ['stretch'],
    steps: [{ kind: 'stand', ms: [800, 1100] }, { kind: 'stretch', ms: [3400, 3400] }, { kind: 'stand', ms: [1300, 1900] }] },
  { id: 'chase', weight: 2, tags: ['play'],
    steps: [{ kind: 'stand', ms: [800, 1100] }, { kind: 'chase', ms: [3100, 3100] }, { kind: 'stand', ms: [1200, 1800] }] },
  { id: 'lick', weight: 3, tags: ['groom'], steps: [{ kind: 'lick', ms: [3600, 3600] }] },
]).map((e) => Object.freeze(e)));

/** @type {Episode} */
const HOME_EPISODE = Object.freeze(/** @type {Episode} */ ({ id: 'home', weight: 0, tags: [], steps: [{ kind: 'walk', to: 'home' }] }));

/** @param {RandomSource} random @param {number} a @param {number} b */
const uniform = (random, a, b) => a + (b - a) * random();
/** @param {number} a */
const wrapAngle = (a) => Math.atan2(Math.sin(a), Math.cos(a));

/**
 * The choice among the episodes: not one of the last two, sharing no tag with the last; the
 * memory it reads and updates lives in `mem`.
 * @param {{last: string | null, history: string[], lastTags: string[]}} mem @param {RandomSource} random
 * @param {readonly Episode[]} [table]
 */
export function pickEpisode(mem, random, table = EPISODES) {
  const recent = mem.history.slice(-2);
  let candidates = table.filter((e) => !recent.includes(e.id) && !e.tags.some((t) => mem.lastTags.includes(t)));
  if (!candidates.length) candidates = table.filter((e) => e.id !== mem.last);
  const total = candidates.reduce((a, e) => a + e.weight, 0);
  let r = random() * total;
  let chosen = candidates[0];
  for (const e of candidates) {
    r -= e.weight;
    if (r <= 0) { chosen = e; break; }
  }
  mem.last = chosen.id;
  mem.history = [...mem.history, chosen.id].slice(-4);
  mem.lastTags = [...chosen.tags];
  return chosen;
}

/** A far point along the desk, away from where the didi stands. @param {number} x @param {RandomSource} random */
export function pickFar(x, random) {
  const right = x < -0.2 ? true : x > 0.2 ? false : random() < 0.55;
  return right ? uniform(random, 0.42, WALK.MAX_X) : uniform(random, WALK.MIN_X, -0.40);
}

/**
 * What the frame tells the machine. Times are page-clock ms.
 * @typedef {{
 *   keyboardShown: boolean, keyHeld: boolean, lastKeyAt: number, lastMouse: number, mouseDown: boolean,
 *   pointerInside: boolean, grabbed: boolean, petted: boolean, rhythm: boolean, aiWaiting: boolean,
 *   aiCelebrating: boolean, shield: boolean, sleep: number, lastPokeAt: number, docked: boolean, jumpAt: number,
 * }} EpisodeInputs
 */

/** @returns {EpisodeInputs} */
export const quietInputs = () => ({
  keyboardShown: true, keyHeld: false, lastKeyAt: -1e9, lastMouse: -1e9, mouseDown: false, pointerInside: false,
  grabbed: false, petted: false, rhythm: false, aiWaiting: false, aiCelebrating: false, shield: false, sleep: 0,
  lastPokeAt: -1e9, docked: false, jumpAt: -1e9,
});

/**
 * @typedef {{kind: StepKind, start: number, end: number, ms: number, target: number, startYaw: number,
 *   ready: boolean, cued: boolean, cueAt: number, last: boolean}} Step
 */

/** The machine's whole state; `now` is the time of creation. @param {number} now */
export function createEpisodeState(now) {
  return {
    episode: /** @type {Episode | null} */ (null), steps: /** @type {StepDef[]} */ ([]), index: 0,
    step: /** @type {Step | null} */ (null), nextAt: now + STAND_AFTER,
    mem: { last: /** @type {string | null} */ (null), history: /** @type {string[]} */ ([]), lastTags: /** @type {string[]} */ ([]) },
    createdAt: now, lastMouseSeen: -1e9, workMouseAt: -1e9,
    k: spring(0), lie: spring(0), stretch: spring(0), lick: spring(0), x: 0, yaw: 0, yawV: 0, speed: spring(0),
    gaitPhase: 0, gaitAmp: 0, tailUp: 0, chase: 0, chaseDir: 1, swing: 0,
  };
}
/** @typedef {ReturnType<typeof createEpisodeState>} EpisodeState */

/** Drops the running episode and keeps the next away until `until`. @param {EpisodeState} st @param {number} until */
export function holdOff(st, until) {
  st.episode = null;
  st.step = null;
  st.nextAt = Math.max(st.nextAt, until);
}

/** @param {EpisodeState} st @param {Episode} ep @param {number} now @param {RandomSource} random */
export function startEpisode(st, ep, now, random) {
  st.episode = ep;
  st.steps = ep.steps;
  st.index = 0;
  startStep(st, now, random);
}

/** @param {EpisodeState} st @param {number} now @param {RandomSource} random */
function startStep(st, now, random) {
  const def = st.steps[st.index];
  const last = st.index === st.steps.length - 1;
  const base = { kind: def.kind, start: now, startYaw: st.yaw, cued: false, cueAt: -1e9, last, target: 0 };
  if (def.kind === 'walk') {
    const target = typeof def.to === 'number' ? def.to : def.to === 'far' ? pickFar(st.x, random) : 0;
    st.step = { ...base, target, ms: WALK_MAX, end: now + WALK_MAX, ready: true };
  } else {
    const [a, b] = def.ms ?? [1000, 1000];
    const ms = uniform(random, a, b);
    st.step = { ...base, ms, end: Infinity, ready: false };
  }
}

/** @param {EpisodeState} st @param {number} now @param {RandomSource} random */
function nextStep(st, now, random) {
  st.index++;
  if (st.index < st.steps.length) { startStep(st, now, random); return; }
  st.episode = null;
  st.step = null;
  st.nextAt = now + uniform(random, 10000, 24000);
}

/** Three-quarter facing into the picture from where the didi stands. @param {number} x @param {number} home @param {number} side */
const sideYaw = (x, home, side) => (Math.abs(x) <= HOME_NEAR ? home : x > 0 ? -side : side);

/**
 * One frame of the machine.
 * @param {EpisodeState} st @param {number} now @param {EpisodeInputs} inp @param {number} dt seconds
 * @param {RandomSource} random
 */
export function stepEpisodes(st, now, inp, dt, random) {
  // Who may play.
  if (inp.lastMouse > st.lastMouseSeen) {
    if (!inp.pointerInside) st.workMouseAt = Math.max(st.workMouseAt, inp.lastMouse);
    st.lastMouseSeen = inp.lastMouse;
  }
  if (inp.mouseDown && !inp.pointerInside) st.workMouseAt = now;
  const workMouse = inp.keyboardShown && now - st.workMouseAt < 1600 && !inp.grabbed && !inp.petted;
  // Idleness counts from creation at the earliest: a fresh didi has not been "idle for ever".
  const idleMs = now - Math.max(inp.lastKeyAt, st.workMouseAt, st.createdAt);
  const inputNow = workMouse || (inp.keyboardShown && (inp.keyHeld || now - inp.lastKeyAt < 2500)) || inp.rhythm ||
    inp.aiWaiting || inp.aiCelebrating || inp.shield;
  const sleepy = inp.sleep > 0.05 && now - inp.lastPokeAt > 2500;
  const calm = !sleepy && !inp.petted && !inp.grabbed && !inputNow && !inp.docked && idleMs > STAND_AFTER;
  if (!calm) {
    if (st.episode) holdOff(st, now + 4000);
    else st.nextAt = Math.max(st.nextAt, now + 4000);
  } else if (!st.episode && now >= st.nextAt) {
    if (Math.abs(st.x) > 0.02) startEpisode(st, HOME_EPISODE, now, random);
    else if (idleMs <= IDLE_LIMIT) startEpisode(st, pickEpisode(st.mem, random), now, random);
  }

  // The goal of this frame.
  const goal = { x: 0, yaw: 0, k: 0, lie: 0, stretch: 0, speed: /** @type {number} */ (WALK.SPEED), act: 'sit', swing: 0 };
  /** @type {string | null} */
  let cue = null;
  const chasing = st.step?.kind === 'chase' && st.step.ready;
  if (inputNow || inp.docked) {
    goal.speed = WALK.RUSH;
  } else if (sleepy) {
    Object.assign(goal, { x: st.x, k: 1, lie: 1, act: 'sleep' });
    if (st.lie.x > 0.35 && Math.abs(st.yaw) > 0.15) goal.yaw = Math.sign(st.yaw) * 0.55;
    else goal.yaw = Math.abs(st.x) <= HOME_NEAR ? -0.52 : st.x > 0 ? -0.55 : 0.55;
  } else if (st.step) {
    cue = runStep(st, now, goal, random);
  } else if (now - inp.jumpAt < JUMP_MS + 300 && st.k.x > 0.5) {
    goal.k = 1;
    goal.x = st.x;
    goal.yaw = st.yaw;
  }
  return { ...posture(st, now, inp, dt, goal, inputNow, calm, sleepy), cue, inputNow, idleMs, calm,
    stepKind: st.step?.kind ?? null, episode: st.episode?.id ?? null, act: goal.act, chasing };
}

/**
 * The goals of the running step; returns a mouth cue or null.
 * @param {EpisodeState} st @param {number} now @param {{x: number, yaw: number, k: number, lie: number, stretch: number,
 *   speed: number, act: string, swing: number}} goal @param {RandomSource} random
 */
function runStep(st, now, goal, random) {
  const step = /** @type {Step} */ (st.step);
  const faceIn = st.x > -HOME_NEAR ? -0.6 : 0.6;
  const standing = st.k.x, lie = st.lie.x;
  const yawNear = (/** @type {number} */ y, /** @type {number} */ tol) => Math.abs(wrapAngle(st.yaw - y)) < tol;
  goal.x = st.x;
  goal.k = 1;
  goal.act = step.kind;
  /** @type {string | null} */
  let cue = null;
  let readyNow = false;
  switch (step.kind) {
    case 'stand':
      goal.yaw = faceIn;
      readyNow = standing > 0.9 && lie < 0.08 && yawNear(faceIn, 0.16);
      break;
    case 'walk':
      goal.x = step.target;
      goal.yaw = faceIn;
      if (Math.abs(st.x - step.target) < 0.016 && st.speed.x < 0.035) {
        if (step.last && step.target === 0) { step.kind = 'face_front'; step.start = now; step.end = now + READY_WAIT; }
        else step.end = now;
      }
      break;
    case 'face_front':
      goal.yaw = 0;
      if (yawNear(0, 0.1)) step.end = now;
      break;
    case 'lie':
      goal.lie = 1;
      goal.yaw = sideYaw(st.x, -0.52, 0.55);
      readyNow = standing > 0.92 && yawNear(goal.yaw, 0.14);
      break;
    case 'stretch': {
      goal.yaw = sideYaw(st.x, -0.45, 0.5);
      readyNow = standing > 0.92 && lie < 0.06 && yawNear(goal.yaw, 0.14);
      const u = step.ready ? clamp((now - (step.end - step.ms)) / step.ms, 0, 1) : 0;
      goal.stretch = smooth(0, 0.14, u) * (1 - smooth(0.68, 0.9, u));
      if (step.ready && u > 0.22 && !step.cued) { step.cued = true; cue = 'yawn'; }
      break;
    }
    case 'chase': {
      if (!step.ready) {
        goal.yaw = faceIn;
        readyNow = standing > 0.92 && lie < 0.06 && yawNear(faceIn, 0.14);
        break;
      }
      st.chaseDir = step.startYaw > 0 ? -1 : 1;
      const u = clamp((now - (step.end - step.ms)) / step.ms, 0, 1);
      const env = smooth(0, 0.15, u) * (1 - smooth(0.84, 1, u));
      goal.swing = (0.5 - 0.5 * Math.cos(4 * Math.PI * u)) * env;
      goal.yaw = step.startYaw + st.chaseDir * 1.75 * goal.swing;
      break;
    }
    case 'lick':
      goal.k = 0;
      goal.yaw = 0;
      readyNow = standing < 0.12 && lie < 0.05 && yawNear(0, 0.12);
      if (step.ready && st.lick.x > 0.65 && step.end - now > 650 && now - step.cueAt >= 1050) {
        step.cueAt = now;
        cue = 'pawlick';
      }
      break;
  }
  if (!step.ready && (readyNow || now - step.start >= READY_WAIT)) {
    step.ready = true;
    step.end = now + step.ms;
  }
  if (now >= step.end) {
    if (step.kind === 'chase') st.yaw = wrapAngle(st.yaw);
    nextStep(st, now, random);
  }
  return cue;
}

/** @param {number} v @param {number} goal @param {number} k @param {number} dt */
const ease = (v, goal, k, dt) => v + (goal - v) * (1 - Math.exp(-k * dt));

/**
 * The posture machine: springs, turning, walking, gait, feet and the jump.
 * @param {EpisodeState} st @param {number} now @param {EpisodeInputs} inp @param {number} dt
 * @param {{x: number, yaw: number, k: number, lie: number, stretch: number, speed: number, act: string, swing: number}} goal
 * @param {boolean} inputNow @param {boolean} calm @param {boolean} sleepy
 */
function posture(st, now, inp, dt, goal, inputNow, calm, sleepy) {
  const chase = st.step?.kind === 'chase' && st.step.ready;
  const moving = Math.abs(goal.x - st.x) > 0.015;
  const yawGoal = moving ? Math.sign(goal.x - st.x) * Math.PI / 2 : goal.yaw;
  const err = chase ? yawGoal - st.yaw : wrapAngle(yawGoal - st.yaw);
  const turned = 1 - smooth(0.06, 0.3, Math.abs(err));
  const upright = 1 - smooth(0.02, 0.24, Math.max(st.lie.x, st.stretch.x));
  const stood = smooth(0.75, 0.97, st.k.x);
  const standGoal = moving ? 1 : Math.max(goal.k, st.k.x > 0.45 ? 1 : 0) * (1 - turned) + goal.k * turned;
  const lieGoal = moving ? 0 : goal.lie * turned * stood;
  const stretchGoal = moving ? 0 : goal.stretch * turned * stood;
  const hurry = inputNow ? 2.1 : 1;
  const pendingJump = now < inp.jumpAt;

  // Springs.
  const kOmega = (standGoal > st.k.x ? 4.2 : calm || sleepy ? 4.0 : 8.5) * hurry;
  damp(st.k, standGoal, kOmega, dt);
  if (st.k.x < 0 || st.k.x > 1) { st.k.x = clamp(st.k.x, 0, 1); st.k.v = 0; }
  if (Math.abs(st.k.x - standGoal) < 0.0015 && Math.abs(st.k.v) < 0.01) { st.k.x = standGoal; st.k.v = 0; }
  damp(st.lie, lieGoal, lieGoal > st.lie.x ? 3.2 : pendingJump ? 8.5 : 4.2 * hurry, dt);
  damp(st.stretch, stretchGoal, (stretchGoal > st.stretch.x ? 3.8 : 4.4) * hurry, dt);
  for (const s of [st.lie, st.stretch]) if (s.x < 0) { s.x = 0; s.v = Math.max(0, s.v); }
  const kE = smooth(0, 1, st.k.x);
  const lickGoal = st.step?.kind === 'lick' && kE < 0.25 && !inputNow ? 1 : 0;
  damp(st.lick, lickGoal, lickGoal > st.lick.x ? 4.8 : 6.2, dt);
  st.lick.x = clamp(st.lick.x, 0, 1);

  // Turning: only once standing, never while lying or stretching, the tail up before a walk.
  const tailReady = moving ? smooth(0.32, 0.78, st.tailUp) : 1;
  const canTurn = chase ? 1 : (yawGoal === 0 ? 1 : smooth(0.42, 0.72, kE)) * upright * tailReady;
  const freq = chase ? 8.5 : 4.8 * (inputNow ? 1.7 : 1) * canTurn;
  if (freq > 0.05) {
    const rate = WALK.TURN * (chase ? 2.4 : inputNow ? 1.9 : 1.15);
    const s = { x: 0, v: st.yawV };
    damp(s, err, freq, dt);
    st.yawV = clamp(s.v, -rate, rate);
    st.yaw += clamp(s.x, -rate * dt, rate * dt);
  } else {
    st.yawV *= Math.exp(-8 * dt);
  }

  // Walking: up and turned first, slowing down on arrival, never past the target.
  const gate = smooth(0.84, 0.98, kE) * (1 - smooth(0.1, 0.38, Math.abs(err))) * upright;
  const remaining = Math.abs(goal.x - st.x);
  const speedGoal = moving ? Math.min(goal.speed, 2.5 * remaining) * gate : 0;
  damp(st.speed, speedGoal, moving ? 5.6 : 7.5, dt);
  if (st.speed.x < 0) { st.speed.x = 0; st.speed.v = Math.max(0, st.speed.v); }
  if (!moving && st.speed.x < 0.005) { st.speed.x = 0; st.speed.v = 0; }
  const advance = Math.min(st.speed.x * dt, remaining);
  st.x += Math.sign(goal.x - st.x) * advance;

  // Gait.
  const turningInPlace = kE > 0.55 && Math.abs(err) > 0.06 && !chase && upright > 0.5;
  const stepping = st.speed.x > 0.018 || turningInPlace || goal.swing > 0.06;
  st.gaitAmp = ease(st.gaitAmp, stepping ? 1 : 0, stepping ? 6.5 : 4.2, dt);
  st.gaitPhase += dt * (st.speed.x > 0.02 ? st.speed.x / (WALK.SPEED * WALK.CYCLE) : stepping ? 1.15 : 0.6);
  const strideK = Math.min(1, st.speed.x / 0.25);
  const stride = STRIDE * strideK;
  /** @type {Record<string, {z: number, lift: number, bend: number}>} */
  const feet = {};
  for (const [name, off] of /** @type {[string, number][]} */ ([['frontL', 0.25], ['frontR', 0.75], ['hindL', 0], ['hindR', 0.5]])) {
    const u = ((st.gaitPhase + off) % 1 + 1) % 1;
    if (u < WALK.DUTY) {
      feet[name] = { z: (stride / 2 - stride * (u / WALK.DUTY)) * st.gaitAmp, lift: 0, bend: 0 };
    } else {
      const s = (u - WALK.DUTY) / (1 - WALK.DUTY);
      feet[name] = { z: (-stride / 2 + stride * smooth(0, 1, s)) * st.gaitAmp, lift: 0.18 * Math.sin(Math.PI * s) * st.gaitAmp,
        bend: 0.75 * Math.sin(Math.PI * s) * st.gaitAmp };
    }
  }
  const bob = 0.03 * st.gaitAmp * Math.cos(4 * Math.PI * st.gaitPhase) - 0.07 * st.gaitAmp * strideK;

  // The jump.
  const ju = (now - inp.jumpAt) / JUMP_MS;
  let jumpH = 0, squash = 0, tuck = 0;
  if (ju >= 0 && ju < 1) {
    if (ju < 0.18) squash = Math.sin(Math.PI * ju / 0.18);
    else if (ju < 0.82) {
      const a = (ju - 0.18) / 0.64;
      jumpH = (0.42 + (0.24 - 0.42) * kE) * 4 * a * (1 - a);
      tuck = Math.sin(Math.PI * a);
    } else squash = 0.6 * Math.sin(Math.PI * (ju - 0.82) / 0.18);
  }

  // Tail and chase.
  const tailGoal = st.speed.x > 0.05 || (moving && kE > 0.3) || (kE > 0.5 && Math.abs(Math.sin(st.yaw)) > 0.8 && !chase) ? 1 : 0;
  st.tailUp = ease(st.tailUp, tailGoal, tailGoal > st.tailUp ? (inputNow ? 10 : 5) : 2.6, dt);
  st.chase = ease(st.chase, goal.swing, 10, dt);
  st.swing = goal.swing;

  return {
    k: st.k.x, kE, lie: st.lie.x, stretch: st.stretch.x, lick: st.lick.x, x: st.x, yaw: st.yaw, speed: st.speed.x,
    gaitPhase: st.gaitPhase, gaitAmp: st.gaitAmp, feet, bob, jumpH, squash, tuck, tailUp: st.tailUp, chase: st.chase,
    chaseDir: st.chaseDir, swing: goal.swing, moving,
    animating: Math.abs(st.k.v) > 0.01 || Math.abs(st.lie.v) > 0.01 || Math.abs(st.stretch.v) > 0.01 ||
      Math.abs(st.yawV) > 0.02 || st.speed.x > 0.015 || st.gaitAmp > 0.02 || chase || st.step?.kind === 'stretch' ||
      st.lick.x > 0.02 || (ju >= 0 && ju < 1),
  };
}
/** @typedef {ReturnType<typeof stepEpisodes>} EpisodeFrame */
