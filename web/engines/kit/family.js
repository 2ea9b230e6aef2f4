// @ts-check
// What every built-in pet engine repeats and that needs no three.js: the keyboard layout and paw
// choice, the springs, the quality tier, and the small state machines (annoyance and strike,
// mouth moods, idle acts). Each machine takes the time and a random source from its caller, so
// its rules run in node with a driven clock.

/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').PerfTier} PerfTier */
/** @typedef {import('../../shared/types.js').MoodState} MoodState */
/** @typedef {() => number} RandomSource uniform in [0, 1) */

/** Five rows of [label, width in key units], each 15 units wide; the typist faces the viewer. */
export const ROWS = Object.freeze([
  [['`', 1], ...'1234567890-='.split('').map((k) => [k, 1]), ['del', 2]],
  [['tab', 1.5], ...'qwertyuiop[]'.split('').map((k) => [k, 1]), ['\\', 1.5]],
  [['caps', 1.75], ...'asdfghjkl;\''.split('').map((k) => [k, 1]), ['ret', 2.25]],
  [['shift', 2.25], ...'zxcvbnm,./'.split('').map((k) => [k, 1]), ['shift', 2.75]],
  [['ctrl', 1.25], ['alt', 1.25], ['super', 1.25], ['space', 6.75], ['super', 1.25], ['alt', 1.25], ['ctrl', 1.25]],
].map((row) => Object.freeze(row.map(([l, w]) => /** @type {[string, number]} */ ([String(l), Number(w)])))));

/** Keys a typist strikes with the left hand; that hand is on the screen's right. */
export const OWNER_LEFT = new Set(['`', '1', '2', '3', '4', '5', 'tab', 'q', 'w', 'e', 'r', 't', 'caps',
  'a', 's', 'd', 'f', 'g', 'shift', 'z', 'x', 'c', 'v', 'b', 'ctrl', 'alt', 'super', 'esc']);
export const MOD_LABELS = Object.freeze(['tab', 'caps', 'shift', 'ctrl', 'alt', 'super', 'del']);

/** Legend text of a key; `upper` for skins that show letters upper-cased. @param {string} label @param {boolean} upper */
export function legendOf(label, upper) {
  /** @type {Record<string, string>} */
  const show = { del: '⌫', tab: 'tab', caps: 'caps', ret: '⏎', shift: '⇧', ctrl: 'ctrl', alt: 'alt', super: 'super', space: '' };
  if (Object.hasOwn(show, label)) return show[label];
  return upper ? label.toUpperCase() : label;
}

/**
 * @typedef {{label: string, x: number, z: number, w: number, index: number, lit: boolean, prevLit: boolean}} KeyCap
 */

/**
 * The 60 caps in layout order. The first key of a row sits at the +x end, so the board reads
 * mirrored from the camera: it faces the pet. The number row is nearest the camera.
 * @param {{unit: number, z0: number, deskDx: number}} geo @returns {KeyCap[]}
 */
export function buildKeyLayout({ unit, z0, deskDx }) {
  /** @type {KeyCap[]} */
  const keys = [];
  ROWS.forEach((row, r) => {
    let c = -7.5;
    for (const [label, w] of row) {
      keys.push({ label, x: deskDx - (c + w / 2) * unit, z: z0 + (4 - r + 0.5) * unit, w, index: keys.length, lit: false, prevLit: false });
      c += w;
    }
  });
  return keys;
}

/** The cap a paw goes for: of two with the label, "R" takes the larger x. @param {KeyCap[]} keys @param {string} label @param {PawSide} side */
export function keyFor(keys, label, side) {
  const found = keys.filter((k) => k.label === label);
  if (!found.length) return null;
  return found.reduce((a, b) => ((side === 'R' ? b.x > a.x : b.x < a.x) ? b : a));
}

/**
 * Where a paw taps for `label`: the cap `keyFor` picks, and on the long space bar a point `spaceReach`
 * out from its middle towards the paw's own side; null when the board has no such key.
 * @param {KeyCap[]} keys @param {string} label @param {PawSide} side @param {number} spaceReach
 */
export function keyTapPoint(keys, label, side, spaceReach) {
  const key = keyFor(keys, label, side);
  if (!key) return null;
  return { key, x: key.x + (label === 'space' ? (side === 'L' ? -spaceReach : spaceReach) : 0), z: key.z };
}

/**
 * Starts a paw's tap: from where it is now towards the key point `at`, landing later.
 * @param {{from: {copy(v: unknown): unknown}, pos: unknown, tapAt: number, landed: boolean, keyX: number, keyZ: number}} paw
 * @param {{x: number, z: number}} at @param {number} now
 */
export function aimPaw(paw, at, now) {
  paw.from.copy(paw.pos);
  paw.tapAt = now;
  paw.landed = false;
  paw.keyX = at.x;
  paw.keyZ = at.z;
}

/** Paw choice: "space" alternates (first "R"), the typist's left-hand keys go to "R", the rest to "L". */
export function createPawChooser() {
  let nextSpace = /** @type {PawSide} */ ('R');
  /** @param {string} label @returns {PawSide} */
  return (label) => {
    if (label === 'space') {
      const side = nextSpace;
      nextSpace = side === 'R' ? 'L' : 'R';
      return side;
    }
    return OWNER_LEFT.has(label) ? 'R' : 'L';
  };
}

// ---- springs and easing ------------------------------------------------------------------

/** @typedef {{x: number, v: number}} Spring */
/** @param {number} x @returns {Spring} */
export const spring = (x = 0) => ({ x, v: 0 });

/**
 * Critically damped spring, one implicit step; stable for any dt.
 * @param {Spring} s @param {number} goal @param {number} omega @param {number} dt @returns {number} the new value
 */
export function damp(s, goal, omega, dt) {
  const f = 1 + 2 * dt * omega;
  const w2 = omega * omega;
  const d = f + dt * dt * w2;
  const x = (f * s.x + dt * s.v + dt * dt * w2 * goal) / d;
  s.v = (s.v + dt * w2 * (goal - s.x)) / d;
  s.x = x;
  return x;
}

export const clamp = (/** @type {number} */ x, /** @type {number} */ a, /** @type {number} */ b) => Math.min(b, Math.max(a, x));
/** Cubic smoothstep. @param {number} a @param {number} b @param {number} x */
export function smooth(a, b, x) {
  const t = clamp((x - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
}
/** At rate k/s: the fraction min(1, k·dt) of the way to the goal. @param {number} v @param {number} goal @param {number} k @param {number} dt */
export const approach = (v, goal, k, dt) => v + (goal - v) * Math.min(1, k * dt);
/** @param {RandomSource} random @param {number} a @param {number} b */
export const between = (random, a, b) => a + (b - a) * random();
/** @param {number} x */
export const round2 = (x) => Math.round(x * 100) / 100;

// ---- quality tier --------------------------------------------------------------------------

export const SOFTWARE_GPU = /swiftshader|llvmpipe|software|basic render|intel.*(hd|uhd) graphics|mali-4/i;
/**
 * The pixel ratio the low tier draws at, at most: its frames are filled by the processor, and
 * every pixel of a sharper buffer costs there.
 */
export const LOW_TIER_DPR = 1;

/**
 * The tier from the address's "perf" parameter, else from the machine's size (unknown counts as 8).
 * @param {{search?: string, cores?: number, memoryGb?: number}} env @returns {{tier: PerfTier, forced: boolean}}
 */
export function chooseTier({ search = '', cores, memoryGb }) {
  const asked = new URLSearchParams(search).get('perf');
  if (asked === 'low' || asked === 'high') return { tier: asked, forced: true };
  return { tier: (cores ?? 8) <= 4 || (memoryGb ?? 8) <= 4 ? 'low' : 'high', forced: false };
}

// ---- annoyance and the strike --------------------------------------------------------------

export const STRIKE = Object.freeze({ window: 1600, minPresses: 6, trigger: 0.92, length: 7500, stretch: 220,
  maxLength: 10500, cooldown: 14000, huffGap: 420 });

/**
 * Annoyance that builds when the user types very fast and ends in a strike. Times are ms.
 * `override` is the page's mood override ("grumpy", "strike" or null).
 */
export function createStrikeMachine() {
  const m = {
    annoy: 0, grumpy: 0, amount: 0, until: -Infinity, start: 0, cooldownUntil: -Infinity, dir: 1,
    huffAt: -Infinity, lastKeyAt: -Infinity, presses: /** @type {number[]} */ ([]),
  };
  /** @param {number} now @param {string | null} [override] */
  const striking = (now, override = null) => now < m.until || override === 'strike';
  return {
    m,
    striking,
    /**
     * One key press; `started` tells the caller to let go of every held key.
     * @param {number} now @param {string | null} [override] @returns {{striking: boolean, started: boolean}}
     */
    press(now, override = null) {
      m.presses.push(now);
      m.presses = m.presses.filter((t) => now - t < STRIKE.window);
      if (striking(now, override)) {
        m.lastKeyAt = now;
        if (now - m.huffAt > STRIKE.huffGap) m.huffAt = now;
        if (now < m.until) m.until = Math.min(m.until + STRIKE.stretch, m.start + STRIKE.maxLength);
        return { striking: true, started: false };
      }
      m.lastKeyAt = now;
      if (now >= m.cooldownUntil && m.presses.length >= STRIKE.minPresses) {
        const burst = clamp((m.presses.length - 5) / 8, 0.15, 1);
        m.annoy = Math.min(1, m.annoy + 0.022 + 0.026 * burst);
        if (m.annoy >= STRIKE.trigger) {
          m.start = now;
          m.until = now + STRIKE.length;
          m.dir = -m.dir;
          m.huffAt = now;
          return { striking: true, started: true };
        }
      }
      return { striking: false, started: false };
    },
    /** A head poke: ends the strike, takes 0.55 off and holds annoyance down for a while. @param {number} now */
    calm(now) {
      m.until = -Infinity;
      m.annoy = Math.max(0, m.annoy - 0.55);
      m.cooldownUntil = now + STRIKE.cooldown;
    },
    /**
     * Per frame: decay, petting, the override, and the eased grumpiness and strike amount.
     * @param {number} now @param {number} dt seconds @param {{petted: boolean, override: string | null}} s
     */
    update(now, dt, { petted, override }) {
      if (petted && now < m.until) m.until = -Infinity;
      if (override === 'strike') m.annoy = Math.max(m.annoy, 0.96);
      if (m.annoy > 0) {
        const rate = petted ? 1.85 : now - m.lastKeyAt > 900 ? 0.14 : 0.025;
        m.annoy = Math.max(0, m.annoy - dt * rate);
      }
      const on = striking(now, override);
      // The override can lift annoy over the scale's top: the goal stays within 0..1.
      const goal = on ? 1 : override === 'grumpy' ? 0.8 : clamp((m.annoy - 0.38) / 0.55, 0, 1);
      m.grumpy = approach(m.grumpy, goal, petted ? 14 : 8, dt);
      m.amount = approach(m.amount, on ? 1 : 0, petted ? 16 : 9, dt);
      return on;
    },
    /** @returns {MoodState} */
    state: () => ({ annoy: round2(m.annoy), grumpy: round2(m.grumpy), strike: round2(m.amount), dir: m.dir }),
  };
}

// ---- mouth moods ---------------------------------------------------------------------------

/** @typedef {{open: number, wide: number, tongue: number, tongueX: number, squeeze: number}} Mouth */
/** @typedef {Readonly<Record<string, {length: number, shape: (u: number, b: number) => Partial<Mouth>}>>} MouthActs */
/** @type {MouthActs} */
export const MOUTH_ACTS = Object.freeze({
  smile: { length: 900, shape: (u, b) => ({ open: 0.18 * b, wide: 1 + 0.22 * b }) },
  grin: { length: 650, shape: (u, b) => ({ open: 0.48 * b, wide: 1 + 0.20 * b }) },
  hum: { length: 260, shape: (u, b) => ({ open: 0.24 * b }) },
  lick: { length: 900, shape: (u, b) => ({ tongue: 0.76 * b, tongueX: -0.36 + 0.72 * smooth(0.22, 0.78, u), wide: 1 + 0.08 * b }) },
  chatter: { length: 900, shape: (u, b) => ({ open: 0.26 * Math.abs(Math.sin(3 * Math.PI * u)) * b }) },
  pout: { length: 1200, shape: (u, b) => ({ wide: 1 - 0.28 * b }) },
  yawn: { length: 2200, shape: (u, b) => ({ open: b * b, wide: 1 - 0.24 * b, squeeze: b > 0.35 ? 1 : 0 }) },
  mumble: { length: 1100, shape: (u, b) => ({ open: 0.1 * Math.abs(Math.sin(4 * Math.PI * u)) * b }) },
});
const REST_MOUTH = Object.freeze({ open: 0, wide: 1, tongue: 0, tongueX: 0, squeeze: 0 });

/**
 * Small mouth expressions: spontaneous ones when idle, answers to keys, pokes and AI events.
 * A skin may bring its own acts, first wait and spontaneous choice; the doll's are the default.
 * @param {{random: RandomSource, now: number, acts?: MouthActs, firstWait?: [number, number],
 *   pickIdle?: (random: RandomSource, f: {drowsy: boolean, idleMs: number}) => string}} seams
 */
export function createMouthMood({ random, now: created, acts, firstWait = [3200, 6400], pickIdle }) {
  const ACTS = acts ?? MOUTH_ACTS;
  const s = {
    act: /** @type {{kind: string, start: number} | null} */ (null),
    next: created + between(random, firstWait[0], firstWait[1]), keys: /** @type {number[]} */ ([]), wasAsleep: false,
  };
  /** @param {string} kind @param {number} now */
  const act = (kind, now) => { if (Object.hasOwn(ACTS, kind)) s.act = { kind, start: now }; };
  return {
    s,
    act,
    /** @param {number} now */
    current: (now) => (s.act && now - s.act.start < ACTS[s.act.kind].length ? s.act.kind : null),
    /** @param {string} label @param {number} now */
    onKey(label, now) {
      s.keys = s.keys.filter((t) => now - t < 1000);
      s.keys.push(now);
      const running = s.act && now - s.act.start < ACTS[s.act.kind].length ? s.act.kind : null;
      if (running && running !== 'pout') return;
      if (label === 'ret') act('grin', now);
      else if (s.keys.length >= 8) act('pout', now);
      else if (random() < 0.08) act('hum', now);
    },
    /**
     * @param {number} now @param {{asleep: boolean, drowsy: boolean, idleMs: number, busy: boolean}} f
     * @returns {Mouth & {kind: string | null}}
     */
    update(now, { asleep, drowsy, idleMs, busy }) {
      if (s.wasAsleep && !asleep) act('yawn', now);
      s.wasAsleep = asleep;
      if (s.act && now - s.act.start >= ACTS[s.act.kind].length) {
        s.act = null;
        s.next = now + (asleep ? between(random, 6000, 13000) : between(random, 4000, 11000));
      }
      if (!s.act && now >= s.next && !busy) {
        if (asleep) act('mumble', now);
        else if (pickIdle) act(pickIdle(random, { drowsy, idleMs }), now);
        else if (drowsy || idleMs > 24000) act(random() < 0.55 ? 'yawn' : 'pout', now);
        else act(['smile', 'pout', 'chatter', 'lick'][Math.min(3, Math.floor(random() * 4))], now);
      }
      if (!s.act) return { ...REST_MOUTH, kind: null };
      const shape = ACTS[s.act.kind];
      const u = clamp((now - s.act.start) / shape.length, 0, 1);
      const b = smooth(0, 0.25, u) * (1 - smooth(0.7, 1, u));
      return { ...REST_MOUTH, ...shape.shape(u, b), kind: s.act.kind };
    },
  };
}

// ---- idle acts -----------------------------------------------------------------------------

/**
 * A scheduler of idle acts: one runs at a time, never the same twice in a row. The waits before
 * the next act (first, after being stopped, after ending, ms) and the margin a press keeps are
 * the pet's own.
 * @param {{random: RandomSource, now: number, acts: readonly {kind: string, length: number}[], firstWait?: number,
 *   stopped?: [number, number], ended?: [number, number], margin?: number}} o
 */
export function createIdleActs({ random, now: created, acts, firstWait = 5800, stopped = [6000, 10200], ended = [6400, 10900], margin = 6200 }) {
  const s = { kind: /** @type {string | null} */ (null), start: 0, length: 0, next: created + firstWait, last: -1 };
  /** @param {number} now @param {[number, number]} wait */
  const stop = (now, [a, b]) => { s.kind = null; s.next = now + between(random, a, b); };
  return {
    s,
    /** A press or a poke: stop the act and keep the next one away. @param {number} now */
    interrupt(now) {
      s.kind = null;
      s.next = Math.max(s.next, now + margin);
    },
    /** @param {number} now @param {boolean} allowed @returns {{kind: string | null, u: number}} */
    update(now, allowed) {
      if (!allowed) {
        if (s.kind) stop(now, stopped);
        return { kind: null, u: 0 };
      }
      if (s.kind && now - s.start >= s.length) stop(now, ended);
      if (!s.kind && now >= s.next) {
        let i = Math.min(acts.length - 1, Math.floor(random() * acts.length));
        if (i === s.last) i = (i + 1) % acts.length;
        s.last = i;
        s.kind = acts[i].kind;
        s.length = acts[i].length;
        s.start = now;
      }
      return s.kind ? { kind: s.kind, u: (now - s.start) / s.length } : { kind: null, u: 0 };
    },
  };
}

/** Seeded uniform source (mulberry32) for tests and reproducible previews. @param {number} seed @returns {RandomSource} */
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
