// The frame loop's rules under a driven clock: frame rates, sleep, the typing sway, particles,
// the quality governor and the overlay marks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  frameInterval, isFrameActive, stepSleep, stepBlink, stepGroove, stepParticles, frameDt, buildFrameState,
  strikeBegins,
} from '../../../web/pet-page/frame-rules.js';
import { createPerfGovernor, detectBasePerfTier } from '../../../web/pet-page/perf-governor.js';
import { spawnHearts, spawnStars, spawnPuffs, markOffset, angerAmount } from '../../../web/pet-page/hud/overlay-fx.js';
import { createPageState } from '../../../web/pet-page/page-state.js';

const IDLE_AI = { workingCount: 0, waitingCount: 0, attentionCount: 0, waiting: false, celebrating: false, celebrateAt: 0 };
const quiet = { ai: IDLE_AI, peekHover: false, pressing: false, menuOpen: false, liveStrike: 0, liveAnimating: false, barAnimating: false };
const fixed = (v) => () => v;

test('frame rates by tier and state', () => {
  const cases = [
    ['high', true, 0, 60], ['high', false, 0, 30], ['high', false, 0.95, 15], ['high', true, 1, 60],
    ['low', true, 0, 10], ['low', false, 0.5, 3], ['low', false, 0.91, 1],
    // Docked out of sight: the sleeping rate, unless something is going on.
    ['high', false, 0, 15, true], ['low', false, 0, 1, true], ['low', true, 0, 10, true],
    // The pet moving on its own: ten frames on the low tier, one while it sleeps.
    ['low', false, 0, 10, false, true], ['low', false, 0.95, 1, false, true], ['low', false, 0, 1, true, true],
    ['high', false, 0, 60, false, true], ['high', false, 0.95, 15, false, true], ['low', true, 0.95, 10, false, true],
  ];
  for (const [tier, active, sleep, fps, away = false, moving = false] of cases) {
    assert.ok(Math.abs(frameInterval(tier, active, sleep, away, moving) - 1000 / fps) < 1e-9, `${tier} ${active} ${sleep} ${away} ${moving}`);
  }
});

test('what keeps the loop active', () => {
  const now = 100000;
  const S = createPageState(0);
  assert.equal(isFrameActive(S, now, quiet), false);
  const cases = [
    ['a recent key', (s) => { s.input.lastInput = now - 2999; }, {}],
    ['a recent mouse use', (s) => { s.input.lastMouseMove = now - 100; }, {}],
    ['a fresh pointer', (s) => { s.input.ptrAt = now - 1499; }, {}],
    ['a peek change', (s) => { s.peek.toggleAt = now - 900; }, {}],
    ['a heart', (s) => { s.anim.hearts.push({ t: 0 }); }, {}],
    ['a head pat', (s) => { s.input.petUntil = now + 1; }, {}],
    ['the shield', (s) => { s.ai.passwordShield = true; }, {}],
    ['an agent wave', (s) => { s.agents.waveUntil = now + 1; }, {}],
    ['a striking pet', () => {}, { liveStrike: 0.09 }],
    ['an animating pet', () => {}, { liveAnimating: true }],
    ['a waiting AI', () => {}, { ai: { ...IDLE_AI, waiting: true } }],
    ['the control centre', () => {}, { menuOpen: true }],
  ];
  for (const [what, change, extra] of cases) {
    const s = createPageState(0);
    change(s);
    assert.equal(isFrameActive(s, now, { ...quiet, ...extra }), true, what);
  }
  const old = createPageState(0);
  old.input.lastInput = now - 3000;
  old.input.ptrAt = now - 1500;
  assert.equal(isFrameActive(old, now, { ...quiet, liveStrike: 0.08 }), false);
});

test('the pet dozes after the idle limit and wakes three times faster', () => {
  const S = createPageState(0);
  let now = 0;
  const run = (seconds, opts) => {
    for (let i = 0; i < seconds * 30; i++) {
      now += 1000 / 30;
      stepSleep(S, 1 / 30, now, opts);
    }
  };
  run(74.9, { limitSec: 75, keepAwake: false });
  assert.equal(S.anim.sleep, 0);
  run(1.1, { limitSec: 75, keepAwake: false });
  assert.ok(S.anim.sleep > 0.9, `asleep: ${S.anim.sleep}`);
  // Something to wait for keeps it awake and wakes it.
  run(0.4, { limitSec: 75, keepAwake: true });
  assert.equal(S.anim.sleepRaw, 0);
  assert.ok(S.anim.sleep < 0.1, `awake: ${S.anim.sleep}`);
  // A longer limit (the capybara's) holds off sleep.
  S.input.lastInput = now;
  run(100, { limitSec: 270, keepAwake: false });
  assert.equal(S.anim.sleepRaw, 0);
  assert.ok(S.anim.sleep < 1e-6);
});

test('blinks shut at once and reopen within about 0.11 s', () => {
  const S = createPageState(0);
  stepBlink(S, 2.49, fixed(0.5));
  assert.equal(S.anim.close, 0, 'the first blink comes after 2.5 s');
  stepBlink(S, 1 / 60, fixed(0.5));
  assert.ok(S.anim.close > 0.8, `shut: ${S.anim.close}`);
  assert.ok(Math.abs(S.anim.blinkTimer - 4) < 1e-9, 'the next one within 2.2 to 5.8 s');
  for (let i = 0; i < 5; i++) stepBlink(S, 1 / 60, fixed(0.5));
  assert.ok(S.anim.close > 0, 'still closing after 0.1 s');
  stepBlink(S, 1 / 60, fixed(0.5));
  assert.equal(S.anim.close, 0);
});

test('typing sways the body toward the key side, the same at 10 and 60 frames a second', () => {
  const sway = (fps) => {
    const S = createPageState(0);
    S.anim.keyBias = 0.55;
    let now = 0;
    for (let i = 0; i < fps * 2; i++) {
      now += 1000 / fps;
      if (i % Math.round(fps / 10) === 0) { S.input.lastKeyAt = now; S.anim.recentKeys.push(now); }
      stepGroove(S, 1 / fps, now, { keyboardVisible: true });
    }
    return S;
  };
  const fast = sway(60);
  const slow = sway(10);
  assert.ok(fast.anim.typingEnergy > 0.9 && slow.anim.typingEnergy > 0.9);
  assert.ok(Math.abs(fast.anim.sway) <= 1.2 && Math.abs(slow.anim.sway) <= 1.2);
  assert.ok(Number.isFinite(slow.anim.sway));
  // Without keys the sway settles back to rest.
  const S = createPageState(0);
  S.anim.sway = 1;
  for (let i = 0; i < 120; i++) stepGroove(S, 1 / 60, 10000 + i * 16, { keyboardVisible: true });
  assert.ok(Math.abs(S.anim.sway) < 0.05, `settled: ${S.anim.sway}`);
  assert.equal(frameDt(5000, 0), 0.11);
  assert.equal(frameDt(1000, 1000), 0.001);
});

test('particles spawn at the head, live their time and are capped', () => {
  const S = createPageState(0);
  spawnHearts(S, 3, { x: 300, y: 100 }, fixed(0.5));
  assert.deepEqual(S.anim.hearts.map((h) => [h.x, h.y, h.vy]), Array(3).fill([300, 94 + 12, -29]));
  spawnHearts(S, 1, null, fixed(0));
  assert.deepEqual([S.anim.hearts[3].x, S.anim.hearts[3].y], [250 - 45, 104]);
  spawnPuffs(S, 2, null, fixed(0));
  assert.deepEqual(S.anim.puffs.map((p) => Math.sign(p.vx)), [-1, 1]);
  assert.deepEqual(S.anim.puffs.map((p) => p.x), [250 - 28, 250 + 28]);
  spawnPuffs(S, 20, { x: 0, y: 0 }, fixed(1));
  assert.equal(S.anim.puffs.length, 16);
  spawnStars(S, 100, 100, 25, fixed(0.5));
  assert.equal(S.anim.stars.length, 18);

  for (let i = 0; i < 34; i++) stepParticles(S, 1 / 60);
  assert.equal(S.anim.stars.length, 18, 'stars live 0.57 s');
  stepParticles(S, 1 / 60);
  assert.equal(S.anim.stars.length, 0);
  for (let i = 0; i < 19; i++) stepParticles(S, 1 / 60);
  assert.equal(S.anim.hearts.length, 4, 'hearts live 0.91 s');
  stepParticles(S, 1 / 60);
  assert.equal(S.anim.hearts.length, 0);
  assert.equal(S.anim.puffs.length, 0);
});

test('marks sit by the pet family and anger follows the mood', () => {
  assert.deepEqual(markOffset('anger', 'doll'), [56, 12]);
  assert.deepEqual(markOffset('waiting', 'capybara'), [54, 14]);
  assert.deepEqual(markOffset('shield', 'cat'), [44, 10]);
  assert.deepEqual(markOffset('shield', undefined), [44, 10]);
  assert.equal(angerAmount({ annoy: 0, grumpy: 0.55, strike: 0, dir: 1 }), 0);
  assert.ok(Math.abs(angerAmount({ annoy: 0, grumpy: 1, strike: 0.2, dir: 1 }) - 0.78) < 1e-9);
  assert.equal(angerAmount({ annoy: 0, grumpy: 0, strike: 0.5, dir: 1 }), 0.5);
  assert.equal(angerAmount({ annoy: 0, grumpy: 0, strike: 0.04, dir: 1 }), 0);
});

test('the frame state carries the page state the engines draw from', () => {
  const S = createPageState(0);
  S.stage.offX = 10;
  S.stage.offY = 116;
  S.input.ptrLocal = { x: 110, y: 216 };
  S.input.ptrAt = 9000;
  S.input.screenPtr = { x: 0.5, y: -0.5 };
  S.input.screenPtrAt = 1000;
  S.input.mouseLeft = true;
  S.input.lastKeyAt = 9500;
  const ai = { ...IDLE_AI, waiting: true };
  const f = buildFrameState(S, 10000, { ai, moodDebug: null });
  assert.deepEqual(f.pointer, { x: 100, y: 100 });
  assert.equal(f.screenPtr, null, 'older than 5 s');
  assert.equal(f.mouseDown, true);
  assert.equal(f.rhythmActive, false, 'the keyboard shows');
  assert.equal(f.ai, ai);
  S.peek.side = 'left';
  const hidden = buildFrameState(S, 10000, { ai, moodDebug: 'grumpy' });
  assert.equal(hidden.peekSide, 'left');
  assert.equal(hidden.showKeyboard, false);
  assert.equal(hidden.mouseDown, false);
  assert.equal(hidden.rhythmActive, true);
  assert.equal(hidden.lastMouse, -1e9);
  assert.equal(hidden.moodDebug, 'grumpy');
});

test('base tier from the machine hints', () => {
  assert.equal(detectBasePerfTier(null, {}), 'high');
  assert.equal(detectBasePerfTier(null, { hardwareConcurrency: 4 }), 'low');
  assert.equal(detectBasePerfTier(null, { hardwareConcurrency: 16, deviceMemory: 4 }), 'low');
  assert.equal(detectBasePerfTier('high', { hardwareConcurrency: 2 }), 'high');
});

/** Runs frames every `step` ms from `from` to `to` with `work` ms each; returns the switches. */
function drive(gov, from, to, work, { step = 1000 / 60, active = true } = {}) {
  const switches = [];
  for (let t = from; t < to; t += step) {
    const next = gov.update(t, work, { active, visible: true });
    if (next) {
      gov.state.tier = next;
      switches.push([Math.round(t), next]);
    }
  }
  return switches;
}

test('the governor drops to low after 2.5 s of slow frames and climbs back after 6 s of fast ones', () => {
  const gov = createPerfGovernor({ forced: null, baseTier: 'high', now: 0 });
  // The grace time after a start does not count, however slow.
  assert.deepEqual(drive(gov, 0, 2000, 40), []);
  const down = drive(gov, 2000, 8000, 17);
  assert.equal(down.length, 1);
  assert.equal(down[0][1], 'low');
  // The average needs a while to pass 16 ms, then a stretch of more than 2.5 s.
  assert.ok(down[0][0] > 2000 + 2500 && down[0][0] < 2000 + 2500 + 1500, `switched at ${down[0][0]}`);
  const up = drive(gov, 8000, 20000, 2);
  assert.equal(up.length, 1);
  assert.equal(up[0][1], 'high');
  assert.ok(up[0][0] > 8000 + 6000, `climbed at ${up[0][0]}`);
});

test('the governor leaves forced tiers, idle frames and low machines alone', () => {
  const forced = createPerfGovernor({ forced: 'high', baseTier: 'high', now: 0 });
  assert.deepEqual(drive(forced, 0, 20000, 40), []);
  assert.equal(forced.targetOf('low'), 'high');

  const idle = createPerfGovernor({ forced: null, baseTier: 'high', now: 0 });
  assert.deepEqual(drive(idle, 0, 20000, 40, { active: false }), []);

  const low = createPerfGovernor({ forced: null, baseTier: 'low', now: 0 });
  assert.deepEqual(drive(low, 0, 30000, 1), [], 'a machine judged low never climbs by itself');

  // A stretch is broken by one average back under the line; a restart begins a new grace time.
  const g = createPerfGovernor({ forced: null, baseTier: 'high', now: 0 });
  drive(g, 2000, 4000, 30);
  g.restart('high', 4000);
  assert.equal(g.state.ema, 4);
  assert.deepEqual(drive(g, 4000, 6000, 40), []);
  assert.equal(g.targetOf('medium'), 'high');
});

test('a strike wavering between the thresholds sulks once', () => {
  const S = createPageState(0);
  const edges = [0, 0.3, 0.36, 0.5, 0.2, 0.3, 0.36, 0.14, 0.2, 0.36, 0.4].map((v) => strikeBegins(S, v));
  assert.deepEqual(edges, [false, false, true, false, false, false, false, false, false, true, false]);
});
