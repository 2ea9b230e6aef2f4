// The doll engine's rules in node: three.js builds the scene and casts rays without a GPU; a
// recording renderer, a driven clock and a seeded random source stand in for the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDollLive } from '../../../web/engines/doll/engine.js';
import { PRESS_DELAY } from '../../../web/engines/doll/behaviour.js';
import { createIdleActs, createMouthMood, createStrikeMachine, seededRandom } from '../../../web/engines/kit/family.js';

function fakeRenderer() {
  let ratio = 1;
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() { info.render.calls = 0; } };
  return {
    info, autoClear: true, disposed: 0, lost: 0,
    render() { info.render.calls++; }, clear() {}, clearDepth() {},
    setPixelRatio(r) { ratio = r; }, getPixelRatio: () => ratio, setSize() {},
    dispose() { this.disposed++; }, forceContextLoss() { this.lost++; },
  };
}

function makeDoll({ env = { cores: 8, memoryGb: 8 } } = {}) {
  const clock = { now: 1000 };
  const renderer = fakeRenderer();
  const canvas = { clientWidth: 560, clientHeight: 520, width: 0, height: 0 };
  const pet = createDollLive(canvas, { renderer, clock: () => clock.now, random: seededRandom(3), env });
  const frame = (ms, extra = {}) => {
    for (let t = 0; t < ms; t += 16) {
      clock.now += 16;
      pet.frame({ now: clock.now, showKeyboard: true, sleep: 0, ai: { waiting: false, celebrateAt: 0 }, noBlink: true, ...extra });
    }
  };
  return { pet, clock, renderer, frame };
}

test('the interface has every member with its type', () => {
  const { pet } = makeDoll();
  assert.equal(pet.id, 'doll');
  assert.equal(pet.tier, 'high');
  for (const m of ['setQuality', 'resize', 'frame', 'press', 'release', 'isMousing', 'hitTest', 'poke', 'headPoint',
    'pawPoint', 'isAnimating', 'moodState', 'stats', 'setTheme', 'getTheme', 'dispose']) assert.equal(typeof pet[m], 'function', m);
  assert.equal(pet.hitVersion, 0);
  assert.deepEqual(pet.moodState(), { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  assert.equal(makeDoll({ env: { cores: 4 } }).pet.tier, 'low');
  assert.equal(makeDoll({ env: { search: '?perf=low', cores: 16 } }).pet.tier, 'low');
});

test('press answers with the paw, the delay and the key point; paws alternate on space', () => {
  const { pet } = makeDoll();
  const cases = [['j', 'L'], ['f', 'R'], ['shift', 'R'], ['space', 'R'], ['space', 'L'], ['space', 'R']];
  for (const [label, side] of cases) {
    const r = pet.press(label);
    assert.equal(r.side, side, label);
    assert.equal(r.delay, PRESS_DELAY);
    assert.equal(PRESS_DELAY, 217);
    assert.ok(r.point.x > 0 && r.point.x < 560 && r.point.y > 0 && r.point.y < 520, label);
    assert.equal(r.strike, undefined);
    pet.release(label);
  }
  assert.equal(pet.press(''), null);
  assert.equal(pet.press('esc'), null, 'no esc key on this board');
  assert.doesNotThrow(() => pet.release('no-such-key'));
  // Of the two shift keys the typist's left one lies on the screen's right.
  const left = pet.press('shift').point.x;
  assert.ok(left > 280, `shift at ${left}`);
});

test('fast typing builds annoyance into a strike that refuses keys and ends', () => {
  const { pet, clock, frame } = makeDoll();
  let refused = null;
  for (let i = 0; i < 40 && !refused; i++) {
    const r = pet.press('a');
    pet.release('a');
    if (r.strike) refused = r;
    clock.now += 60;
  }
  assert.ok(refused, 'a strike came');
  assert.equal(refused.delay, 0);
  frame(800);
  const m = pet.moodState();
  assert.ok(m.strike > 0.9 && m.grumpy > 0.9 && m.grumpy <= 1, JSON.stringify(m));
  assert.equal(m.dir, -1, 'the first strike faces the other way');
  pet.poke('head', 1, 1);
  frame(800);
  assert.ok(pet.moodState().strike < 0.1, 'a head poke ends it');
});

test('the strike machine: thresholds, the cap on its length and the calm after a head poke', () => {
  const s = createStrikeMachine();
  for (let i = 0; i < 5; i++) s.press(1000 + i * 10);
  assert.equal(s.m.annoy, 0, 'five presses never annoy');
  s.press(1050);
  assert.ok(Math.abs(s.m.annoy - 0.0259) < 1e-9, `sixth press gains 0.0259, got ${s.m.annoy}`);
  let t = 1100;
  while (!s.striking(t)) s.press((t += 10));
  const start = s.m.start;
  for (let i = 0; i < 200; i++) s.press((t += 10));
  assert.equal(s.m.until, start + 10500, 'never longer than 10.5 s');
  s.calm(t);
  const annoy = s.m.annoy;
  for (let i = 0; i < 50; i++) s.press((t += 10));
  assert.equal(s.m.annoy, annoy, 'no annoyance during the cooldown');
  s.update(t, 0.016, { petted: false, override: 'strike' });
  assert.ok(s.m.annoy >= 0.96 - 0.01);
  for (let i = 0; i < 200; i++) s.update(t, 0.05, { petted: false, override: 'strike' });
  assert.ok(s.m.grumpy <= 1, 'grumpy stays within 0..1');
});

test('mouth moods: return grins, eight quick keys pout, waking yawns', () => {
  const m = createMouthMood({ random: seededRandom(1), now: 0 });
  m.onKey('ret', 100);
  assert.equal(m.current(100), 'grin');
  const m2 = createMouthMood({ random: () => 0.99, now: 0 });
  for (let i = 0; i < 8; i++) m2.onKey('a', 100 + i * 50);
  assert.equal(m2.current(500), 'pout');
  m2.onKey('ret', 520);
  assert.equal(m2.current(520), 'grin', 'a pout gives way to a grin');
  const m3 = createMouthMood({ random: () => 0.5, now: 0 });
  m3.update(10, { asleep: true, drowsy: true, idleMs: 0, busy: true });
  m3.update(20, { asleep: false, drowsy: false, idleMs: 0, busy: true });
  assert.equal(m3.current(20), 'yawn');
});

test('idle acts alternate after the first pick and stop on a press', () => {
  const acts = [{ kind: 'ear_cuddle', length: 6200 }, { kind: 'hood_doze', length: 9400 }];
  const idle = createIdleActs({ random: () => 0, now: 0, acts });
  const seen = [];
  for (let t = 0; t < 120000; t += 100) {
    const { kind } = idle.update(t, true);
    if (kind && kind !== seen[seen.length - 1]) seen.push(kind);
  }
  assert.ok(seen.length >= 4);
  seen.forEach((k, i) => { if (i) assert.notEqual(k, seen[i - 1]); });
  idle.interrupt(200000);
  assert.equal(idle.update(200001, true).kind, null);
  assert.ok(idle.s.next >= 206200);
});

test('hitTest finds the head at its point and nothing in empty space; the region fits the stage', () => {
  const { pet, frame } = makeDoll();
  frame(200);
  const head = pet.headPoint();
  assert.equal(pet.hitTest(head.x, head.y + 40)?.part, 'head');
  assert.equal(pet.hitTest(8, 8), null);
  assert.equal(pet.pawPoint('X'), null);
  for (const [cx, cy, rx, ry] of pet.hit.ellipses) assert.ok(cx - rx >= 0 && cx + rx <= 560 && cy - ry >= 0 && cy + ry <= 520);
  for (const [x0, y0, x1, y1] of pet.hit.rects) assert.ok(x0 >= 0 && y0 >= 0 && x1 <= 560 && y1 <= 520 && x0 < x1 && y0 < y1);
  frame(100, { showKeyboard: false });
  frame(600, { showKeyboard: false });
  const desk = pet.hit.rects[3];
  assert.equal(pet.hitTest((desk[0] + desk[2]) / 2 * 1, (desk[1] + desk[3]) / 2), null, 'no desk while hidden');
});

test('setQuality and dispose', () => {
  const { pet, renderer, frame } = makeDoll();
  pet.setQuality('medium');
  assert.equal(pet.stats().tier, 'high');
  pet.setQuality('low');
  assert.equal(pet.stats().tier, 'low');
  assert.equal(pet.tier, 'high', 'the creation tier stays');
  pet.dispose();
  assert.doesNotThrow(() => pet.dispose());
  assert.equal(renderer.disposed, 1);
  const calls = renderer.info.render.calls;
  frame(50);
  assert.equal(renderer.info.render.calls, calls, 'nothing drawn after dispose');
});
