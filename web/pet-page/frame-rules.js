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
 * The low tier is where WebGL is drawn by the processor: a frame there costs some 30 ms of it
 * over the web process, its compositor and the window, so an idle pet samples its breathing (well
 * under a pixel a frame) three times a second and a sleeping one once, and a blink, a key or the
 * pet's own motion (below) runs at ten frames, the least that still reads as motion (the typing
 * groove steps in sixtieths whatever the rate): at forty, typing alone took a whole core, at
 * twelve still more than a third of one.
 */
export const FRAME_RATES = Object.freeze({ high: [60, 30, 15], low: [10, 3, 1] });
/**
 * Frames per second by tier while the pet moves on its own (an idle act, a sleepy stretch) and
 * nothing else goes on: awake, asleep. Such motion looks smooth on the low tier at ten
 * frames (drawn ones step by at least a visible amount, see the engines' draw gate). A sleeping
 * pet's breath and drifting Zzz take one frame a second there: where the processor draws, each
 * frame costs some 30 ms in all, and a pet asleep for hours must cost next to nothing.
 */
export const MOVING_RATES = Object.freeze({ high: [60, 15], low: [10, 1] });
export const DEFAULT_SLEEP_LIMIT_SEC = 75;
/** Largest step one frame may take, so a stall (a suspended machine) does not jump the pet. */
export const MAX_FRAME_DT = 0.11;

/**
 * What the page knows beyond `S` when it decides activity.
 * @typedef {{ai: AiPerf, peekHover: boolean, pressing: boolean, menuOpen: boolean,
 *   liveStrike: number, liveAnimating: boolean, barAnimating: boolean}} ActivityInputs
 */

/**
 * @param {{agents: Readonly<S['agents']>, ai: Readonly<S['ai']>, anim: Readonly<S['anim']>,
 *   input: Readonly<S['input']>, peek: Readonly<S['peek']>}} parts
 * @param {number} now @param {ActivityInputs} x
 */
export function isFrameActive(parts, now, x) {
  return now - parts.input.lastInput < 3000 ||
    now - parts.input.lastMouseMove < 3000 ||
    (parts.input.ptrAt !== undefined && now - parts.input.ptrAt < 1500) ||
    now - parts.peek.toggleAt < 950 ||
    x.peekHover || x.pressing || x.menuOpen ||
    parts.anim.hearts.length > 0 || parts.anim.stars.length > 0 || parts.anim.puffs.length > 0 ||
    x.liveStrike > 0.08 || x.liveAnimating ||
    (parts.input.petUntil !== undefined && now < parts.input.petUntil) ||
    parts.ai.passwordShield ||
    now < parts.agents.waveUntil || now < parts.agents.grumpyUntil ||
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
 * @param {{anim: S['anim'], input: Readonly<S['input']>}} parts
 * @param {number} dt @param {number} now @param {{limitSec: number, keepAwake: boolean}} x
 */
export function stepSleep(parts, dt, now, { limitSec, keepAwake }) {
  const idleSec = (now - Math.max(parts.input.lastInput, parts.input.lastMouseMove)) / 1000;
  parts.anim.sleepRaw = idleSec > limitSec && !keepAwake ? 1 : 0;
  const rate = parts.anim.sleepRaw < parts.anim.sleep ? 6.5 : 2.2;
  parts.anim.sleep += (parts.anim.sleepRaw - parts.anim.sleep) * Math.min(1, dt * rate);
}

/**
 * Eyes shut at once and reopen over about 0.11 s.
 * @param {{anim: S['anim']}} parts @param {number} dt @param {() => number} random
 */
export function stepBlink(parts, dt, random) {
  parts.anim.blinkTimer -= dt;
  if (parts.anim.blinkTimer <= 0) {
    parts.anim.blinkPhase = 1;
    parts.anim.blinkTimer = 2.2 + random() * 3.6;
  }
  if (parts.anim.blinkPhase > 0) {
    parts.anim.blinkPhase -= 9 * dt;
    parts.anim.close = Math.max(0, parts.anim.blinkPhase);
  } else {
    parts.anim.close = 0;
  }
}

/**
 * The typing groove: energy from recent keys, the hop and nod decay, and the sway spring in
 * sub-steps of at most 1/60 s, so ten frames a second move the pet as sixty do.
 * @param {{anim: S['anim'], input: Readonly<S['input']>}} parts
 * @param {number} dt @param {number} now @param {{keyboardVisible: boolean}} x
 */
export function stepGroove(parts, dt, now, { keyboardVisible }) {
  const typing = now - parts.input.lastKeyAt < 650;
  const mousing = keyboardVisible && now - parts.input.lastMouseMove < 850 && parts.anim.sleep < 0.3;
  const pureTyping = typing && !mousing;
  const keys = parts.anim.recentKeys;
  let kept = 0;
  for (let i = 0; i < keys.length; i++) if (now - keys[i] <= 950) keys[kept++] = keys[i];
  keys.length = kept;
  parts.anim.typingEnergy += (Math.min(1, parts.anim.recentKeys.length / 7) - parts.anim.typingEnergy) * (1 - Math.exp(-9 * dt));
  parts.anim.hop = Math.max(0, parts.anim.hop - 11.5 * dt);
  parts.anim.rhythmBeat *= Math.exp(-7.5 * dt);
  if (parts.anim.rhythmBeat < 0.004) parts.anim.rhythmBeat = 0;

  if (pureTyping) parts.anim.groovePhase += dt * (4.8 + 5.2 * parts.anim.typingEnergy);
  const wave = Math.sin(parts.anim.groovePhase) * (0.58 + 0.44 * parts.anim.typingEnergy);
  let target = 0;
  if (pureTyping && keyboardVisible) target = clamp(0.5 * wave + 0.38 * parts.anim.keyBias, -0.9, 0.9);
  else if (pureTyping) target = clamp(0.22 * wave, -0.32, 0.32);
  else if (typing) target = 0.12 * Math.sin(parts.anim.groovePhase);

  const steps = Math.max(1, Math.ceil(60 * dt));
  const subDt = dt / steps;
  for (let i = 0; i < steps; i++) {
    parts.anim.swayVel += ((target - parts.anim.sway) * 118 - parts.anim.swayVel * 16) * subDt;
    parts.anim.sway = clamp(parts.anim.sway + parts.anim.swayVel * subDt, -1.2, 1.2);
  }
  parts.anim.earKick *= Math.exp(-8 * dt);
}

/**
 * Moves every particle and drops those whose life reached 1.
 * @param {{anim: S['anim']}} parts @param {number} dt
 */
export function stepParticles(parts, dt) {
  for (const h of parts.anim.hearts) {
    h.t += 1.1 * dt;
    h.y += h.vy * dt;
    h.x += Math.sin(6 * h.t) * 12 * dt;
  }
  for (const s of parts.anim.stars) {
    s.t += 1.75 * dt;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.vy += 65 * dt;
  }
  for (const p of parts.anim.puffs) {
    p.t += 1.1 * dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vx *= Math.pow(0.28, dt);
  }
  keepAlive(parts.anim.hearts);
  keepAlive(parts.anim.stars);
  keepAlive(parts.anim.puffs);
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
 * @param {{ai: Readonly<S['ai']>, anim: Readonly<S['anim']>, input: Readonly<S['input']>, menu: Readonly<S['menu']>,
 *   peek: Readonly<S['peek']>, prefs: Readonly<S['prefs']>, stage: Readonly<S['stage']>}} parts @param {number} now
 * @param {{ai: AiPerf, moodDebug: string | null}} x
 * @returns {import('../shared/types.js').PetFrameState}
 */
export function buildFrameState(parts, now, { ai, moodDebug }) {
  const keyboard = isKeyboardVisible(parts);
  const hidden = isPeekingHidden(parts);
  const pointerFresh = parts.input.ptrLocal !== undefined && parts.input.ptrAt !== undefined && now - parts.input.ptrAt < 5000;
  const screenPtr = parts.input.screenPtr && now - parts.input.screenPtrAt < 5000 ? parts.input.screenPtr : null;
  return {
    t: parts.anim.t,
    now,
    sleep: parts.anim.sleep,
    close: parts.anim.close,
    squint: 0,
    showKeyboard: keyboard,
    peekSide: hidden ? parts.peek.side : null,
    peekHover: hidden && parts.peek.hover,
    rhythmBeat: parts.anim.rhythmBeat,
    rhythmSide: parts.anim.rhythmSide ?? 1,
    rhythmActive: !keyboard && now - parts.input.lastKeyAt < 1200,
    mouseDown: keyboard && (parts.input.mouseLeft || parts.input.mouseRight),
    lastMouse: keyboard ? parts.input.lastMouseMove : -1e9,
    hop: parts.anim.hop,
    sway: parts.anim.sway,
    earKick: parts.anim.earKick,
    pointer: pointerFresh && parts.input.ptrLocal ? { x: parts.input.ptrLocal.x - (parts.stage.offX ?? 0), y: parts.input.ptrLocal.y - (parts.stage.offY ?? 0) } : null,
    screenPtr,
    screenPtrX: screenPtr ? screenPtr.x : null,
    screenPtrY: screenPtr ? screenPtr.y : null,
    petting: parts.input.petUntil !== undefined && now < parts.input.petUntil,
    petSide: parts.input.petSide ?? -1,
    grabbed: Boolean(parts.input.grabbed),
    shield: parts.ai.passwordShield,
    moodDebug,
    ai,
  };
}

/**
 * The strike edge with hysteresis: true once when the live pet's strike rises above 0.35; the
 * latch lets go only below 0.15, so a strike wavering in between sulks once.
 * @param {{anim: S['anim']}} parts @param {number} strike
 */
export function strikeBegins(parts, strike) {
  if (strike > 0.35 && !parts.anim.wasStriking) {
    parts.anim.wasStriking = true;
    return true;
  }
  if (strike < 0.15) parts.anim.wasStriking = false;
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
