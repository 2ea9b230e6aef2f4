// The cat engine in node: three.js builds the scene and casts rays without a GPU; a recording
// renderer, a driven clock and a seeded random source stand in for the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCatLive } from '../../../web/engines/cat/engine.js';
import { PRESS_DELAY } from '../../../web/engines/cat/behaviour.js';
import { seededRandom } from '../../../web/engines/kit/family.js';

function fakeRenderer() {
  let ratio = 1;
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() { info.render.calls = 0; } };
  return {
    info, disposed: 0, lost: 0, ratios: [],
    render() { info.render.calls++; }, clear() {},
    setPixelRatio(r) { ratio = r; this.ratios.push(r); }, getPixelRatio: () => ratio, setSize() {},
    dispose() { this.disposed++; }, forceContextLoss() { this.lost++; },
  };
}

function makeCat({ env = { cores: 8, memoryGb: 8, devicePixelRatio: 3 } } = {}) {
  const clock = { now: 1000 };
  const renderer = fakeRenderer();
  const canvas = { clientWidth: 560, clientHeight: 520, width: 0, height: 0 };
  const pet = createCatLive(canvas, { renderer, clock: () => clock.now, random: seededRandom(5), env });
  const frame = (ms, extra = {}) => {
    for (let t = 0; t < ms; t += 16) {
      clock.now += 16;
      pet.frame({ now: clock.now, showKeyboard: true, sleep: 0, lastMouse: -1e9, ai: { waiting: false, celebrateAt: 0 }, noBlink: true, ...extra });
    }
  };
  return { pet, clock, renderer, frame };
}

test('the cat offers its members and none of the ones it lacks', () => {
  const { pet } = makeCat();
  assert.equal(pet.id, 'cat');
  assert.equal(pet.tier, 'high');
  for (const m of ['setQuality', 'resize', 'frame', 'press', 'release', 'isMousing', 'hitTest', 'headPoint', 'pawPoint',
    'isAnimating', 'setTheme', 'getTheme', 'stats', 'dispose']) assert.equal(typeof pet[m], 'function', m);
  for (const m of ['poke', 'moodState', 'hit', 'hitVersion']) assert.equal(pet[m], undefined, m);
  assert.equal(makeCat({ env: { cores: 2 } }).pet.tier, 'low');
});

test('press: 152 ms, never a strike however fast; "a" and "space" go to "R" while mousing', () => {
  const { pet, clock, frame } = makeCat();
  assert.equal(PRESS_DELAY, 152);
  for (let i = 0; i < 60; i++) {
    const r = pet.press(i % 2 ? 'j' : 'f');
    assert.equal(r.delay, 152);
    assert.equal(r.strike, undefined, 'the cat never refuses');
    pet.release(r.label);
    clock.now += 20;
  }
  assert.equal(pet.press('esc'), null, 'no esc key');
  assert.equal(pet.press('j').side, 'L');
  pet.release('j');
  frame(100, { lastMouse: clock.now });
  assert.equal(pet.isMousing({ now: clock.now, showKeyboard: true, sleep: 0, lastMouse: clock.now - 100 }), true);
  assert.equal(pet.isMousing({ now: clock.now, showKeyboard: true, sleep: 0, lastMouse: clock.now - 100, petting: true }), false);
  assert.equal(pet.isMousing({ now: clock.now, showKeyboard: true, sleep: 0.4, mouseDown: true }), false);
  for (const label of ['a', 'space', 'j']) {
    assert.equal(pet.press(label).side, 'R', label);
    pet.release(label);
  }
});

test('hitTest casts rays: head (by side), body, desk, nothing; no desk while the keyboard is hidden', () => {
  const { pet, frame } = makeCat();
  frame(300);
  const hp = pet.headPoint();
  assert.deepEqual(pet.hitTest(hp.x - 20, hp.y + 10), { part: 'head', side: -1 });
  assert.deepEqual(pet.hitTest(hp.x + 20, hp.y + 10), { part: 'head', side: 1 });
  assert.deepEqual(pet.hitTest(hp.x, 260), { part: 'body', side: 0 });
  const paw = pet.pawPoint('L');
  assert.deepEqual(pet.hitTest(paw.x, paw.y), { part: 'body', side: 0 }, 'the socks are body');
  assert.deepEqual(pet.hitTest(470, 470), { part: 'desk', side: 0 });
  assert.equal(pet.hitTest(6, 6), null);
  assert.equal(pet.pawPoint('X'), null);
  frame(800, { showKeyboard: false });
  assert.equal(pet.hitTest(470, 470), null);
});

test('headPoint is head-local (0, 0.513, 0): inside the head, just below its top', () => {
  const { pet, frame } = makeCat();
  frame(300);
  const hp = pet.headPoint();
  assert.equal(pet.hitTest(hp.x, hp.y)?.part, 'head');
  let y = hp.y;
  while (pet.hitTest(hp.x, y)?.part === 'head') y -= 0.5;
  // 0.513 of a 0.57 radius: the top lies a few pixels above.
  assert.ok(hp.y - y > 1 && hp.y - y < 12, `top of the head ${hp.y - y} px above`);
});

test('a typing paw reaches for the key; a key across the body stops at the reach limit', () => {
  const { pet, frame } = makeCat();
  frame(200);
  const before = pet.pawPoint('L');
  const r = pet.press('j');
  frame(150);
  const after = pet.pawPoint('L');
  assert.ok(Math.hypot(after.x - r.point.x, after.y - r.point.y) < Math.hypot(before.x - r.point.x, before.y - r.point.y) - 20,
    'the paw went to the key');
  pet.release('j');
  // Held up by the user the cat does not shift along the board: the backquote at its right end
  // lies farther than the paw reaches across from its shoulder.
  frame(300, { grabbed: true });
  const far = pet.press('`');
  assert.equal(far.side, 'R');
  frame(150, { grabbed: true });
  const p = pet.pawPoint('R');
  // The typing limit (1.05 across from the shoulder) bites well before the leg's own reach does.
  assert.ok(p.x < far.point.x - 55, `stopped short: paw at ${p.x}, key at ${far.point.x}`);
  const near = pet.press('5');
  frame(150, { grabbed: true });
  assert.ok(Math.abs(pet.pawPoint('R').x - near.point.x) < 8, 'a key within reach is met');
});

test('setQuality always applies; dispose is idempotent and stops drawing', () => {
  const { pet, renderer, frame } = makeCat();
  pet.setQuality('low');
  pet.setQuality('low');
  pet.setQuality('medium');
  assert.deepEqual(renderer.ratios.slice(-3), [1, 1, 2]);
  frame(50);
  assert.ok(renderer.info.render.calls > 0);
  pet.dispose();
  assert.doesNotThrow(() => pet.dispose());
  assert.equal(renderer.disposed, 1);
  assert.equal(renderer.lost, 0, 'the context stays for the next engine');
  const calls = renderer.info.render.calls;
  frame(50);
  assert.equal(renderer.info.render.calls, calls);
});
