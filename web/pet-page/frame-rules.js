// @ts-check
// What one frame of the pet page decides and advances: whether the page counts as active, how
// often it renders, and the page's own animation state (sleep, blink, typing groove, particles).
// Pure over the state record and the values handed in, so node drives it with any clock.

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').AiPerf} AiPerf */
/** @typedef {import('../shared/types.js').PerfTier} PerfTier */
/** @typedef {import('../shared/types.js').Particle} Particle */

/**
 * Frames per second by tier: active, idle and awake, idle and asleep (or docked out of sight).
 * The low tier is where WebGL is drawn by the processor: a frame there costs some 30 ms of it, so
 * an idle pet samples its breathing (well under a pixel a frame) three times a second and a
 * sleeping one once; a blink, a key or anything the engine says is moving runs at the first rate.
 */
export const FRAME_RATES = Object.freeze({ high: [60, 30, 15], low: [40, 3, 1] });
/**
 * Frames per second by tier while the pet moves on its own (an idle act, a sleepy stretch) and
 * nothing else goes on: awake, asleep. Such motion looks smooth on the low tier at a dozen frames
 * (drawn ones step by at least a visible amount, see the engines' draw gate); a sleeping pet
 * never takes more than a few.
 */
export const MOVING_RATES = Object.freeze({ high: [60, 15], low: [12, 3] });
export const DEFAULT_SLEEP_LIMIT_SEC = 75;
/** Largest step one frame may take, so a stall (a suspended machine) does not jump the pet. */
export const MAX_FRAME_DT = 0.11;

/**
 * What the page knows beyond `S` when it decides activity.
 * @typedef {{ai: AiPerf, peekHover: boolean, pressing: boolean, menuOpen: boolean,
 *   liveStrike: number, liveAnimating: boolean, barAnimating: boolean}} ActivityInputs
 */

/** @param {S} S @param {number} now @param {ActivityInputs} x */
export function isFrameActive(S, now, x) {
  return now - S.input.lastInput < 3000 ||
    now - S.input.lastMouseMove < 3000 ||
    (S.input.ptrAt !== undefined && now - S.input.ptrAt < 1500) ||
    now - S.peek.toggleAt < 950 ||
    x.peekHover || x.pressing || x.menuOpen ||
    S.anim.hearts.length > 0 || S.anim.stars.length > 0 || S.anim.puffs.length > 0 ||
    x.liveStrike > 0.08 || x.liveAnimating ||
    (S.input.petUntil !== undefined && now < S.input.petUntil) ||
    S.ai.passwordShield ||
    now < S.agents.waveUntil || now < S.agents.grumpyUntil ||
    x.barAnimating ||
    x.ai.waiting || x.ai.celebrating;
}

/**
 * @param {PerfTier} tier @param {boolean} active @param {number} sleep
 * @param {boolean} [away] docked at an edge with no pointer near: hardly anything shows
 * @param {boolean} [moving] the pet moves on its own, while the page is not active
 * @returns {number} ms
 */
export function frameInterval(tier, active, sleep, away = false, moving = false) {
  const [fast, idle, asleep] = FRAME_RATES[tier] ?? FRAME_RATES.high;
  if (active) return 1000 / fast;
  const [awakeMoving, asleepMoving] = MOVING_RATES[tier] ?? MOVING_RATES.high;
  if (sleep > 0.9 || away) return 1000 / (moving ? asleepMoving : asleep);
  return 1000 / (moving ? awakeMoving : idle);
}

/** @param {number} v @param {number} lo @param {number} hi */
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/**
 * Sleepiness: the pet dozes after `limitSec` without input unless something keeps it awake,
 * and wakes three times faster than it fell asleep.
 * @param {S} S @param {number} dt @param {number} now @param {{limitSec: number, keepAwake: boolean}} x
 */
export function stepSleep(S, dt, now, { limitSec, keepAwake }) {
  const idleSec = (now - Math.max(S.input.lastInput, S.input.lastMouseMove)) / 1000;
  S.anim.sleepRaw = idleSec > limitSec && !keepAwake ? 1 : 0;
  const rate = S.anim.sleepRaw < S.anim.sleep ? 6.5 : 2.2;
  S.anim.sleep += (S.anim.sleepRaw - S.anim.sleep) * Math.min(1, dt * rate);
}

/** Eyes shut at once and reopen over about 0.11 s. @param {S} S @param {number} dt @param {() => number} random */
export function stepBlink(S, dt, random) {
  S.anim.blinkTimer -= dt;
  if (S.anim.blinkTimer <= 0) {
    S.anim.blinkPhase = 1;
    S.anim.blinkTimer = 2.2 + random() * 3.6;
  }
  if (S.anim.blinkPhase > 0) {
    S.anim.blinkPhase -= 9 * dt;
    S.anim.close = Math.max(0, S.anim.blinkPhase);
  } else {
    S.anim.close = 0;
  }
}

/**
 * The typing groove: energy from recent keys, the hop and nod decay, and the sway spring in
 * sub-steps of at most 1/60 s, so ten frames a second move the pet as sixty do.
 * @param {S} S @param {number} dt @param {number} now @param {{keyboardVisible: boolean}} x
 */
export function stepGroove(S, dt, now, { keyboardVisible }) {
  const typing = now - S.input.lastKeyAt < 650;
  const mousing = keyboardVisible && now - S.input.lastMouseMove < 850 && S.anim.sleep < 0.3;
  const pureTyping = typing && !mousing;
  const keys = S.anim.recentKeys;
  let kept = 0;
  for (let i = 0; i < keys.length; i++) if (now - keys[i] <= 950) keys[kept++] = keys[i];
  keys.length = kept;
  S.anim.typingEnergy += (Math.min(1, S.anim.recentKeys.length / 7) - S.anim.typingEnergy) * (1 - Math.exp(-9 * dt));
  S.anim.hop = Math.max(0, S.anim.hop - 11.5 * dt);
  S.anim.rhythmBeat *= Math.exp(-7.5 * dt);
  if (S.anim.rhythmBeat < 0.004) S.anim.rhythmBeat = 0;

  if (pureTyping) S.anim.groovePhase += dt * (4.8 + 5.2 * S.anim.typingEnergy);
  const wave = Math.sin(S.anim.groovePhase) * (0.58 + 0.44 * S.anim.typingEnergy);
  let target = 0;
  if (pureTyping && keyboardVisible) target = clamp(0.5 * wave + 0.38 * S.anim.keyBias, -0.9, 0.9);
  else if (pureTyping) target = clamp(0.22 * wave, -0.32, 0.32);
  else if (typing) target = 0.12 * Math.sin(S.anim.groovePhase);

  const steps = Math.max(1, Math.ceil(60 * dt));
  const subDt = dt / steps;
  for (let i = 0; i < steps; i++) {
    S.anim.swayVel += ((target - S.anim.sway) * 118 - S.anim.swayVel * 16) * subDt;
    S.anim.sway = clamp(S.anim.sway + S.anim.swayVel * subDt, -1.2, 1.2);
  }
  S.anim.earKick *= Math.exp(-8 * dt);
}

/**
 * Moves every particle and drops those whose life reached 1.
 * @param {S} S @param {number} dt
 */
export function stepParticles(S, dt) {
  for (const h of S.anim.hearts) {
    h.t += 1.1 * dt;
    h.y += h.vy * dt;
    h.x += Math.sin(6 * h.t) * 12 * dt;
  }
  for (const s of S.anim.stars) {
    s.t += 1.75 * dt;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.vy += 65 * dt;
  }
  for (const p of S.anim.puffs) {
    p.t += 1.1 * dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vx *= Math.pow(0.28, dt);
  }
  keepAlive(S.anim.hearts);
  keepAlive(S.anim.stars);
  keepAlive(S.anim.puffs);
}

/** Drops, in place, the particles whose life reached 1: a frame allocates nothing. @param {Particle[]} list */
function keepAlive(list) {
  let n = 0;
  for (let i = 0; i < list.length; i++) if (list[i].t < 1) list[n++] = list[i];
  list.length = n;
}

/** @param {number} frameNow @param {number} last @returns {number} seconds, clamped to 0.001..0.11 */
export function frameDt(frameNow, last) {
  return clamp((frameNow - last) / 1000, 0.001, MAX_FRAME_DT);
}

/**
 * The keyboard shows unless the pet hides at an edge.
 * @param {{prefs: Readonly<S['prefs']>, peek: Readonly<S['peek']>}} parts
 */
export const isKeyboardVisible = ({ prefs, peek }) => prefs.showKeyboard && (!peek.side || peek.popped);
/**
 * In peek mode, not popped out, and the control centre closed.
 * @param {{peek: Readonly<S['peek']>, menu: Readonly<S['menu']>}} parts
 */
export const isPeekingHidden = ({ peek, menu }) => Boolean(peek.side) && !peek.popped && !menu.open;

/**
 * The record the live pet draws one frame from.
 * @param {S} S @param {number} now
 * @param {{ai: AiPerf, moodDebug: string | null}} x
 * @returns {import('../shared/types.js').PetFrameState}
 */
export function buildFrameState(S, now, { ai, moodDebug }) {
  const keyboard = isKeyboardVisible(S);
  const hidden = isPeekingHidden(S);
  const pointerFresh = S.input.ptrLocal !== undefined && S.input.ptrAt !== undefined && now - S.input.ptrAt < 5000;
  const screenPtr = S.input.screenPtr && now - S.input.screenPtrAt < 5000 ? S.input.screenPtr : null;
  return {
    t: S.anim.t,
    now,
    sleep: S.anim.sleep,
    close: S.anim.close,
    squint: 0,
    showKeyboard: keyboard,
    peekSide: hidden ? S.peek.side : null,
    peekHover: hidden && S.peek.hover,
    rhythmBeat: S.anim.rhythmBeat,
    rhythmSide: S.anim.rhythmSide ?? 1,
    rhythmActive: !keyboard && now - S.input.lastKeyAt < 1200,
    mouseDown: keyboard && (S.input.mouseLeft || S.input.mouseRight),
    lastMouse: keyboard ? S.input.lastMouseMove : -1e9,
    hop: S.anim.hop,
    sway: S.anim.sway,
    earKick: S.anim.earKick,
    pointer: pointerFresh && S.input.ptrLocal ? { x: S.input.ptrLocal.x - (S.stage.offX ?? 0), y: S.input.ptrLocal.y - (S.stage.offY ?? 0) } : null,
    screenPtr,
    screenPtrX: screenPtr ? screenPtr.x : null,
    screenPtrY: screenPtr ? screenPtr.y : null,
    petting: S.input.petUntil !== undefined && now < S.input.petUntil,
    petSide: S.input.petSide ?? -1,
    grabbed: Boolean(S.input.grabbed),
    shield: S.ai.passwordShield,
    moodDebug,
    ai,
  };
}

/**
 * The strike edge with hysteresis: true once when the live pet's strike rises above 0.35; the
 * latch lets go only below 0.15, so a strike wavering in between sulks once.
 * @param {S} S @param {number} strike
 */
export function strikeBegins(S, strike) {
  if (strike > 0.35 && !S.anim.wasStriking) {
    S.anim.wasStriking = true;
    return true;
  }
  if (strike < 0.15) S.anim.wasStriking = false;
  return false;
}

// --- what other concerns may do to the animation state -------------------------------------

/** @typedef {import('../shared/types.js').AnimState} AnimState */

/** No overlay left and no strike latched: a new pet starts clean. @param {AnimState} anim */
export function clearOverlays(anim) {
  anim.hearts = [];
  anim.stars = [];
  anim.puffs = [];
  anim.wasStriking = false;
}

/** A happy bounce, up to a little over a full hop. @param {AnimState} anim */
export function bounce(anim) {
  anim.hop = Math.min(1.15, anim.hop + 0.62);
}

/**
 * A key while the keyboard is away: the pet nods to the beat on the key's side (the other side
 * than last time for a key of no side).
 * @param {AnimState} anim @param {number} at @param {number} bias the key's side, -1..1
 * @param {() => number} random
 */
export function nodToKey(anim, at, bias, random) {
  anim.recentKeys.push(at);
  anim.groovePhase += 0.95;
  const side = bias !== 0 ? Math.sign(bias) : -anim.rhythmSide;
  anim.rhythmSide = side;
  anim.rhythmBeat = Math.min(1, anim.rhythmBeat + 0.62);
  anim.hop = Math.min(0.36, anim.hop + 0.16);
  anim.keyBias = bias;
  anim.swayVel += side * 0.42;
  if (random() < 0.28) anim.earKick = side;
}

/**
 * A key typed on the pet's keyboard: the groove moves on, the body hops and sways toward the key.
 * @param {AnimState} anim @param {number} at @param {number} bias the key's side, -1..1
 * @param {() => number} random
 */
export function grooveToKey(anim, at, bias, random) {
  anim.recentKeys.push(at);
  anim.groovePhase += 1.22;
  bounce(anim);
  if (random() < 0.16) anim.earKick = random() < 0.5 ? -1 : 1;
  const energy = Math.min(1, anim.recentKeys.length / 7);
  anim.keyBias = bias;
  anim.swayVel += (bias * 2.1 + Math.cos(anim.groovePhase) * 1.65) * (0.9 + energy * 0.45);
}

/**
 * Whether puffs may show now, at most one burst per `throttleMs`; when they may, the time is kept.
 * @param {AnimState} anim @param {number} at @param {number} throttleMs
 */
export function takePuffTurn(anim, at, throttleMs) {
  if (at - anim.lastPuffAt <= throttleMs) return false;
  anim.lastPuffAt = at;
  return true;
}
