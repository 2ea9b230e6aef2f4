// @ts-check
// The pet's soft sounds, made with Web Audio at the moment they play: no sound files. Silent
// until switched on; without an audio context type (or when one cannot be made) it stays silent.

/**
 * @typedef {{
 *   isEnabled(): boolean, setEnabled(next: unknown): void, playKey(label: string): void,
 *   playPet(): void, playAiWait(): void, playAiDone(): void, playGrumpy(): void,
 * }} SfxEngine
 */

const MASTER_GAIN = 0.16;
const KEY_MIN_GAP_MS = 42;
const DEEP_KEYS = new Set(['space', 'ret', 'del']);

/**
 * @param {{AudioContextType?: (new () => AudioContext) | null, now?: () => number, random?: () => number}} [deps]
 *   `now` is the page clock the key sound's rate limit runs on
 * @returns {SfxEngine}
 */
export function createSfxEngine({ AudioContextType, now = () => performance.now(), random = Math.random } = {}) {
  const Ctor = AudioContextType === undefined
    ? /** @type {any} */ (globalThis).AudioContext ?? /** @type {any} */ (globalThis).webkitAudioContext ?? null
    : AudioContextType;
  let enabled = false;
  /** @type {AudioContext | null} */
  let ctx = null;
  /** @type {GainNode | null} */
  let master = null;
  /** @type {AudioBuffer | null} */
  let noise = null;
  let lastKeyAt = -1e9;

  /** @returns {AudioContext | null} */
  function ensureAudio() {
    if (!enabled || !Ctor) return null;
    if (!ctx) {
      try {
        const c = new Ctor();
        const g = c.createGain();
        g.gain.value = MASTER_GAIN;
        g.connect(c.destination);
        const length = Math.floor(c.sampleRate * 0.045);
        const buf = c.createBuffer(1, Math.max(1, length), c.sampleRate);
        const data = buf.getChannelData(0);
        for (let i = 0; i < data.length; i++) data[i] = (random() * 2 - 1) * Math.exp(-i / (0.28 * length));
        ctx = c;
        master = g;
        noise = buf;
      } catch {
        return null;  // tried again on the next sound
      }
    }
    const c = /** @type {AudioContext} */ (ctx);
    if (c.state === 'suspended') c.resume().catch(() => {});
    return c;
  }

  /**
   * @param {number} freqStart @param {number} freqEnd @param {number} dur
   * @param {OscillatorType} [type] @param {number} [vol] @param {number} [delay]
   */
  function playTone(freqStart, freqEnd, dur, type = 'sine', vol = 0.25, delay = 0) {
    const c = ensureAudio();
    if (!c || !master) return;
    const t0 = c.currentTime + delay;
    const osc = c.createOscillator();
    osc.type = type;
    osc.frequency.setValueAtTime(freqStart, t0);
    if (freqEnd !== freqStart) osc.frequency.exponentialRampToValueAtTime(Math.max(40, freqEnd), t0 + dur);
    const env = c.createGain();
    env.gain.setValueAtTime(0.0001, t0);
    env.gain.linearRampToValueAtTime(vol, t0 + 0.008);
    env.gain.exponentialRampToValueAtTime(0.0001, t0 + dur);
    osc.connect(env);
    env.connect(master);
    osc.start(t0);
    osc.stop(t0 + dur + 0.015);
  }

  /** @param {string} label */
  function playKey(label) {
    if (!enabled) return;
    const at = now();
    if (at - lastKeyAt < KEY_MIN_GAP_MS) return;
    lastKeyAt = at;
    const c = ensureAudio();
    if (!c || !master || !noise) return;
    const code = label ? label.charCodeAt(0) : 97;
    const deep = DEEP_KEYS.has(label);
    const base = deep ? 132 : 178 + (code % 11) * 6;
    playTone(base * 1.18, base * 0.62, deep ? 0.055 : 0.038, 'triangle', deep ? 0.28 : 0.2);
    const t0 = c.currentTime;
    const src = c.createBufferSource();
    src.buffer = noise;
    const filter = c.createBiquadFilter();
    filter.type = 'bandpass';
    filter.frequency.value = deep ? 950 : 1850 + (code % 5) * 140;
    filter.Q.value = 1.6;
    const g = c.createGain();
    g.gain.setValueAtTime(deep ? 0.14 : 0.11, t0);
    g.gain.exponentialRampToValueAtTime(0.001, t0 + 0.03);
    src.connect(filter);
    filter.connect(g);
    g.connect(master);
    src.start(t0);
  }

  /** @param {() => void} fn */
  const gated = (fn) => () => { if (enabled) fn(); };

  return {
    isEnabled: () => enabled,
    setEnabled(next) {
      enabled = Boolean(next);
      if (enabled) ensureAudio();
    },
    playKey,
    playPet: gated(() => {
      playTone(523.25, 659.25, 0.13, 'sine', 0.16);
      playTone(659.25, 783.99, 0.18, 'triangle', 0.12, 0.07);
      playTone(62, 54, 0.22, 'sine', 0.14, 0.02);
    }),
    playAiWait: gated(() => {
      playTone(659.25, 659.25, 0.12, 'sine', 0.18);
      playTone(880, 880, 0.22, 'sine', 0.16, 0.11);
    }),
    playAiDone: gated(() => {
      playTone(523.25, 523.25, 0.11, 'triangle', 0.16);
      playTone(659.25, 659.25, 0.12, 'triangle', 0.16, 0.08);
      playTone(783.99, 783.99, 0.14, 'triangle', 0.18, 0.16);
      playTone(1046.5, 1046.5, 0.24, 'sine', 0.15, 0.24);
    }),
    playGrumpy: gated(() => playTone(320, 160, 0.14, 'triangle', 0.18)),
  };
}
