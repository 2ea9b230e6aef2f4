// @ts-check
// The quality governor: drops the page to the low tier after a stretch of slow frames and lifts
// it back after a longer stretch of fast ones, but only on a machine that deserves the high
// tier. It is told the time, so tests drive it with any clock.

/** @typedef {import('../shared/types.js').PerfTier} PerfTier */

export const GRACE_MS = 2000;
export const SLOW_FRAME_MS = 16;
export const SLOW_STRETCH_MS = 2500;
export const FAST_FRAME_MS = 5;
export const FAST_STRETCH_MS = 6000;
const START_EMA = 4;

/**
 * The tier a machine is judged to deserve from its hints: low with 4 or fewer cores or 4 GB or
 * less of memory (8 each when not reported).
 * @param {PerfTier | null} forced @param {{hardwareConcurrency?: number, deviceMemory?: number}} hints
 * @returns {PerfTier}
 */
export function detectBasePerfTier(forced, hints) {
  if (forced) return forced;
  const cores = hints.hardwareConcurrency || 8;
  const memory = hints.deviceMemory || 8;
  return cores <= 4 || memory <= 4 ? 'low' : 'high';
}

/**
 * @param {{forced: PerfTier | null, baseTier: PerfTier, now: number}} init
 */
export function createPerfGovernor({ forced, baseTier, now }) {
  const g = {
    forced,
    baseTier,
    /** @type {PerfTier} */
    tier: forced ?? baseTier,
    ema: START_EMA,
    // Starts of the running stretches of slow and fast frames.
    slowSince: /** @type {number | null} */ (null),
    fastSince: /** @type {number | null} */ (null),
    bootAt: now,
  };

  /**
   * A new engine or start: a new base tier, a fresh average and a new grace time.
   * @param {PerfTier} base @param {number} at
   */
  const restart = (base, at) => {
    g.baseTier = g.forced ?? base;
    g.ema = START_EMA;
    g.bootAt = at;
    g.slowSince = null;
    g.fastSince = null;
  };

  /**
   * One rendered frame's work. Returns the tier to switch to, or null to stay. Idle frames,
   * hidden pages and the first 2 s after a start do not count: loading work is not slowness.
   * @param {number} now @param {number} workMs @param {{active: boolean, visible: boolean}} x
   * @returns {PerfTier | null}
   */
  const update = (now, workMs, { active, visible }) => {
    if (g.forced || !active || !visible || now - g.bootAt < GRACE_MS) {
      g.slowSince = null;
      g.fastSince = null;
      return null;
    }
    g.ema = 0.92 * g.ema + 0.08 * workMs;
    if (g.tier === 'high') {
      if (g.ema > SLOW_FRAME_MS) {
        g.slowSince ??= now;
        if (now - g.slowSince > SLOW_STRETCH_MS) {
          g.slowSince = null;
          return 'low';
        }
      } else {
        g.slowSince = null;
      }
    } else if (g.baseTier === 'high') {
      if (g.ema < FAST_FRAME_MS) {
        g.fastSince ??= now;
        if (now - g.fastSince > FAST_STRETCH_MS) {
          g.fastSince = null;
          return 'high';
        }
      } else {
        g.fastSince = null;
      }
    }
    return null;
  };

  /** @param {unknown} tier @returns {PerfTier} the tier that applying `tier` puts in force */
  const targetOf = (tier) => g.forced ?? (tier === 'low' ? 'low' : 'high');

  return { state: g, restart, update, targetOf };
}

/** @typedef {ReturnType<typeof createPerfGovernor>} PerfGovernor */
