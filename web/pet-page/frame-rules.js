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
  return now - S.lastInput < 3000 ||
    now - S.lastMouseMove < 3000 ||
    (S.ptrAt !== undefined && now - S.ptrAt < 1500) ||
    now - S.peekToggleAt < 950 ||
    x.peekHover || x.pressing || x.menuOpen ||
    S.hearts.length > 0 || S.stars.length > 0 || S.puffs.length > 0 ||
    x.liveStrike > 0.08 || x.liveAnimating ||
    (S.petUntil !== undefined && now < S.petUntil) ||
    S.passwordShield ||
    now < S.mcpWaveUntil || now < S.mcpGrumpyUntil ||
    x.barAnimating ||
    x.ai.waiting || x.ai.celebrating;
}

/**
 * @param {PerfTier} tier @param {boolean} active @param {number} sleep
 * @param {boolean} [away] docked at an edge with no pointer near: hardly anything shows
 * @returns {number} ms
 */
export function frameInterval(tier, active, sleep, away = false) {
  const [fast, idle, asleep] = FRAME_RATES[tier] ?? FRAME_RATES.high;
  return 1000 / (active ? fast : sleep > 0.9 || away ? asleep : idle);
}

/** @param {number} v @param {number} lo @param {number} hi */
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/**
 * Sleepiness: the pet dozes after `limitSec` without input unless something keeps it awake,
 * and wakes three times faster than it fell asleep.
 * @param {S} S @param {number} dt @param {number} now @param {{limitSec: number, keepAwake: boolean}} x
 */
export function stepSleep(S, dt, now, { limitSec, keepAwake }) {
  const idleSec = (now - Math.max(S.lastInput, S.lastMouseMove)) / 1000;
  S.sleepRaw = idleSec > limitSec && !keepAwake ? 1 : 0;
  const rate = S.sleepRaw < S.sleep ? 6.5 : 2.2;
  S.sleep += (S.sleepRaw - S.sleep) * Math.min(1, dt * rate);
}

/** Eyes shut at once and reopen over about 0.11 s. @param {S} S @param {number} dt @param {() => number} random */
export function stepBlink(S, dt, random) {
  S.blinkTimer -= dt;
  if (S.blinkTimer <= 0) {
    S.blinkPhase = 1;
    S.blinkTimer = 2.2 + random() * 3.6;
  }
  if (S.blinkPhase > 0) {
    S.blinkPhase -= 9 * dt;
    S.close = Math.max(0, S.blinkPhase);
  } else {
    S.close = 0;
  }
}

/**
 * The typing groove: energy from recent keys, the hop and nod decay, and the sway spring in
 * sub-steps of at most 1/60 s, so ten frames a second move the pet as sixty do.
 * @param {S} S @param {number} dt @param {number} now @param {{keyboardVisible: boolean}} x
 */
export function stepGroove(S, dt, now, { keyboardVisible }) {
  const typing = now - S.lastKeyAt < 650;
  const mousing = keyboardVisible && now - S.lastMouseMove < 850 && S.sleep < 0.3;
  const pureTyping = typing && !mousing;
  S.recentKeys = S.recentKeys.filter((t) => now - t <= 950);
  S.typingEnergy += (Math.min(1, S.recentKeys.length / 7) - S.typingEnergy) * (1 - Math.exp(-9 * dt));
  S.hop = Math.max(0, S.hop - 11.5 * dt);
  S.rhythmBeat *= Math.exp(-7.5 * dt);
  if (S.rhythmBeat < 0.004) S.rhythmBeat = 0;

  if (pureTyping) S.groovePhase += dt * (4.8 + 5.2 * S.typingEnergy);
  const wave = Math.sin(S.groovePhase) * (0.58 + 0.44 * S.typingEnergy);
  let target = 0;
  if (pureTyping && keyboardVisible) target = clamp(0.5 * wave + 0.38 * S.keyBias, -0.9, 0.9);
  else if (pureTyping) target = clamp(0.22 * wave, -0.32, 0.32);
  else if (typing) target = 0.12 * Math.sin(S.groovePhase);

  const steps = Math.max(1, Math.ceil(60 * dt));
  const subDt = dt / steps;
  for (let i = 0; i < steps; i++) {
    S.swayVel += ((target - S.sway) * 118 - S.swayVel * 16) * subDt;
    S.sway = clamp(S.sway + S.swayVel * subDt, -1.2, 1.2);
  }
  S.earKick *= Math.exp(-8 * dt);
}

/**
 * Moves every particle and drops those whose life reached 1.
 * @param {S} S @param {number} dt
 */
export function stepParticles(S, dt) {
  for (const h of S.hearts) {
    h.t += 1.1 * dt;
    h.y += h.vy * dt;
    h.x += Math.sin(6 * h.t) * 12 * dt;
  }
  for (const s of S.stars) {
    s.t += 1.75 * dt;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.vy += 65 * dt;
  }
  for (const p of S.puffs) {
    p.t += 1.1 * dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vx *= Math.pow(0.28, dt);
  }
  /** @param {Particle} p */
  const alive = (p) => p.t < 1;
  S.hearts = S.hearts.filter(alive);
  S.stars = S.stars.filter(alive);
  S.puffs = S.puffs.filter(alive);
}

/** @param {number} frameNow @param {number} last @returns {number} seconds, clamped to 0.001..0.11 */
export function frameDt(frameNow, last) {
  return clamp((frameNow - last) / 1000, 0.001, MAX_FRAME_DT);
}

/** The keyboard shows unless the pet hides at an edge. @param {S} S */
export const isKeyboardVisible = (S) => S.showKeyboard && (!S.peekSide || S.peekPopped);
/** In peek mode, not popped out, and the control centre closed. @param {S} S */
export const isPeekingHidden = (S) => Boolean(S.peekSide) && !S.peekPopped && !S.menuOpen;

/**
 * The record the live pet draws one frame from.
 * @param {S} S @param {number} now
 * @param {{ai: AiPerf, moodDebug: string | null}} x
 * @returns {import('../shared/types.js').PetFrameState}
 */
export function buildFrameState(S, now, { ai, moodDebug }) {
  const keyboard = isKeyboardVisible(S);
  const hidden = isPeekingHidden(S);
  const pointerFresh = S.ptrLocal !== undefined && S.ptrAt !== undefined && now - S.ptrAt < 5000;
  const screenPtr = S.screenPtr && now - S.screenPtrAt < 5000 ? S.screenPtr : null;
  return {
    t: S.t,
    now,
    sleep: S.sleep,
    close: S.close,
    squint: 0,
    showKeyboard: keyboard,
    peekSide: hidden ? S.peekSide : null,
    peekHover: hidden && S.peekHover,
    rhythmBeat: S.rhythmBeat,
    rhythmSide: S.rhythmSide ?? 1,
    rhythmActive: !keyboard && now - S.lastKeyAt < 1200,
    mouseDown: keyboard && (S.mouseLeft || S.mouseRight),
    lastMouse: keyboard ? S.lastMouseMove : -1e9,
    hop: S.hop,
    sway: S.sway,
    earKick: S.earKick,
    pointer: pointerFresh && S.ptrLocal ? { x: S.ptrLocal.x - (S.offX ?? 0), y: S.ptrLocal.y - (S.offY ?? 0) } : null,
    screenPtr,
    screenPtrX: screenPtr ? screenPtr.x : null,
    screenPtrY: screenPtr ? screenPtr.y : null,
    petting: S.petUntil !== undefined && now < S.petUntil,
    petSide: S.petSide ?? -1,
    grabbed: Boolean(S.grabbed),
    shield: S.passwordShield,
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
  if (strike > 0.35 && !S.wasStriking) {
    S.wasStriking = true;
    return true;
  }
  if (strike < 0.15) S.wasStriking = false;
  return false;
}
