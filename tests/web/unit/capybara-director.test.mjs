// The capybara's pacing director on a driven clock with a seeded random source: its tiers and
// windows, cool-downs and exclusions, lounges and sleep poses, blinks and the zen nod.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CAPY_IDLE_ACTS, CAPY_IDLE_LOUNGES, CAPY_PACING_CONFIG, CAPY_SLEEP_LOUNGES, createCapybaraPacingDirector,
  pickWeightedNonRepeating, sampleBandAntiClump,
} from '../../../web/engines/capybara/director.js';
import { seededRandom } from '../../../web/engines/kit/family.js';

const IDLE = Object.freeze({ show: true, lastKeyAt: -Infinity, lastMouseAt: -Infinity });
const FRAME_MS = 50;

/**
 * Steps a director from `from` to `to` every 50 ms; `ctx(t)` gives the context. Returns the
 * frames with their times.
 */
function run(d, from, to, ctx = () => IDLE, every = FRAME_MS) {
  const frames = [];
  for (let t = from; t <= to; t += every) frames.push({ t, ...d.step(t, ctx(t)) });
  return frames;
}
const events = (frames, ...types) => frames.filter((f) => f.event && (!types.length || types.includes(f.event.type))).map((f) => f.event);
/** A source that replays `values` (then repeats the last). */
const scripted = (...values) => { let i = 0; return () => values[Math.min(i++, values.length - 1)]; };

test('draws: bands weigh the last band 0.42, picks bar the last kind and damp the one before', () => {
  const bands = CAPY_PACING_CONFIG.earFlickBands;
  for (const [r, last, index] of [[0.2, -1, 0], [0.6, -1, 1], [0.75, -1, 1], [0.75, 1, 2], [0.3, 0, 1], [0.999, -1, 2]]) {
    const got = sampleBandAntiClump(scripted(r, 0.5), bands, last);
    assert.equal(got.index, index, `r ${r}, last band ${last}`);
    assert.equal(got.value, (bands[index].minMs + bands[index].maxMs) / 2);
  }
  const pool = ['a', 'b', 'c'];
  let calls = 0;
  const counted = () => { calls++; return 0.5; };
  assert.equal(pickWeightedNonRepeating(counted, ['a'], { lastKind: 'a' }), 'a', 'nothing left: the first member');
  assert.equal(pickWeightedNonRepeating(counted, pool, { lastKind: 'a', lastExplicit: 'b' }), 'c');
  assert.equal(calls, 1, 'no draw when only barred members remain, one draw otherwise');
  // Rounding can leave a sliver over the total: a barred last member never takes it.
  assert.equal(pickWeightedNonRepeating(() => 0.9999999999, pool, { lastKind: 'c' }), 'b');
  const rng = seededRandom(11);
  const counts = { a: 0, b: 0, c: 0 };
  for (let i = 0; i < 20000; i++) counts[pickWeightedNonRepeating(rng, pool, { prevKind: 'a', boost: { c: 2 } })]++;
  // Weights 0.35 : 1 : 2.
  assert.ok(Math.abs(counts.a / 20000 - 0.35 / 3.35) < 0.01, JSON.stringify(counts));
  assert.ok(Math.abs(counts.c / 20000 - 2 / 3.35) < 0.015, JSON.stringify(counts));
});

test('a quiet pet: buffer, light, acts from about 45 s, lounges from 2 min, with cool-downs between', () => {
  for (const seed of [1, 2, 3, 4, 5]) {
    const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(seed) });
    const frames = run(d, 0, 900000);
    const quiet = frames[0].quietBufferMs;
    assert.ok(quiet >= 12000 && quiet <= 18500, `quiet buffer ${quiet}`);
    for (const f of frames) {
      const want = f.t < quiet ? 'buffer' : f.t < 40000 ? 'light' : f.t < 120000 ? 'medium' : 'deep';
      assert.equal(f.tier, want, `seed ${seed} at ${f.t}`);
    }
    const big = events(frames, 'act', 'lounge');
    assert.ok(big[0].type === 'act' && big[0].at >= 42500 && big[0].at <= 54500 + FRAME_MS, `first act at ${big[0].at}`);
    assert.ok(big.some((e) => e.type === 'lounge'), `seed ${seed}: a lounge comes`);
    for (const e of big) {
      if (e.type === 'lounge') assert.equal(e.tier, 'deep');
      else assert.ok(e.tier === 'medium' || e.tier === 'deep');
    }
    for (let i = 1; i < big.length; i++) {
      const gap = big[i].at - (big[i - 1].at + big[i - 1].durationMs);
      assert.ok(gap >= 13500, `seed ${seed}: ${gap} ms between ${big[i - 1].kind} and ${big[i].kind}`);
    }
    for (const e of big.filter((x) => x.type === 'lounge')) assert.ok(e.durationMs >= 21000 && e.durationMs <= 49000);
    for (const e of big.filter((x) => x.type === 'act')) {
      const [lo, hi] = CAPY_PACING_CONFIG.actDurationsMs[e.kind];
      assert.ok(e.durationMs >= lo && e.durationMs <= hi, `${e.kind} ${e.durationMs}`);
    }
    // The first slot 22 s into the deep tier is always a lounge.
    const firstLate = big.find((e) => e.at >= 142000);
    if (firstLate && !big.some((e) => e.type === 'lounge' && e.at < firstLate.at)) assert.equal(firstLate.type, 'lounge');
    // Small motions only outside the buffer and never while an act or lounge runs.
    for (const f of frames.filter((x) => x.event && (x.event.type === 'ear_flick' || x.event.type === 'glance'))) {
      assert.notEqual(f.tier, 'buffer');
      assert.equal(f.actKind, null);
      assert.equal(f.loungeKind, null);
    }
    assert.ok(events(frames, 'ear_flick').every((e) => e.durationMs === 380 && /^ear_[lr]$/.test(e.kind)));
  }
});

test('never the same act or lounge twice in a row, lounges between acts included', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(9) });
  const big = events(run(d, 0, 3 * 3600 * 1000, () => IDLE, 250), 'act', 'lounge');
  const acts = big.filter((e) => e.type === 'act').map((e) => e.kind);
  const lounges = big.filter((e) => e.type === 'lounge').map((e) => e.kind);
  assert.ok(acts.length > 10 && lounges.length > 10, `${acts.length} acts, ${lounges.length} lounges`);
  for (const list of [acts, lounges]) for (let i = 1; i < list.length; i++) assert.notEqual(list[i], list[i - 1]);
  assert.deepEqual(new Set(acts), new Set(CAPY_IDLE_ACTS));
  assert.deepEqual(new Set(lounges), new Set(CAPY_IDLE_LOUNGES));
});

test('input: nothing begins while the user works or within 12 s after; acts and lounges stop at once', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(4) });
  const idle = run(d, 0, 400000);
  const running = idle.findLast((f) => f.actKind || f.loungeKind);
  assert.ok(running, 'something ran before the interruption');
  // Typing (a busy signal): the running piece drops on the next step; tier "active".
  const typing = run(d, 400050, 410000, () => ({ ...IDLE, typing: true, lastKeyAt: 400050 }));
  assert.ok(typing.every((f) => f.tier === 'active' && !f.actKind && !f.loungeKind && !f.event?.type?.match(/act|lounge|glance|ear/)));
  const after = run(d, 410050, 470000, () => ({ ...IDLE, lastKeyAt: 400050 }));
  const quiet = after[0].quietBufferMs;
  for (const f of after.filter((x) => x.t < 410050 + quiet)) {
    assert.equal(f.tier, 'buffer', `at ${f.t}`);
    assert.equal(f.event, null, `at ${f.t}`);
  }
  assert.equal(after.find((f) => f.t >= 410050 + quiet)?.tier, 'light');
  // A key press told directly (notifyInteraction) re-arms from its own time.
  d.notifyInteraction(470060);
  const next = run(d, 470100, 482000, () => ({ ...IDLE, lastKeyAt: 470060 }));
  assert.ok(next.every((f) => f.tier === 'buffer' && f.event === null));
});

test('a click between frames re-arms the quiet buffer from the click, not from the frame', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(5) });
  run(d, 0, 60000);
  const f = d.step(60050, { ...IDLE, lastMouseAt: 60020 });
  const s = d.getState();
  assert.equal(s.lastActiveAt, 60020);
  assert.equal(s.quietUntil, 60020 + s.quietBufferMs);
  assert.equal(f.tier, 'buffer');
  assert.equal(f.idleMs, 30);
  // The same click seen again changes nothing; one older than the last activity neither.
  d.step(60100, { ...IDLE, lastMouseAt: 60020 });
  d.step(60150, { ...IDLE, lastMouseAt: 50000, lastKeyAt: NaN });
  assert.deepEqual(d.getState().quietUntil, s.quietUntil);
});

test('keyboard hidden: the director stays in the buffer, starts nothing, drops what ran, never sleeps', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(6) });
  const shown = run(d, 0, 300000);
  assert.ok(shown.at(-1).actKind || shown.at(-1).loungeKind || events(shown, 'act', 'lounge').length > 0);
  const hidden = run(d, 300050, 900000, () => ({ ...IDLE, show: false, sleep: 0.9 }));
  for (const f of hidden) {
    assert.equal(f.tier, 'buffer');
    assert.ok(!f.actKind && !f.loungeKind && !f.sleepPose && !f.glance.active);
    assert.ok(f.event === null, `event ${JSON.stringify(f.event)}`);
  }
  assert.ok(hidden.some((f) => f.blinkClosed), 'it still blinks');
});

test('without the tangerine, balance never starts and a running one ends on the next step', () => {
  // A source of zeros always takes the first member it may: balance, as soon as an act is due.
  const d = createCapybaraPacingDirector({ now: 0, rng: () => 0 });
  const frames = run(d, 0, 43000);
  const act = events(frames, 'act')[0];
  assert.equal(act?.kind, 'balance');
  const f = d.step(43050, { ...IDLE, hasTangerine: false });
  assert.equal(f.actKind, null);
  assert.equal(d.getState().activeAct, null);
  const rest = run(createCapybaraPacingDirector({ now: 0, rng: seededRandom(8) }), 0, 2 * 3600 * 1000, () => ({ ...IDLE, hasTangerine: false }), 250);
  const kinds = events(rest, 'act').map((e) => e.kind);
  assert.ok(kinds.length > 10 && !kinds.includes('balance'), kinds.join());
});

test('sleep: the pose it lies in, else a pose unlike the last; not while grabbed, peeking or hidden', () => {
  // Find a moment when a sleep-capable lounge runs, then let the stage's sleep level rise.
  for (const seed of [1, 2, 3, 4, 5, 6, 7]) {
    const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(seed) });
    let t = 0, lying = null;
    for (; t < 3600000 && !lying; t += FRAME_MS) {
      const f = d.step(t, IDLE);
      if (f.loungeKind && CAPY_SLEEP_LOUNGES.includes(f.loungeKind) && f.loungeU > 0.1) lying = f.loungeKind;
    }
    if (!lying) continue;
    const f = d.step(t, { ...IDLE, sleep: 0.4 });
    assert.equal(f.tier, 'sleep');
    assert.deepEqual([f.event?.type, f.event?.kind, f.event?.tier, f.sleepPose, f.loungeKind, f.loungeU], ['sleep', lying, 'sleep', lying, lying, 0.5]);
    assert.equal(d.step(t + 50, { ...IDLE, sleep: 0.9 }).event, null, 'one sleep event per falling asleep');
    return;
  }
  assert.fail('no seed put the pet in a sleep pose');
});

test('each new sleep pose differs from the last; grabbed, peeking or hidden wakes; awake arms a buffer', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(12) });
  let t = 0;
  const poses = [];
  /** @param {object} ctx */
  const step = (ctx) => {
    t += FRAME_MS;
    const f = d.step(t, ctx);
    if (f.event?.type === 'sleep') poses.push(f.sleepPose);
    return f;
  };
  for (let round = 0; round < 12; round++) {
    for (let i = 0; i < 40; i++) step(IDLE);
    assert.equal(step({ ...IDLE, sleep: 0.8 }).tier, 'sleep');
    for (const blocked of [{ grabbed: true }, { peeking: true }, { show: false }]) {
      assert.notEqual(step({ ...IDLE, sleep: 0.8, ...blocked }).tier, 'sleep', JSON.stringify(blocked));
      assert.equal(step({ ...IDLE, sleep: 0.8 }).tier, 'sleep');
    }
    const awake = step({ ...IDLE, sleep: 0.1 });
    assert.equal(awake.tier, 'buffer');
    assert.equal(awake.sleepPose, null);
    assert.ok(awake.quietBufferRemainingMs >= 12000 - FRAME_MS);
  }
  assert.equal(poses.length, 48);
  for (let i = 1; i < poses.length; i++) assert.notEqual(poses[i], poses[i - 1], poses.join());
  assert.ok(poses.every((p) => CAPY_SLEEP_LOUNGES.includes(p)));
});

test('blinks run in every tier; a second blink follows only intervals of 3400 ms or more', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(21) });
  const starts = [];
  let was = false;
  for (let t = 0; t < 2400000; t += 15) {
    const ctx = t % 200000 < 20000 ? { ...IDLE, typing: true } : IDLE;
    const f = d.step(t, ctx);
    if (f.blinkClosed && !was) starts.push(t);
    was = f.blinkClosed;
  }
  let doubles = 0;
  for (let i = 0; i + 2 < starts.length; i++) {
    if (starts[i + 1] - starts[i] < 400) {
      doubles++;
      assert.ok(starts[i + 1] - starts[i] >= 190, 'the gap is 195-255 ms');
      assert.ok(starts[i + 2] - starts[i] >= 3400, `double blink before an interval of ${starts[i + 2] - starts[i]}`);
    } else assert.ok(starts[i + 1] - starts[i] >= 0.72 * 2400 - 10, `${starts[i + 1] - starts[i]} ms between blinks`);
  }
  assert.ok(doubles > 3, `${doubles} double blinks in 40 minutes`);
});

test('zen nod: cycles of at least 1000 ms, long and short alternating; 0 outside the sit', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(3) });
  assert.equal(d.stepZenNod(100, false), 0);
  const lengths = [];
  let start = 1000, prev = 0;
  for (let t = 1000; t < 200000; t += 10) {
    const u = d.stepZenNod(t, true);
    if (u < prev) { lengths.push(t - start); start = t; }
    prev = u;
  }
  assert.ok(lengths.length > 15);
  assert.ok(lengths.every((l) => l >= 5200 && l <= 9600 + 10), lengths.join());
  for (let i = 1; i < lengths.length; i++) assert.ok((lengths[i - 1] < 7400) !== (lengths[i] < 7400), lengths.join());
  const short = createCapybaraPacingDirector({ now: 0, rng: seededRandom(3), config: { zenNodMinMs: 200, zenNodMaxMs: 400 } });
  short.stepZenNod(0, true);
  assert.equal(short.stepZenNod(500, true), 0.5, 'progress over at least 1000 ms');
  // Through step: the frame's zen cycle runs while the context says the sit is held.
  const f = d.step(300000, { ...IDLE, zenSitActive: true });
  assert.ok(f.zenNodCycle >= 0 && f.zenNodCycle <= 1);
  assert.equal(d.step(300050, IDLE).zenNodCycle, 0);
});

test('glances: held 2.4-5.2 s within their ranges, never while the head follows the pointer', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(14) });
  const frames = run(d, 0, 1800000, () => IDLE, 100);
  const glances = frames.filter((f) => f.glance.active);
  assert.ok(glances.length > 100);
  for (const { glance: g } of glances) {
    const m = (Math.abs(g.gazeX) - 0.09) / 0.08;
    assert.ok(m >= 0.55 - 1e-9 && m <= 1 + 1e-9, `gaze ${g.gazeX}`);
    assert.ok(Math.sign(g.turn) === Math.sign(g.gazeX) && Math.sign(g.tilt) === -Math.sign(g.gazeX));
    assert.ok(g.gazeY >= -0.56 * 0.14 && g.gazeY <= 0.44 * 0.14);
  }
  for (const e of events(frames, 'glance')) assert.ok(e.durationMs >= 2400 && e.durationMs <= 5200);
  const following = run(createCapybaraPacingDirector({ now: 0, rng: seededRandom(14) }), 0, 600000, () => ({ ...IDLE, follow: true }));
  assert.ok(following.every((f) => !f.glance.active));
  assert.equal(events(following, 'glance').length, 0);
});

test('a lounge ends on its own; then a cool-down, and no small motion for 4.5 s', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(2) });
  const frames = run(d, 0, 1200000);
  const lounges = events(frames, 'lounge');
  assert.ok(lounges.length >= 3);
  for (const l of lounges) {
    const end = l.at + l.durationMs;
    const inside = frames.filter((f) => f.t >= l.at && f.t < end);
    assert.ok(inside.every((f) => f.loungeKind === l.kind && f.loungeU >= 0 && f.loungeU < 1));
    const mid = inside[Math.floor(inside.length / 2)];
    assert.ok(Math.abs(mid.loungeElapsedMs + mid.loungeRemainingMs - l.durationMs) < 1e-6);
    const endFrame = frames.find((f) => f.t >= end);
    if (!endFrame) continue;
    assert.equal(endFrame.loungeKind, null);
    assert.ok(!frames.some((f) => f.t >= end && f.t < end + 4500 && f.event), 'quiet after a lounge');
  }
});

test('two directors with the same seed, clock and contexts give identical frames', () => {
  const ctx = (t) => (t % 97000 < 3000 ? { ...IDLE, typing: true, lastKeyAt: t } : { ...IDLE, sleep: t > 900000 ? 0.5 : 0, lastKeyAt: -1 });
  const a = run(createCapybaraPacingDirector({ now: 5, rng: seededRandom(77) }), 5, 1100000, ctx);
  const b = run(createCapybaraPacingDirector({ now: 5, rng: seededRandom(77) }), 5, 1100000, ctx);
  assert.deepEqual(a, b);
  // A non-function source falls back to the platform's; a config key replaces the whole value.
  const d = createCapybaraPacingDirector({ rng: 'not a function', config: { mediumIdleStartMs: 20000 } });
  assert.ok(d.step(0, IDLE).quietBufferMs >= 12000);
  assert.equal(Object.isFrozen(CAPY_PACING_CONFIG), true);
});
