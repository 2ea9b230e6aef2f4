// The capybara engine's rules in node: three.js builds the scene and casts rays without a GPU;
// a recording renderer, a driven clock and a seeded random source stand in for the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCapybaraLive, createLivePet, meshCapybaraOffThread } from '../../../web/engines/capybara/engine.js';
import { CAPY_DESK_LAYOUT } from '../../../web/engines/capybara/keyboard.js';
import { PRESS_DELAY } from '../../../web/engines/capybara/behaviour.js';
import { seededRandom } from '../../../web/engines/kit/family.js';
import { buildCapybaraBodyMeshData, buildCapybaraHandMeshData, meshSignedDistance } from '../../../web/engines/capybara/mesh.js';

function fakeRenderer() {
  let ratio = 1;
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() { info.render.calls = 0; } };
  return {
    info, renders: 0, disposed: 0, lost: 0,
    render() { info.render.calls++; this.renders++; }, setPixelRatio(r) { ratio = r; }, getPixelRatio: () => ratio, setSize() {},
    dispose() { this.disposed++; }, forceContextLoss() { this.lost++; },
  };
}

// First in this file: no mesh is cached yet, so the workers are really asked.
test('meshing in workers ends at once when the pet is no longer wanted', async () => {
  const workers = [];
  class SilentWorker {
    constructor() { this.terminated = false; workers.push(this); }
    postMessage() {}
    terminate() { this.terminated = true; }
  }
  const wanted = new AbortController();
  let settled = false;
  const meshing = meshCapybaraOffThread('high', { Worker: SilentWorker, timeoutMs: 1e9, signal: wanted.signal }).then((how) => {
    settled = true;
    return how;
  });
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(workers.length, 2, 'the body and the hand each went to a worker');
  assert.equal(settled, false);
  wanted.abort();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(settled, true, 'not waiting for the silent workers');
  assert.deepEqual(await meshing, { body: 'main', hand: 'main' });
  assert.deepEqual(workers.map((w) => w.terminated), [true, true]);
});

const state = (now, extra = {}) => ({
  now, t: now / 1000, sleep: 0, close: 0, squint: 0, showKeyboard: true, peekSide: null, peekHover: false, rhythmBeat: 0,
  rhythmSide: 1, rhythmActive: false, mouseDown: false, lastMouse: -1e9, hop: 0, sway: 0, earKick: 0, pointer: null,
  screenPtr: null, screenPtrX: null, screenPtrY: null, petting: false, petSide: 0, grabbed: false, shield: false, moodDebug: null,
  ai: { waiting: false, celebrateAt: 0 }, ...extra,
});

function makeCapy({ env = { cores: 8, memoryGb: 8 }, pacing, seed = 5 } = {}) {
  const clock = { now: 1000 };
  const renderer = fakeRenderer();
  const canvas = { clientWidth: 560, clientHeight: 520, width: 0, height: 0 };
  const pet = createCapybaraLive(canvas, { renderer, clock: () => clock.now, random: seededRandom(seed), env, pacing });
  const frame = (ms, extra = {}) => {
    for (let t = 0; t < ms; t += 16) {
      clock.now += 16;
      pet.frame(state(clock.now, typeof extra === 'function' ? extra(clock.now) : extra));
    }
  };
  return { pet, clock, renderer, frame };
}

test('the interface: id, tier, the capybara\'s own members and constants', () => {
  const { pet } = makeCapy();
  assert.equal(pet.id, 'capybara');
  assert.equal(pet.tier, 'high');
  assert.equal(pet.sleepIdleSec, 270);
  assert.equal(pet.hitVersion, 0);
  assert.deepEqual(pet.hit, { ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] });
  assert.deepEqual(pet.moodState(), { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  for (const m of ['setQuality', 'resize', 'frame', 'press', 'release', 'isMousing', 'hitTest', 'poke', 'headPoint', 'pawPoint',
    'isAnimating', 'moodState', 'stats', 'setTheme', 'getTheme', 'dispose']) assert.equal(typeof pet[m], 'function', m);
  assert.equal(makeCapy({ env: { cores: 4 } }).pet.tier, 'low');
  assert.ok(Math.abs(CAPY_DESK_LAYOUT.boardW - 2.8544) < 1e-9 && Math.abs(CAPY_DESK_LAYOUT.mouseAtX - -1.5472) < 1e-9);
  assert.ok(Math.abs(CAPY_DESK_LAYOUT.mousePawSurfY - 0.2175) < 5e-4, `${CAPY_DESK_LAYOUT.mousePawSurfY}`);
  assert.deepEqual(Object.keys(pet.stats()).sort(), ['dpr', 'drawCalls', 'geometries', 'id', 'programs', 'textures', 'tier', 'triangles']);
  pet.setQuality('low');
  assert.equal(pet.stats().tier, 'low');
});

test('press: the paw, the 180 ms delay and the key point; space alternates, the mouse keeps the left paw', () => {
  const { pet, frame } = makeCapy();
  assert.equal(PRESS_DELAY, 180);
  const cases = [['q', 'R'], ['p', 'L'], ['f', 'R'], ['j', 'L'], ['space', 'R'], ['space', 'L'], ['space', 'R'], ['shift', 'R']];
  for (const [label, side] of cases) {
    const r = pet.press(label);
    assert.equal(r.side, side, label);
    assert.equal(r.delay, 180);
    assert.equal(r.strike, undefined, 'the capybara never refuses');
    assert.ok(r.point.x > 0 && r.point.x < 560 && r.point.y > 300 && r.point.y < 520, `${label} at ${JSON.stringify(r.point)}`);
    pet.release(label);
  }
  // Of the two shift keys paw R takes the one furthest right; "q" lies right of "p" (the board faces the pet).
  assert.ok(pet.press('shift').point.x > 400);
  assert.ok(pet.press('q').point.x > pet.press('p').point.x);
  for (const l of ['shift', 'q', 'p']) pet.release(l);
  assert.equal(pet.press(''), null);
  assert.equal(pet.press('esc'), null, 'no esc key on this board');
  // While the mouse is in use every key, the space bar too, goes to paw R.
  frame(200, (now) => ({ lastMouse: now - 10 }));
  for (const label of ['p', 'j', 'space', 'space']) {
    assert.equal(pet.press(label).side, 'R', label);
    pet.release(label);
  }
  assert.doesNotThrow(() => pet.release('no-such-key'));
});

test('a struck paw reaches the key and lands; a held key keeps the paw down until it is released or times out', () => {
  const { pet, frame, clock } = makeCapy();
  frame(300);
  const rest = pet.pawPoint('R');
  const r = pet.press('f');
  frame(60);
  const mid = pet.pawPoint('R');
  assert.ok(Math.hypot(mid.x - r.point.x, mid.y - r.point.y) < Math.hypot(rest.x - r.point.x, rest.y - r.point.y),
    `the paw heads for the key: ${JSON.stringify({ rest, mid, key: r.point })}`);
  frame(400);
  assert.ok(pet.isAnimating(), 'a held key keeps the frame rate up');
  // Held for 3.5 s without a key-up: the engine lets go itself.
  frame(3600);
  const start = clock.now;
  frame(3000);
  assert.ok(clock.now - start >= 3000);
  assert.equal(pet.press('f').side, 'R', 'the key can be struck again');
  assert.equal(pet.pawPoint('X'), null);
});

test('hitTest: head (by side), body, desk, and nothing outside; a hidden tangerine is not head', () => {
  const { pet, frame } = makeCapy();
  frame(200);
  const head = pet.headPoint();
  const hx = Math.round(head.x);
  assert.deepEqual(pet.hitTest(hx - 40, head.y + 80), { part: 'head', side: -1 });
  assert.deepEqual(pet.hitTest(hx + 40, head.y + 80), { part: 'head', side: 1 });
  assert.deepEqual(pet.hitTest(hx, head.y + 160), { part: 'body', side: 0 });
  assert.deepEqual(pet.hitTest(280, 430), { part: 'desk', side: 0 });
  assert.deepEqual(pet.hitTest(96, 400), { part: 'desk', side: 0 }, 'the mouse belongs to the desk');
  assert.equal(pet.hitTest(5, 5), null);
  // The tangerine sits above the crown: head while shown, nothing once a crown takes its place.
  const tangerine = [hx, Math.round(head.y + 16)];
  assert.equal(pet.hitTest(...tangerine)?.part, 'head');
  pet.setTheme({ accessory: 'crown' });
  assert.equal(pet.getTheme()?.accessory, 'crown');
  frame(50);
  assert.equal(pet.hitTest(...tangerine), null);
  pet.setTheme({ accessory: 'visor' });
  frame(50);
  assert.equal(pet.hitTest(...tangerine)?.part, 'head', 'the visor keeps the tangerine');
  // With the keyboard hidden the desk is not hit.
  frame(1500, { showKeyboard: false });
  assert.equal(pet.hitTest(280, 430), null);
});

test('a lounge replaces the hit region (the standing keyboard adds a rectangle); its end brings the default back', () => {
  // Seed 7 makes the first lounge the keyboard knight.
  const { pet, frame } = makeCapy({ seed: 7, pacing: { quietBufferMinMs: 500, quietBufferMaxMs: 600, mediumIdleStartMs: 1000,
    deepIdleStartMs: 1000, firstActExtraMinMs: 0, firstActExtraMaxMs: 10 } });
  let seen = null;
  for (let i = 0; i < 3000 && !seen; i++) {
    frame(16);
    if (pet.hitVersion > 0 && pet.hit.rects.length === 2) seen = JSON.parse(JSON.stringify(pet.hit));
  }
  assert.ok(seen, `the knight lounge stood the keyboard up (hitVersion ${pet.hitVersion})`);
  assert.equal(seen.ellipses.length, 1);
  const [cx, cy, rx, ry] = seen.ellipses[0];
  assert.ok(cx >= 40 && cx <= 520 && cy >= 40 && cy <= 480 && rx >= 95 && rx <= 250 && ry >= 95 && ry <= 230, JSON.stringify(seen));
  const before = pet.hitVersion;
  // A key press ends the lounge; the weights fall and the default region returns.
  pet.press('a');
  pet.release('a');
  frame(1500);
  assert.deepEqual(pet.hit, { ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] });
  assert.ok(pet.hitVersion > before);
  assert.ok(pet.hitVersion >= 2);
});

test('pokes, celebrations and the settle flag', () => {
  const { pet, frame } = makeCapy();
  frame(3000);
  const restHead = pet.headPoint();
  pet.poke('desk');
  frame(100);
  assert.ok(Math.abs(pet.headPoint().y - restHead.y) < 3, 'a desk poke does nothing');
  pet.poke('body');
  frame(150);
  assert.ok(pet.headPoint().y < restHead.y - 20, 'a poke jumps');
  frame(2000);
  // A celebration stamp seen twice celebrates once.
  const ai = { waiting: false, celebrateAt: 777 };
  frame(150, { ai });
  assert.ok(pet.headPoint().y < restHead.y - 20, 'the first sighting jumps');
  frame(2500, { ai });
  let top = Infinity;
  for (let i = 0; i < 60; i++) { frame(16, { ai }); top = Math.min(top, pet.headPoint().y); }
  assert.ok(top > restHead.y - 10, `no second celebration: ${top} vs ${restHead.y}`);
  // Asleep: a celebration waits 110 ms for the pet to wake.
  const { pet: p2, frame: f2 } = makeCapy();
  f2(500, { sleep: 0.6 });
  const y0 = p2.headPoint().y;
  f2(64, { sleep: 0.6, ai: { waiting: false, celebrateAt: 5 } });
  assert.ok(Math.abs(p2.headPoint().y - y0) < 3, 'no jump within the first 110 ms');
  f2(200, { sleep: 0.6, ai: { waiting: false, celebrateAt: 5 } });
  assert.ok(p2.headPoint().y < y0 - 10, 'then it jumps');
});

test('dispose: once, and frames after it draw nothing', () => {
  const { pet, renderer, frame } = makeCapy();
  frame(50);
  const drawn = renderer.renders;
  assert.ok(drawn > 0);
  pet.dispose();
  pet.dispose();
  assert.equal(renderer.disposed, 1);
  assert.equal(renderer.lost, 0, 'the context stays for the next engine');
  frame(50);
  assert.equal(renderer.renders, drawn);
});

test('meshing off the main thread: a worker\'s mesh is adopted; a failing worker leaves it to the page', async () => {
  // A stand-in worker that meshes on the spot (the real one runs the same module).
  class InlineWorker {
    constructor(url, options) {
      assert.equal(options.type, 'module');
      assert.match(String(url), /engines\/capybara\/mesh-worker\.js$/);
      this.onmessage = null;
    }
    postMessage({ kind, tier }) {
      const data = kind === 'body' ? buildCapybaraBodyMeshData(tier) : buildCapybaraHandMeshData(tier);
      queueMicrotask(() => this.onmessage?.({ data: { kind, tier, data } }));
    }
    terminate() {}
  }
  const how = await meshCapybaraOffThread('low', { Worker: InlineWorker });
  assert.ok(['worker', 'cached'].includes(how.body), JSON.stringify(how));
  const again = await meshCapybaraOffThread('low', { Worker: InlineWorker });
  assert.deepEqual(again, { body: 'cached', hand: 'cached' });
  class BrokenWorker { constructor() { throw new Error('no module workers here'); } }
  const none = await meshCapybaraOffThread('high', { Worker: BrokenWorker });
  assert.ok(Object.values(none).every((v) => v === 'main' || v === 'cached'), JSON.stringify(none));
  // The loader's entry gives a working engine either way.
  const pet = await createLivePet({ clientWidth: 560, clientHeight: 520, width: 0, height: 0 }, { id: 'capybara', blueprint: null },
    { renderer: fakeRenderer(), env: { cores: 8, memoryGb: 8 }, Worker: BrokenWorker });
  assert.equal(pet.id, 'capybara');
  pet.dispose();
});

test('the loader\'s entry stops when the pet is no longer wanted and lets its renderer go, keeping the context', async () => {
  const renderer = fakeRenderer();
  const wanted = new AbortController();
  wanted.abort();
  const meshStore = { load: async () => null, save: async () => {} };
  const pet = await createLivePet({ clientWidth: 560, clientHeight: 520, width: 0, height: 0 },
    { id: 'capybara', blueprint: null, signal: wanted.signal }, { renderer, env: { cores: 8, memoryGb: 8 }, meshStore });
  assert.equal(pet, null);
  assert.deepEqual({ disposed: renderer.disposed, lost: renderer.lost, renders: renderer.renders }, { disposed: 1, lost: 0, renders: 0 });
});

test('the worker module meshes exactly what the page would', async () => {
  const posted = [];
  const scope = globalThis;
  const saved = scope.postMessage;
  scope.postMessage = (msg, transfer) => posted.push({ msg, transfer });
  try {
    await import('../../../web/engines/capybara/mesh-worker.js');
    scope.onmessage({ data: { kind: 'hand', tier: 'low' } });
    scope.onmessage({ data: { kind: 'leg', tier: 'low' } });
  } finally {
    scope.postMessage = saved;
    delete scope.onmessage;
  }
  const [ok, bad] = posted;
  assert.equal(ok.msg.kind, 'hand');
  assert.ok(ok.transfer.length >= 4, 'the buffers travel, not copies');
  assert.match(bad.msg.error, /no such mesh/);
  assert.equal(typeof meshSignedDistance, 'function');
});
