// The didi engine's rules in node: three.js builds the scene and casts rays without a GPU; a
// recording renderer, a driven clock and a seeded random source stand in for the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDidiLive } from '../../../web/engines/didi/engine.js';
import { PRESS_DELAY } from '../../../web/engines/didi/behaviour.js';
import { createDidiStrike, DIDI_MOUTH_ACTS, pickDidiIdleAct, pokeMouth } from '../../../web/engines/didi/moods.js';
import { seededRandom } from '../../../web/engines/kit/family.js';

function fakeRenderer() {
  let ratio = 1;
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() { info.render.calls = 0; } };
  return {
    info, autoClear: true, render() { info.render.calls++; }, clear() {}, clearDepth() {},
    setPixelRatio(r) { ratio = r; }, getPixelRatio: () => ratio, setSize() {}, dispose() {}, forceContextLoss() {},
  };
}

function makeDidi({ env = { cores: 8, memoryGb: 8, devicePixelRatio: 2 }, seed = 3 } = {}) {
  const clock = { now: 1000 };
  let pose = null;
  const pet = createDidiLive({ clientWidth: 560, clientHeight: 520 },
    { renderer: fakeRenderer(), clock: () => clock.now, random: seededRandom(seed), env, observe: (p) => { pose = p; } });
  const frame = (ms, extra = {}) => {
    for (let t = 0; t < ms; t += 16) {
      clock.now += 16;
      pet.frame({ now: clock.now, showKeyboard: true, sleep: 0, ai: { waiting: false, celebrateAt: 0 }, noBlink: true, ...extra });
    }
  };
  return { pet, clock, frame, pose: () => pose };
}

test('press answers after 152 ms with the family paw, except that mousing sends the left paw\'s keys right', () => {
  const { pet, frame } = makeDidi();
  assert.equal(PRESS_DELAY, 152);
  const cases = [['j', 'L'], ['f', 'R'], ['space', 'R'], ['space', 'L'], ['q', 'R'], ['p', 'L']];
  for (const [label, side] of cases) {
    const r = pet.press(label);
    assert.equal(r.side, side, label);
    assert.equal(r.delay, 152);
    assert.equal(r.strike, undefined);
    pet.release(label);
  }
  frame(100, { lastMouse: 1e12 });
  for (const [label, side] of [['q', 'R'], ['p', 'R'], ['space', 'R'], ['space', 'R']]) {
    assert.equal(pet.press(label).side, side, `${label} while mousing`);
    pet.release(label);
  }
  assert.equal(pet.press(''), null);
  assert.equal(pet.press('esc'), null);
});

test('annoyance builds like the doll\'s, but calms, cools down and sulks the didi\'s way', () => {
  const s = createDidiStrike();
  // Six presses in 1600 ms add 0.022 + 0.026 x 0.15.
  for (let i = 0; i < 6; i++) s.press(1000 + i * 100);
  assert.ok(Math.abs(s.m.annoy - (0.022 + 0.026 * 0.15)) < 1e-9, `${s.m.annoy}`);
  // A long fast burst strikes; when the strike runs out annoy is 0.25 and nothing strikes for 20 s.
  let t = 2000, started = null;
  for (; t < 30000 && started === null; t += 60) if (s.press(t).started) started = t;
  assert.ok(started !== null, 'a strike came');
  const tick = (from, to, o = {}) => { for (let n = from; n < to; n += 16) s.update(n, 0.016, { petted: false, petAmount: 0, awake: true, grabbed: false, override: null, ...o }); return to; };
  const end = s.m.until;
  tick(t, end);
  s.update(end, 0.016, { petted: false, petAmount: 0, awake: true, grabbed: false, override: null });
  t = end;
  assert.equal(s.m.annoy, 0.25);
  assert.equal(s.m.cooldownUntil, end + 20000);
  for (let n = t; n < t + 19000; n += 60) assert.equal(s.press(n).started, false, `no strike ${n - t} ms after`);

  // Petting during a strike ends it at once and blocks a new one for 18 s.
  const p = createDidiStrike();
  let n = 0;
  while (!p.press(n).started) n += 60;
  p.update(n + 16, 0.016, { petted: true, petAmount: 1, awake: true, grabbed: false, override: null });
  assert.ok(p.m.until < n, 'the strike ended');
  assert.ok(p.m.cooldownUntil >= n + 16 + 18000);

  // The overrides: "grumpy" settles at 0.68 (the doll's is 0.8), "strike" at 1.
  const cases = [['grumpy', 0.68], ['strike', 1]];
  for (const [override, want] of cases) {
    const m = createDidiStrike();
    for (let k = 0; k < 400; k++) m.update(k * 16, 0.016, { petted: false, petAmount: 0, awake: true, grabbed: false, override });
    assert.ok(Math.abs(m.m.grumpy - want) < 0.005, `${override}: ${m.m.grumpy}`);
  }

  // A head poke calms: the strike ends, 0.55 comes off, and the cooldown never shortens.
  const c = createDidiStrike();
  c.m.annoy = 0.9;
  c.m.cooldownUntil = 50000;
  c.calm(1000);
  assert.ok(Math.abs(c.m.annoy - 0.35) < 1e-9);
  assert.equal(c.m.cooldownUntil, 50000);
});

test('the engine strikes on a fast burst, refuses keys with delay 0, and petting ends it', () => {
  const { pet, clock, frame } = makeDidi();
  let refused = null;
  for (let i = 0; i < 80 && !refused; i++) {
    const r = pet.press('a');
    pet.release('a');
    if (r.strike) refused = r;
    clock.now += 60;
    if (i % 2) frame(16);
  }
  assert.ok(refused, 'a strike came');
  assert.equal(refused.delay, 0);
  frame(600);
  assert.ok(pet.moodState().strike > 0.9, JSON.stringify(pet.moodState()));
  frame(200, { petting: true });
  frame(1200);
  assert.ok(pet.moodState().strike < 0.1, JSON.stringify(pet.moodState()));
});

test('each poke says its line with the mouth', () => {
  const cases = [['ear', 1, 'smile'], ['ear', 2, 'pout'], ['tail', 1, 'chatter'], ['tail', 3, 'grin'], ['paw', 1, 'grin'],
    ['desk', 1, 'hum'], ['mouse', 1, 'smile'], ['head', 1, 'smile'], ['head', 2, 'grin'], ['body', 1, 'grin'], ['nose', 1, 'grin']];
  for (const [part, combo, act] of cases) assert.equal(pokeMouth(part, combo), act, `${part} x${combo}`);
  assert.equal(DIDI_MOUTH_ACTS.pawlick.length, 920);
  assert.equal(pickDidiIdleAct(() => 0.5, { drowsy: true, idleMs: 0 }), 'yawn');
  assert.equal(pickDidiIdleAct(() => 0.7, { drowsy: false, idleMs: 26000 }), 'pout');
  assert.equal(pickDidiIdleAct(() => 0.49, { drowsy: false, idleMs: 0 }), 'smile');
  assert.equal(pickDidiIdleAct(() => 0.99, { drowsy: false, idleMs: 0 }), 'lick');
});

test('a poke drops the episode and holds the next off for 8 s; a body poke jumps, never twice within 720 ms', () => {
  const { pet, frame, pose } = makeDidi({ seed: 1 });
  let guard = 0;
  while (!pose()?.episode) { frame(16); if (++guard > 5000) assert.fail('no episode came'); }
  pet.poke('body', 0, 1);
  frame(200);
  assert.ok(pose().jumpH > 0, 'in the air');
  pet.poke('body', 0, 1);
  frame(600);
  assert.equal(pose().jumpH, 0, 'one jump only');
  for (let t = 0; t < 7000; t += 16) {
    frame(16);
    assert.ok(pose().episode === null || pose().episode === 'home', `episode ${pose().episode} ${t} ms after the poke`);
  }
});

test('the hit region follows the didi as it gets up and walks, then holds still', () => {
  const { pet, frame, pose } = makeDidi({ seed: 1 });
  const hit0 = JSON.stringify(pet.hit);
  frame(12000);
  assert.equal(pet.hitVersion, 0, 'a seated, still didi keeps its region');
  let versions = 0, last = 0, lastChange = 0, t = 0;
  for (; t < 45000; t += 16) {
    frame(16);
    if (pet.hitVersion !== last) {
      assert.ok(t - lastChange >= 250 - 16 || last === 0, `recomputed ${t - lastChange} ms after the last`);
      versions++; last = pet.hitVersion; lastChange = t;
    }
  }
  assert.ok(versions > 3, `${versions} recomputations`);
  assert.notEqual(JSON.stringify(pet.hit), hit0);
  // Once seated and still again, the version stops moving.
  frame(30000, { lastMouse: 1e12, pointer: null });
  const settled = pet.hitVersion;
  frame(3000, { lastMouse: 1e12 });
  assert.equal(pet.hitVersion, settled);
  void pose;
});

test('a press while away lights the key without moving a paw and sends the didi home', () => {
  const { pet, clock, frame, pose } = makeDidi({ seed: 1 });
  let guard = 0;
  while (pose()?.speed < 0.3 || !pose()) { frame(16); if (++guard > 5000) assert.fail('never walked'); }
  const before = pet.pawPoint('L');
  const r = pet.press('j');
  assert.equal(r.delay, 152);
  frame(64);
  const after = pet.pawPoint('L');
  assert.ok(Math.hypot(after.x - before.x, after.y - before.y) < 40, 'the paw did not go for the key');
  frame(6000);
  assert.ok(Math.abs(pose().x) < 0.05 && pose().k < 0.35, `home and seated (${pose().x}, ${pose().k})`);
  void clock;
});

test('setQuality low caps the ratio at 1.0, high at 2; stats and dispose', () => {
  const { pet, frame } = makeDidi({ env: { cores: 2, devicePixelRatio: 2 } });
  assert.equal(pet.tier, 'low');
  assert.equal(pet.stats().dpr, 1, 'the low tier from the start draws at the low cap too');
  pet.setQuality('low');
  assert.equal(pet.stats().dpr, 1);
  pet.setQuality('medium');
  assert.equal(pet.stats().dpr, 2);
  frame(32);
  assert.ok(pet.stats().calls >= 1);
  assert.equal(pet.pawPoint('X'), null);
  pet.dispose();
  assert.doesNotThrow(() => { pet.dispose(); frame(32); });
});
