// @ts-check
// The didi's moods on top of the family's machines: the same strike build-up on key presses, but
// its own calming, cooldowns and grumpy goal each frame; the mouth machine with the didi's acts
// (one more, "pawlick", cued by the lick episode); and what each poke says with the mouth.
import { clamp, createMouthMood, createStrikeMachine, smooth } from '../kit/family.js';

/** @typedef {import('../kit/family.js').RandomSource} RandomSource */
/** @typedef {import('../kit/family.js').Mouth} Mouth */

export const DIDI_STRIKE = Object.freeze({ pettedDecay: 1.8, idleDecay: 0.18, pettedCooldown: 18000, spentCooldown: 20000,
  spentAnnoy: 0.25, calmCooldown: 14000, quietKeyMs: 2000, busyPresses: 5, grumpyOverride: 0.68 });

/** @param {number} v @param {number} goal @param {number} k @param {number} dt */
const ease = (v, goal, k, dt) => v + (goal - v) * (1 - Math.exp(-k * dt));

/** The family's strike machine with the didi's frame rules. */
export function createDidiStrike() {
  const base = createStrikeMachine();
  const m = base.m;
  let running = false;
  return {
    m,
    press: base.press,
    /** A head poke: ends the strike, annoyance down, held off at least 14 s. @param {number} now */
    calm(now) {
      const before = m.cooldownUntil;
      base.calm(now);
      m.cooldownUntil = Math.max(before, now + DIDI_STRIKE.calmCooldown);
      running = false;
    },
    /**
     * @param {number} now @param {number} dt seconds
     * @param {{petted: boolean, petAmount: number, awake: boolean, grabbed: boolean, override: string | null}} s
     * @returns {boolean} striking
     */
    update(now, dt, { petted, petAmount, awake, grabbed, override }) {
      m.presses = m.presses.filter((t) => now - t < 1600);
      if (now < m.until) running = true;
      if (petted || petAmount > 0.25) {
        m.annoy = Math.max(0, m.annoy - DIDI_STRIKE.pettedDecay * dt);
        if (now < m.until) {
          m.until = -Infinity;
          m.cooldownUntil = Math.max(m.cooldownUntil, now + DIDI_STRIKE.pettedCooldown);
        }
        running = false;
      } else if (running && now >= m.until) {
        running = false;
        m.cooldownUntil = now + DIDI_STRIKE.spentCooldown;
        m.annoy = DIDI_STRIKE.spentAnnoy;
      } else if (now - m.lastKeyAt > DIDI_STRIKE.quietKeyMs || m.presses.length < DIDI_STRIKE.busyPresses) {
        m.annoy = Math.max(0, m.annoy - DIDI_STRIKE.idleDecay * dt);
      }
      const striking = override === 'strike' || (now < m.until && awake && !grabbed);
      const goal = override === 'strike' || striking ? 1 : override === 'grumpy' ? DIDI_STRIKE.grumpyOverride
        : smooth(0.45, 0.9, m.annoy) * (1 - clamp(petAmount, 0, 1));
      m.grumpy = ease(m.grumpy, goal, goal > m.grumpy ? 8 : 5, dt);
      if (m.grumpy < 0.002) m.grumpy = 0;
      m.amount = ease(m.amount, striking ? 1 : 0, striking ? 9 : 6, dt);
      return striking;
    },
    state: base.state,
  };
}

/** The didi's mouth acts: the doll's kinds, a little bigger, and "pawlick". */
export const DIDI_MOUTH_ACTS = Object.freeze({
  smile: { length: 900, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ open: 0.22 * b, wide: 1 + 0.3 * b }) },
  grin: { length: 650, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ open: 0.55 * b, wide: 1 + 0.25 * b }) },
  hum: { length: 260, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ open: 0.3 * b }) },
  lick: { length: 900, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ tongue: 0.78 * b, tongueX: -0.42 + 0.84 * smooth(0.22, 0.78, u), wide: 1 + 0.12 * b }) },
  pawlick: { length: 920, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ tongue: 0.82 * b, tongueX: -0.26 + 0.12 * Math.sin(Math.PI * u), wide: 1 + 0.08 * b }) },
  chatter: { length: 900, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ open: 0.32 * Math.abs(Math.sin(3 * Math.PI * u)) * b }) },
  pout: { length: 1300, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ wide: 1 - 0.32 * b }) },
  yawn: { length: 2300, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ open: b * b, wide: 1 - 0.28 * b, squeeze: b > 0.35 ? 1 : 0, squint: b }) },
  mumble: { length: 1100, shape: (/** @type {number} */ u, /** @type {number} */ b) => ({ open: 0.1 * Math.abs(Math.sin(4 * Math.PI * u)) * b }) },
});

const IDLE_PICKS = Object.freeze(['smile', 'smile', 'smile', 'pout', 'chatter', 'lick']);

/** The spontaneous act: yawns and pouts when drowsy or long idle, else mostly smiles. @param {RandomSource} random @param {{drowsy: boolean, idleMs: number}} f */
export function pickDidiIdleAct(random, { drowsy, idleMs }) {
  if (drowsy || idleMs > 25000) return random() < 0.6 ? 'yawn' : 'pout';
  return IDLE_PICKS[Math.min(IDLE_PICKS.length - 1, Math.floor(random() * IDLE_PICKS.length))];
}

/** @param {{random: RandomSource, now: number}} seams */
export const createDidiMouth = ({ random, now }) => createMouthMood({
  random, now, acts: /** @type {any} */ (DIDI_MOUTH_ACTS), firstWait: [3000, 6000], pickIdle: pickDidiIdleAct,
});

/** What the mouth does for a poke of `part` with `combo` clicks. @param {string} part @param {number} combo */
export function pokeMouth(part, combo) {
  const many = combo >= 2;
  switch (part) {
    case 'ear': return many ? 'pout' : 'smile';
    case 'tail': return many ? 'grin' : 'chatter';
    case 'paw': return 'grin';
    case 'desk': return 'hum';
    case 'mouse': return 'smile';
    case 'head': return many ? 'grin' : 'smile';
    default: return 'grin';
  }
}

export const DESK_POKE_KEYS = Object.freeze(['a', 's', 'd', 'f', 'j', 'k', 'l', 'space', 'ret']);
