// The didi's idle life on a driven clock: which episode comes when, and the posture machine's
// promises (arrives without overshooting, never turns while lying or stretching, lunges the right
// way, licks only with the paw up).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createEpisodeState, EPISODES, holdOff, pickEpisode, quietInputs, startEpisode, STAND_AFTER, stepEpisodes,
} from '../../../web/engines/didi/episodes.js';
import { seededRandom } from '../../../web/engines/kit/family.js';

const DT = 16;
/** Runs the machine from `from` for `ms`, calling `look` with each frame. */
function run(st, from, ms, inp, random, look = () => {}) {
  let now = from;
  for (; now < from + ms; now += DT) look(stepEpisodes(st, now, inp, DT / 1000, random), now);
  return now;
}

test('an episode is never picked again within three picks and never shares a tag with the last', () => {
  for (const seed of [1, 2, 3, 4, 5, 6, 7, 8]) {
    const random = seededRandom(seed);
    const mem = { last: null, history: [], lastTags: [] };
    const picks = Array.from({ length: 60 }, () => pickEpisode(mem, random));
    for (let i = 1; i < picks.length; i++) {
      assert.notEqual(picks[i].id, picks[i - 1].id, `seed ${seed} pick ${i}`);
      if (i >= 2) assert.notEqual(picks[i].id, picks[i - 2].id, `seed ${seed} pick ${i}`);
      assert.ok(!picks[i].tags.some((t) => picks[i - 1].tags.includes(t)), `${picks[i - 1].id} then ${picks[i].id}`);
    }
    assert.ok(mem.history.length <= 4);
  }
  // Tag exclusion by name: after walk_look neither walk_nap (walk) nor lookout (lookout) may come.
  const mem = { last: 'walk_look', history: ['walk_look'], lastTags: ['walk', 'lookout'] };
  for (let r = 0; r < 1; r += 0.05) {
    const m = structuredClone(mem);
    assert.ok(!['walk_look', 'walk_nap', 'lookout'].includes(pickEpisode(m, () => r).id), `r ${r}`);
  }
});

test('the weighted draw walks the candidates in table order', () => {
  const mem = () => ({ last: null, history: [], lastTags: [] });
  const total = EPISODES.reduce((a, e) => a + e.weight, 0);
  const cases = [[0, 'lookout'], [2 / total, 'lookout'], [2.01 / total, 'walk_look'], [5.01 / total, 'walk_nap'], [0.9999, 'lick']];
  for (const [r, id] of cases) assert.equal(pickEpisode(mem(), () => r).id, id, `r ${r}`);
});

test('no episode within 12 s of creation or of input, none after 58 s of idleness', () => {
  const random = seededRandom(9);
  const st = createEpisodeState(0);
  const inp = quietInputs();
  let firstAt = null;
  run(st, 16, 30000, inp, random, (f, now) => { if (f.episode && firstAt === null) firstAt = now; });
  assert.ok(firstAt !== null && firstAt > STAND_AFTER, `first episode at ${firstAt}`);

  // A key at 40 s drops the episode and keeps the next one away for 12 s after it.
  inp.lastKeyAt = 40000;
  let during = [];
  run(st, 40000, STAND_AFTER, inp, random, (f, now) => { if (f.episode && f.episode !== 'home') during.push(now); });
  assert.deepEqual(during, []);

  // Mouse work elsewhere counts as input; moving over the pet's own canvas does not.
  const st2 = createEpisodeState(0);
  const inp2 = quietInputs();
  let now = run(st2, 16, 20000, inp2, random);
  while (!stepEpisodes(st2, now, inp2, 0.016, random).episode) now += DT;
  inp2.lastMouse = now;
  inp2.pointerInside = true;
  assert.ok(stepEpisodes(st2, now + DT, inp2, 0.016, random).episode, 'petting over the canvas keeps the episode');
  inp2.lastMouse = now + 2 * DT;
  inp2.pointerInside = false;
  assert.equal(stepEpisodes(st2, now + 2 * DT, inp2, 0.016, random).episode, null, 'work mouse drops it');

  // Long idle: a didi away from its seat still walks home, but nothing new starts.
  const st3 = createEpisodeState(0);
  st3.x = 0.5;
  st3.k.x = 1;
  st3.nextAt = 70000;
  const seen = new Set();
  run(st3, 70000, 30000, quietInputs(), random, (f) => { if (f.episode) seen.add(f.episode); });
  assert.deepEqual([...seen], ['home']);
  assert.ok(Math.abs(st3.x) < 0.016, `home at ${st3.x}`);
});

test('a walk arrives within 0.016 of its target, slowing down, never past it', () => {
  const random = seededRandom(2);
  const st = createEpisodeState(0);
  st.k.x = 1;
  startEpisode(st, { id: 'probe', weight: 1, tags: [], steps: [{ kind: 'walk', to: 0.68 }] }, 20000, random);
  let maxX = 0, topSpeed = 0, arrivedAt = null, arrivedX = null;
  const speedNear = [];
  run(st, 20000, 15000, quietInputs(), random, (f, now) => {
    if (arrivedAt !== null) return;
    maxX = Math.max(maxX, f.x);
    topSpeed = Math.max(topSpeed, f.speed);
    if (0.68 - f.x < 0.26 && f.speed > 0) speedNear.push(f.speed);
    if (!f.episode) { arrivedAt = now; arrivedX = f.x; }
  });
  assert.ok(maxX <= 0.68 + 1e-9, `overshot to ${maxX}`);
  assert.ok(Math.abs(arrivedX - 0.68) < 0.016, `stopped at ${arrivedX}`);
  assert.ok(arrivedAt !== null && arrivedAt < 35000, 'the walk ended on arrival');
  assert.ok(topSpeed > 0.5 && topSpeed <= 0.66 + 1e-6, `top speed ${topSpeed}`);
  assert.ok(Math.max(...speedNear.slice(-20)) < topSpeed * 0.5, 'slows down over the last stretch');
});

test('no turning while lying or stretching: it stands, turns, then walks', () => {
  const random = seededRandom(4);
  const inp = quietInputs();
  // Lying with the yaw pulled far away: the yaw holds until the didi is up again.
  const st = createEpisodeState(0);
  Object.assign(st, { x: 0 });
  st.k.x = 1; st.lie.x = 1; st.yaw = -0.52;
  startEpisode(st, { id: 'probe', weight: 1, tags: [], steps: [{ kind: 'walk', to: 0.6 }] }, 20000, random);
  run(st, 20000, 4000, inp, random, (f) => {
    if (f.lie > 0.24) assert.equal(f.yaw, -0.52, `turned while lying (lie ${f.lie})`);
    if (f.x > 0.001) assert.ok(f.lie < 0.24 && f.k > 0.9, `walked at lie ${f.lie}, k ${f.k}`);
  });
  assert.ok(st.x > 0.05, 'it got going once up');
  // Same for a stretch in progress.
  const st2 = createEpisodeState(0);
  st2.k.x = 1; st2.stretch.x = 1; st2.yaw = 0.5;
  startEpisode(st2, { id: 'probe', weight: 1, tags: [], steps: [{ kind: 'stand', ms: [3000, 3000] }] }, 20000, random);
  run(st2, 20000, 2000, inp, random, (f) => { if (f.stretch > 0.24) assert.equal(f.yaw, 0.5); });
});

test('the chase lunges away from the side it started facing', () => {
  const cases = [[0.6, -1], [-0.6, 1]];
  for (const [startYaw, dir] of cases) {
    const random = seededRandom(5);
    const st = createEpisodeState(0);
    st.k.x = 1; st.yaw = startYaw;
    st.x = startYaw > 0 ? -0.5 : 0;
    startEpisode(st, { id: 'probe', weight: 1, tags: [], steps: [{ kind: 'chase', ms: [3100, 3100] }] }, 20000, random);
    let extreme = 0;
    run(st, 20000, 3000, quietInputs(), random, (f) => {
      if (f.chasing) {
        assert.equal(f.chaseDir, dir);
        if (Math.abs(f.yaw - startYaw) > Math.abs(extreme)) extreme = f.yaw - startYaw;
      }
    });
    assert.ok(Math.sign(extreme) === dir && Math.abs(extreme) > 1, `start ${startYaw}: swung ${extreme}`);
  }
});

test('the lick: it sits facing front and licks only with the paw up, then again every 1050 ms', () => {
  const random = seededRandom(6);
  const st = createEpisodeState(0);
  st.k.x = 1; st.yaw = -0.6;
  startEpisode(st, EPISODES.find((e) => e.id === 'lick'), 20000, random);
  const cues = [];
  run(st, 20000, 9000, quietInputs(), random, (f, now) => {
    if (f.cue) {
      cues.push(now);
      assert.equal(f.cue, 'pawlick');
      assert.ok(f.lick > 0.65 && f.k < 0.12 && Math.abs(f.yaw) < 0.12, `cue at lick ${f.lick}, k ${f.k}, yaw ${f.yaw}`);
    }
  });
  assert.ok(cues.length >= 2, `cues ${cues}`);
  for (let i = 1; i < cues.length; i++) assert.ok(cues[i] - cues[i - 1] >= 1050);
  assert.equal(st.episode, null, 'the episode ended');
});

test('holding off drops the running episode and keeps the next one away', () => {
  const random = seededRandom(1);
  const st = createEpisodeState(0);
  startEpisode(st, EPISODES[0], 20000, random);
  holdOff(st, 28000);
  assert.equal(st.episode, null);
  assert.equal(st.nextAt, 28000);
});
