// @ts-check
// The capybara's pacing director: the pure scheduler of everything the capybara does on its
// own. While the user works it starts nothing; after the user stops there is a quiet buffer of
// breathing and blinking, then small motions (ear flicks, glances), later idle acts with long
// silent cooldowns, later still lounges, until the stage lets it fall asleep. It reads no clock
// and owns no scene object: the engine hands it the frame time and a context every frame, and
// every draw goes through one injectable random source, so a seeded source replays it exactly.
//
// Exported API (times are ms of the engine's frame clock):
//   CAPY_PACING_CONFIG, CAPY_IDLE_ACTS, CAPY_IDLE_LOUNGES, CAPY_SLEEP_LOUNGES   frozen tables
//   createCapybaraPacingDirector({now, rng, config}) -> {
//     notifyInteraction(t),                  a key press or a poke of the pet
//     step(t, context) -> CapybaraPacingFrame, once per frame, times non-decreasing
//     stepZenNod(t, zenActive) -> 0..1,      the nod clock alone (step calls it)
//     getState() -> a copy of the state for inspection }
//   sampleRange, sampleTriangular, sampleBandAntiClump, pickWeightedNonRepeating  the draws
import { clamp } from '../kit/family.js';
import { smootherstep } from '../../shared/theme-kit.js';

/** @typedef {import('../kit/family.js').RandomSource} RandomSource */
/** @typedef {{weight: number, minMs: number, maxMs: number}} PacingBand */
/**
 * @typedef {{
 *   typingHoldMs: number, quietBufferMinMs: number, quietBufferMaxMs: number, lightIdleStartMs: number,
 *   mediumIdleStartMs: number, deepIdleStartMs: number, sleepAfterSec: number, firstActExtraMinMs: number,
 *   firstActExtraMaxMs: number, explicitCooldownFloorMs: number, explicitCooldownBands: readonly PacingBand[],
 *   actDurationsMs: Readonly<Record<string, readonly [number, number]>>, loungeDwellBands: readonly PacingBand[],
 *   deepIdleLoungeProb: number, earFlickBands: readonly PacingBand[], glanceWaitBands: readonly PacingBand[],
 *   glanceHoldMinMs: number, glanceHoldMaxMs: number, blinkBands: readonly PacingBand[], doubleBlinkProb: number,
 *   doubleBlinkGapMinMs: number, doubleBlinkGapMaxMs: number, blinkCloseMinMs: number, blinkCloseMaxMs: number,
 *   zenNodMinMs: number, zenNodMaxMs: number,
 * }} CapybaraPacingConfig
 */
/**
 * What the engine passes to each step; missing keys count as false, 0 or absent.
 * @typedef {{
 *   show?: boolean, typing?: boolean, mousing?: boolean, hover?: boolean, follow?: boolean, petting?: boolean,
 *   grabbed?: boolean, shielding?: boolean, cheering?: boolean, aiWaiting?: boolean, aiCelebrating?: boolean,
 *   peeking?: boolean, rhythmActive?: boolean, sleep?: number, lastKeyAt?: number, lastMouseAt?: number,
 *   zenSitActive?: boolean, hasTangerine?: boolean,
 * }} CapybaraPacingContext
 */
/** @typedef {'active' | 'buffer' | 'light' | 'medium' | 'deep' | 'sleep'} PacingTier */
/** @typedef {{active: boolean, gazeX: number, gazeY: number, turn: number, tilt: number}} PacingGlance */
/**
 * @typedef {{type: 'sleep' | 'lounge' | 'act' | 'ear_flick' | 'glance', kind: string, at: number,
 *   durationMs: number | null, tier: PacingTier}} PacingEvent
 */
/**
 * What each step returns.
 * @typedef {{
 *   tier: PacingTier, idleMs: number, quietBufferMs: number, quietBufferRemainingMs: number,
 *   actKind: string | null, actU: number, actEnv: number,
 *   loungeKind: string | null, loungeU: number, loungeElapsedMs: number, loungeRemainingMs: number,
 *   sleepPose: string | null, blinkClosed: boolean, doubleBlinkPending: boolean, earFlickSide: number,
 *   glance: PacingGlance, zenNodCycle: number, event: PacingEvent | null,
 * }} CapybaraPacingFrame
 */
/** @typedef {{kind: string, start: number, dur: number}} RunningPiece */

/** @param {number} weight @param {number} minMs @param {number} maxMs @returns {PacingBand} */
const band = (weight, minMs, maxMs) => Object.freeze({ weight, minMs, maxMs });

/** @type {Readonly<CapybaraPacingConfig>} */
export const CAPY_PACING_CONFIG = Object.freeze({
  typingHoldMs: 1800,
  quietBufferMinMs: 12000,
  quietBufferMaxMs: 18500,
  lightIdleStartMs: 12000,
  mediumIdleStartMs: 40000,
  deepIdleStartMs: 120000,
  sleepAfterSec: 270,
  firstActExtraMinMs: 2500,
  firstActExtraMaxMs: 14500,
  explicitCooldownFloorMs: 13500,
  explicitCooldownBands: Object.freeze([band(0.36, 13500, 20500), band(0.40, 23000, 36000), band(0.24, 40000, 58000)]),
  actDurationsMs: Object.freeze({
    balance: /** @type {const} */ ([3400, 4600]), stretch: /** @type {const} */ ([3600, 4900]),
    peek_mouse: /** @type {const} */ ([3000, 4100]), swing: /** @type {const} */ ([3200, 4300]),
    wave_hi: /** @type {const} */ ([2800, 3800]),
  }),
  loungeDwellBands: Object.freeze([band(0.32, 21000, 28000), band(0.44, 29000, 39000), band(0.24, 40000, 49000)]),
  deepIdleLoungeProb: 0.70,
  earFlickBands: Object.freeze([band(0.32, 9500, 15500), band(0.46, 17000, 27000), band(0.22, 29000, 44000)]),
  glanceWaitBands: Object.freeze([band(0.34, 8000, 13500), band(0.44, 15000, 24500), band(0.22, 26500, 40000)]),
  glanceHoldMinMs: 2400,
  glanceHoldMaxMs: 5200,
  blinkBands: Object.freeze([band(0.22, 2400, 3400), band(0.56, 3500, 5600), band(0.22, 5800, 8200)]),
  doubleBlinkProb: 0.12,
  doubleBlinkGapMinMs: 195,
  doubleBlinkGapMaxMs: 255,
  blinkCloseMinMs: 105,
  blinkCloseMaxMs: 135,
  zenNodMinMs: 5200,
  zenNodMaxMs: 9600,
});

export const CAPY_IDLE_ACTS = Object.freeze(['balance', 'stretch', 'peek_mouse', 'swing', 'wave_hi']);
export const CAPY_IDLE_LOUNGES = Object.freeze(['keyboard_knight', 'zen_sit', 'keyboard_pillow', 'nap_floor']);
export const CAPY_SLEEP_LOUNGES = Object.freeze(['nap_floor', 'keyboard_pillow', 'zen_sit']);

// Fixed numbers of the rules that the config does not carry.
const DEFAULT_ACT_MS = /** @type {const} */ ([3200, 4400]);
const ANTI_CLUMP = 0.42;
const REPEAT_WEIGHT = 0.35;
const SLEEP_ENTER = 0.15;
const FIRST_LOUNGE_SURE_MS = 22000;
const FIRST_LOUNGE_PROB = 0.85;
const FIRST_LOUNGE_BOOST = Object.freeze({ keyboard_knight: 1.35, zen_sit: 1.30 });
const AFTER_LOUNGE_BOOST = Object.freeze({ stretch: 1.65, balance: 1.25 });
const EAR_FLICK_MS = 380;
const SECOND_BLINK_MS = /** @type {const} */ ([98, 122]);
const BUSY_KEYS = /** @type {const} */ (['typing', 'mousing', 'hover', 'petting', 'grabbed', 'shielding', 'cheering',
  'aiWaiting', 'aiCelebrating', 'peeking', 'rhythmActive']);

// ---- the draws: each is one call of the random source per draw, in the order written ---------

/** @param {RandomSource} rng @param {number} min @param {number} max */
export const sampleRange = (rng, min, max) => min + rng() * (max - min);

/** A triangle peaking at the middle of the range. @param {RandomSource} rng @param {number} min @param {number} max */
export function sampleTriangular(rng, min, max) {
  const r1 = rng();
  const r2 = rng();
  return min + ((r1 + r2) / 2) * (max - min);
}

/**
 * A value from weighted bands; the band drawn last time weighs only 0.42 of its weight, so waits
 * are uneven but rarely clumped. The caller stores `index` as the new last band.
 * @param {RandomSource} rng @param {readonly PacingBand[]} bands @param {number} lastIndex -1 for none
 * @returns {{value: number, index: number}}
 */
export function sampleBandAntiClump(rng, bands, lastIndex) {
  const weights = bands.map((b, i) => b.weight * (i === lastIndex ? ANTI_CLUMP : 1));
  let r = rng() * weights.reduce((a, w) => a + w, 0);
  let index = bands.length - 1;
  for (let i = 0; i < bands.length - 1; i++) {
    if (weights[i] >= r) { index = i; break; }
    r -= weights[i];
  }
  return { value: sampleRange(rng, bands[index].minMs, bands[index].maxMs), index };
}

/**
 * One member of `pool`: never `lastKind` nor `lastExplicit`, the one before (`prevKind`) at 0.35
 * of the normal weight, `boost` factors on top.
 * @param {RandomSource} rng @param {readonly string[]} pool
 * @param {{lastKind?: string | null, prevKind?: string | null, lastExplicit?: string | null,
 *   boost?: Readonly<Record<string, number>> | null}} [o]
 */
export function pickWeightedNonRepeating(rng, pool, o = {}) {
  const barred = (/** @type {string} */ k) => k === o.lastKind || k === o.lastExplicit;
  const weights = pool.map((k) => {
    if (barred(k)) return 0;
    let w = k === o.prevKind ? REPEAT_WEIGHT : 1;
    if (o.boost && Object.hasOwn(o.boost, k)) w *= o.boost[k];
    return w;
  });
  const total = weights.reduce((a, w) => a + w, 0);
  if (!(total > 0)) return pool.find((k) => !barred(k)) ?? pool[0];
  let r = rng() * total;
  let lastPositive = -1;
  for (let i = 0; i < pool.length; i++) {
    if (weights[i] <= 0) continue;
    lastPositive = i;
    if (weights[i] >= r) return pool[i];
    r -= weights[i];
  }
  // Rounding left a sliver over: the last member that may be chosen takes it, so a barred
  // kind can never come back through the remainder.
  return pool[lastPositive];
}

/** @param {number} x */
const finiteOr = (x, fallback = -Infinity) => (Number.isFinite(x) ? x : fallback);

/** @returns {PacingGlance} */
const noGlance = () => ({ active: false, gazeX: 0, gazeY: 0, turn: 0, tilt: 0 });

/**
 * The director, created at time `now`.
 * @param {{now?: number, rng?: unknown, config?: Partial<CapybaraPacingConfig>}} [options]
 */
export function createCapybaraPacingDirector(options = {}) {
  const rng = /** @type {RandomSource} */ (typeof options.rng === 'function' ? options.rng : Math.random);
  /** @type {CapybaraPacingConfig} */
  const cfg = { ...CAPY_PACING_CONFIG, ...(options.config ?? {}) };
  const now = finiteOr(options.now ?? 0, 0);

  const s = {
    lastActiveAt: now, quietBufferMs: 0, quietUntil: now, nextExplicitAt: now,
    band: { cooldown: -1, dwell: -1, ear: -1, glance: -1, blink: -1 },
    nextEarFlickAt: now, nextGlanceAt: now, glanceHoldUntil: 0, lastGlanceSign: 0, glance: noGlance(),
    /** @type {RunningPiece | null} */ act: null,
    /** @type {RunningPiece | null} */ lounge: null,
    /** @type {string | null} */ sleepPose: null,
    deepLoungeCount: 0,
    /** @type {string | null} */ lastExplicitKind: null,
    /** @type {'act' | 'lounge' | null} */ lastCompleted: null,
    /** @type {string | null} */ lastActKind: null,
    /** @type {string | null} */ prevActKind: null,
    /** @type {string | null} */ lastLoungeKind: null,
    /** @type {string | null} */ prevLoungeKind: null,
    /** @type {string | null} */ lastSleepPose: null,
    nextBlinkAt: now, lidsShutUntil: -Infinity, secondBlinkAt: 0,
    zen: { inside: false, start: now, length: 0 },
    wasBusy: false, wasAsleep: false, /** @type {PacingTier} */ tier: 'buffer',
  };

  // Creation, draws in this order.
  s.quietBufferMs = sampleTriangular(rng, cfg.quietBufferMinMs, cfg.quietBufferMaxMs);
  s.quietUntil = now + s.quietBufferMs;
  s.nextExplicitAt = now + cfg.mediumIdleStartMs + sampleRange(rng, cfg.firstActExtraMinMs, cfg.firstActExtraMaxMs);
  s.nextEarFlickAt = s.quietUntil + 0.55 * sampleBandAntiClump(rng, cfg.earFlickBands, -1).value;
  s.nextGlanceAt = s.quietUntil + 0.55 * sampleBandAntiClump(rng, cfg.glanceWaitBands, -1).value;
  s.nextBlinkAt = now + 0.72 * sampleBandAntiClump(rng, cfg.blinkBands, -1).value;
  s.zen.length = sampleRange(rng, cfg.zenNodMinMs, cfg.zenNodMaxMs);

  /** @param {readonly PacingBand[]} bands @param {keyof typeof s.band} which */
  const drawBand = (bands, which) => {
    const { value, index } = sampleBandAntiClump(rng, bands, s.band[which]);
    s.band[which] = index;
    return value;
  };

  /** @param {number} t */
  function armQuietBuffer(t) {
    s.lastActiveAt = Math.max(s.lastActiveAt, t);
    s.quietBufferMs = Math.max(cfg.quietBufferMinMs, sampleTriangular(rng, cfg.quietBufferMinMs, cfg.quietBufferMaxMs));
    s.quietUntil = t + s.quietBufferMs;
    s.nextExplicitAt = Math.max(s.quietUntil + 1000,
      t + cfg.mediumIdleStartMs + sampleRange(rng, cfg.firstActExtraMinMs, cfg.firstActExtraMaxMs));
    s.nextEarFlickAt = s.quietUntil + 0.55 * drawBand(cfg.earFlickBands, 'ear');
    s.nextGlanceAt = s.quietUntil + 0.55 * drawBand(cfg.glanceWaitBands, 'glance');
    s.deepLoungeCount = 0;
  }

  const sampleExplicitCooldown = () => Math.max(cfg.explicitCooldownFloorMs, drawBand(cfg.explicitCooldownBands, 'cooldown'));

  const dropRunning = () => {
    s.act = null;
    s.lounge = null;
    s.glance = noGlance();
  };

  /** @param {number} t */
  function stepBlink(t) {
    if (t >= s.nextBlinkAt) {
      s.lidsShutUntil = t + sampleRange(rng, cfg.blinkCloseMinMs, cfg.blinkCloseMaxMs);
      const interval = drawBand(cfg.blinkBands, 'blink');
      s.nextBlinkAt = t + interval;
      const r = rng();
      if (r < cfg.doubleBlinkProb && interval >= 3400) {
        s.secondBlinkAt = t + sampleRange(rng, cfg.doubleBlinkGapMinMs, cfg.doubleBlinkGapMaxMs);
      }
    }
    if (s.secondBlinkAt > 0 && t >= s.secondBlinkAt) {
      s.lidsShutUntil = t + sampleRange(rng, SECOND_BLINK_MS[0], SECOND_BLINK_MS[1]);
      s.secondBlinkAt = 0;
    }
  }

  /** @param {number} t @param {boolean} active */
  function stepZenNod(t, active) {
    if (!active) {
      s.zen.inside = false;
      return 0;
    }
    if (!s.zen.inside) {
      s.zen.inside = true;
      s.zen.start = t;
      s.zen.length = sampleRange(rng, cfg.zenNodMinMs, cfg.zenNodMaxMs);
    }
    let u = (t - s.zen.start) / Math.max(1000, s.zen.length);
    if (u >= 1) {
      // Short and long nods alternate around the middle of the range.
      const middle = (cfg.zenNodMinMs + cfg.zenNodMaxMs) / 2;
      s.zen.length = s.zen.length < middle ? sampleRange(rng, middle, cfg.zenNodMaxMs) : sampleRange(rng, cfg.zenNodMinMs, middle);
      s.zen.start = t;
      u = 0;
    }
    return clamp(u, 0, 1);
  }

  /** @param {string} kind */
  const actRange = (kind) => (Object.hasOwn(cfg.actDurationsMs, kind) ? cfg.actDurationsMs[kind] : DEFAULT_ACT_MS);

  /**
   * @param {number} t @param {CapybaraPacingContext} [ctxIn] @returns {CapybaraPacingFrame}
   */
  function step(t, ctxIn = {}) {
    const ctx = ctxIn ?? {};
    const show = ctx.show !== false;
    const hasTangerine = ctx.hasTangerine !== false;
    const level = clamp(Number(ctx.sleep) || 0, 0, 1);
    const enteringSleep = level > SLEEP_ENTER && !ctx.grabbed && !ctx.peeking && show;
    const busy = BUSY_KEYS.some((k) => Boolean(ctx[k]));
    /** @type {PacingEvent | null} */
    let event = null;
    /** @param {PacingEvent['type']} type @param {string} kind @param {number | null} durationMs @param {PacingTier} tier */
    const report = (type, kind, durationMs, tier) => { if (!event) event = { type, kind, at: t, durationMs, tier }; };
    /** @type {CapybaraPacingFrame} */
    const f = {
      tier: 'buffer', idleMs: 0, quietBufferMs: 0, quietBufferRemainingMs: 0, actKind: null, actU: 0, actEnv: 0,
      loungeKind: null, loungeU: 0.5, loungeElapsedMs: 0, loungeRemainingMs: 0, sleepPose: null,
      blinkClosed: false, doubleBlinkPending: false, earFlickSide: 0, glance: noGlance(), zenNodCycle: 0, event: null,
    };

    // Input that came between frames (a single click) re-arms the buffer from its own time.
    const lastInput = Math.max(finiteOr(Number(ctx.lastKeyAt)), finiteOr(Number(ctx.lastMouseAt)));
    if (lastInput > s.lastActiveAt && lastInput <= t && !busy) {
      dropRunning();
      armQuietBuffer(lastInput);
    }

    if (busy) {
      s.wasBusy = true;
      s.wasAsleep = false;
      s.sleepPose = null;
      s.lastActiveAt = Math.max(s.lastActiveAt, t);
      dropRunning();
      f.tier = 'active';
    } else if (enteringSleep) {
      s.wasBusy = false;
      if (!s.wasAsleep) {
        s.wasAsleep = true;
        // Lying in a pose it can sleep in, it falls asleep right there.
        const lying = s.lounge && CAPY_SLEEP_LOUNGES.includes(s.lounge.kind) ? s.lounge.kind : null;
        s.sleepPose = lying ?? pickWeightedNonRepeating(rng, CAPY_SLEEP_LOUNGES, { lastKind: s.lastSleepPose });
        s.lastSleepPose = s.sleepPose;
        dropRunning();
        report('sleep', s.sleepPose, null, 'sleep');
      }
      f.tier = 'sleep';
      f.loungeKind = s.sleepPose;
      f.loungeU = 0.5;
    } else {
      if (s.wasAsleep) {
        s.wasAsleep = false;
        s.sleepPose = null;
        armQuietBuffer(t);
      } else if (s.wasBusy) {
        s.wasBusy = false;
        armQuietBuffer(t);
      }
      const idle = Math.max(0, t - s.lastActiveAt);
      /** @type {PacingTier} */
      let tier;
      if (!show) {
        dropRunning();
        tier = 'buffer';
      } else if (t < s.quietUntil) tier = 'buffer';
      else if (idle < cfg.mediumIdleStartMs) tier = 'light';
      else if (idle < cfg.deepIdleStartMs) tier = 'medium';
      else tier = 'deep';
      f.tier = tier;

      if (show) {
        if (s.lounge) {
          const u = (t - s.lounge.start) / s.lounge.dur;
          if (u >= 1) {
            s.lounge = null;
            s.lastCompleted = 'lounge';
            s.nextExplicitAt = t + sampleExplicitCooldown();
            s.nextEarFlickAt = Math.max(s.nextEarFlickAt, t + 4500);
            s.nextGlanceAt = Math.max(s.nextGlanceAt, t + 4500);
          } else {
            f.loungeKind = s.lounge.kind;
            f.loungeU = u;
            f.loungeElapsedMs = t - s.lounge.start;
            f.loungeRemainingMs = s.lounge.start + s.lounge.dur - t;
          }
        } else if (s.act) {
          const u = (t - s.act.start) / s.act.dur;
          if (u >= 1 || (s.act.kind === 'balance' && !hasTangerine)) {
            s.act = null;
            s.lastCompleted = 'act';
            s.nextExplicitAt = t + sampleExplicitCooldown();
            s.nextEarFlickAt = Math.max(s.nextEarFlickAt, t + 4000);
            s.nextGlanceAt = Math.max(s.nextGlanceAt, t + 4000);
          } else {
            f.actKind = s.act.kind;
            f.actU = u;
            f.actEnv = smootherstep(0, 0.20, u) * (1 - smootherstep(0.76, 1.0, u));
          }
        } else if ((tier === 'medium' || tier === 'deep') && t >= s.nextExplicitAt) {
          let wantLounge = false;
          if (tier === 'deep') {
            if (s.deepLoungeCount === 0) {
              wantLounge = idle >= cfg.deepIdleStartMs + FIRST_LOUNGE_SURE_MS || rng() < FIRST_LOUNGE_PROB;
            } else wantLounge = rng() < cfg.deepIdleLoungeProb;
          }
          if (wantLounge) {
            const kind = pickWeightedNonRepeating(rng, CAPY_IDLE_LOUNGES, {
              lastKind: s.lastLoungeKind, prevKind: s.prevLoungeKind, lastExplicit: s.lastExplicitKind,
              boost: s.deepLoungeCount === 0 ? FIRST_LOUNGE_BOOST : null,
            });
            const dur = drawBand(cfg.loungeDwellBands, 'dwell');
            s.prevLoungeKind = s.lastLoungeKind;
            s.lastLoungeKind = kind;
            s.lastExplicitKind = kind;
            s.deepLoungeCount += 1;
            s.lounge = { kind, start: t, dur };
            s.glance = noGlance();
            f.loungeKind = kind;
            f.loungeU = 0;
            f.loungeElapsedMs = 0;
            f.loungeRemainingMs = dur;
            report('lounge', kind, dur, tier);
          } else {
            const pool = hasTangerine ? CAPY_IDLE_ACTS : CAPY_IDLE_ACTS.filter((k) => k !== 'balance');
            const boost = s.lastCompleted !== 'lounge' ? null
              : hasTangerine ? AFTER_LOUNGE_BOOST : { stretch: AFTER_LOUNGE_BOOST.stretch };
            const kind = pickWeightedNonRepeating(rng, pool, {
              lastKind: s.lastActKind, prevKind: s.prevActKind, lastExplicit: s.lastExplicitKind, boost,
            });
            const [lo, hi] = actRange(kind);
            const dur = sampleRange(rng, lo, hi);
            s.prevActKind = s.lastActKind;
            s.lastActKind = kind;
            s.lastExplicitKind = kind;
            s.act = { kind, start: t, dur };
            s.glance = noGlance();
            f.actKind = kind;
            f.actU = 0;
            f.actEnv = 0;
            report('act', kind, dur, tier);
          }
        }
      }

      // Small motions: only between acts and lounges, and never in the quiet buffer.
      const small = (tier === 'light' || tier === 'medium' || tier === 'deep') && !s.act && !s.lounge;
      if (small && t >= s.nextEarFlickAt) {
        const side = rng() < 0.5 ? -1 : 1;
        s.nextEarFlickAt = t + drawBand(cfg.earFlickBands, 'ear');
        f.earFlickSide = side;
        report('ear_flick', side < 0 ? 'ear_l' : 'ear_r', EAR_FLICK_MS, tier);
      }
      if (!small || ctx.follow) {
        s.glance = noGlance();
      } else if (s.glance.active && t >= s.glanceHoldUntil) {
        s.glance = noGlance();
        s.nextGlanceAt = t + drawBand(cfg.glanceWaitBands, 'glance');
      } else if (!s.glance.active && t >= s.nextGlanceAt) {
        let dir;
        if (s.lastGlanceSign !== 0 && rng() < 0.65) dir = -s.lastGlanceSign;
        else dir = rng() < 0.5 ? -1 : 1;
        s.lastGlanceSign = dir;
        const m = 0.55 + 0.45 * rng();
        const gazeY = (rng() - 0.56) * 0.14;
        s.glance = {
          active: true, gazeX: dir * (0.09 + 0.08 * m), gazeY, turn: dir * (0.06 + 0.065 * m), tilt: -dir * (0.024 + 0.026 * m),
        };
        const hold = sampleRange(rng, cfg.glanceHoldMinMs, cfg.glanceHoldMaxMs);
        s.glanceHoldUntil = t + hold;
        report('glance', dir < 0 ? 'glance_l' : 'glance_r', hold, tier);
      }
    }

    s.tier = f.tier;
    stepBlink(t);
    f.zenNodCycle = stepZenNod(t, Boolean(ctx.zenSitActive) || f.loungeKind === 'zen_sit');
    f.idleMs = Math.max(0, t - s.lastActiveAt);
    f.quietBufferMs = s.quietBufferMs;
    f.quietBufferRemainingMs = Math.max(0, s.quietUntil - t);
    f.sleepPose = s.sleepPose;
    f.blinkClosed = t < s.lidsShutUntil;
    f.doubleBlinkPending = s.secondBlinkAt > 0;
    f.glance = { ...s.glance };
    f.event = event;
    return f;
  }

  return {
    /** A key press or a poke: drops what runs and arms a new quiet buffer. @param {number} t */
    notifyInteraction(t) {
      dropRunning();
      s.sleepPose = null;
      s.wasBusy = false;
      s.wasAsleep = false;
      armQuietBuffer(t);
    },
    step,
    stepZenNod,
    getState() {
      /** @param {RunningPiece | null} p */
      const copy = (p) => (p ? { ...p } : null);
      return {
        tier: s.tier, lastActiveAt: s.lastActiveAt, quietBufferMs: s.quietBufferMs, quietUntil: s.quietUntil,
        nextExplicitAt: s.nextExplicitAt, activeAct: copy(s.act), activeLounge: copy(s.lounge),
        activeSleepPose: s.sleepPose, lastExplicitKind: s.lastExplicitKind, lastActKind: s.lastActKind,
        lastLoungeKind: s.lastLoungeKind, lastSleepPose: s.lastSleepPose, deepLoungeCount: s.deepLoungeCount,
        glance: { ...s.glance },
      };
    },
  };
}
