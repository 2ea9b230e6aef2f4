// The pet page's frame loop under a driven clock, with a fake window (animation frames and timers
// that fire as the test moves the clock), a fake document and a small three.js pet behind the
// engines' draw gate: what the loop draws, when it draws again and when it draws nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import { createFrameLoop } from '../../../web/pet-page/frame-loop.js';
import { createPageState } from '../../../web/pet-page/page-state.js';
import { createDrawGate } from '../../../web/engines/kit/engine-shell.js';

/** A window whose clock, animation frames (every 16 ms) and timers the test drives. */
function fakeWindow() {
  let t = 1000;
  let nextId = 1;
  const rafs = new Map();
  const timers = new Map();
  const win = {
    performance: { now: () => t },
    navigator: { hardwareConcurrency: 2, deviceMemory: 2 },
    requestAnimationFrame: (cb) => { rafs.set(nextId, cb); return nextId++; },
    cancelAnimationFrame: (id) => { rafs.delete(id); },
    setTimeout: (cb, ms) => { timers.set(nextId, { cb, at: t + ms }); return nextId++; },
    clearTimeout: (id) => { timers.delete(id); },
  };
  /** Moves the clock by `ms` in display refreshes: due timers fire, then the animation frames run. */
  const advance = (ms) => {
    const end = t + ms;
    while (t < end) {
      t = Math.min(end, t + 16);
      for (const [id, timer] of [...timers]) {
        if (timer.at <= t && timers.has(id)) {
          timers.delete(id);
          timer.cb();
        }
      }
      const due = [...rafs.values()];
      rafs.clear();
      for (const cb of due) cb(t);
    }
  };
  const pending = () => rafs.size + timers.size;
  return { win, advance, pending, now: () => t };
}

function fakeDocument() {
  const listeners = new Map();
  return {
    hidden: false,
    documentElement: { dataset: {} },
    getElementById: () => null,
    addEventListener: (type, fn) => { listeners.set(type, fn); },
    fire: (type) => listeners.get(type)?.(),
  };
}

/** A 2D context that takes every call and counts the clears. */
function fakeContext() {
  const calls = { clear: 0 };
  const ctx = new Proxy({}, {
    get: (_, name) => {
      if (name === 'clearRect') return () => { calls.clear++; };
      if (name === 'getTransform') return () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 });
      if (name === 'measureText') return () => ({ width: 10 });
      return () => ctx;  // gradients and patterns take their calls the same way
    },
    set: () => true,
  });
  return { ctx, calls };
}

/**
 * A pet of two boxes behind the real draw gate: the head turns to the pointer, the paw goes down
 * while a key is held, and the body rises into place over its first second, then stays still.
 */
function boxPet(id) {
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 1, 5);
  const head = new THREE.Mesh(new THREE.BoxGeometry(1, 1, 1), new THREE.MeshBasicMaterial());
  const paw = new THREE.Mesh(new THREE.BoxGeometry(0.2, 0.2, 0.2), new THREE.MeshBasicMaterial());
  scene.add(head, paw);
  const renderer = { getPixelRatio: () => 1, domElement: { width: 364, height: 338 } };
  const gate = createDrawGate();
  const held = new Set();
  let rise = 0;
  let last = -1;
  const pet = {
    id, tier: 'low', draws: 0, hit: { ellipses: [], rects: [] }, hitVersion: 0,
    frame(s) {
      const dt = last < 0 ? 0 : (s.now - last) / 1000;
      last = s.now;
      rise = Math.min(1, rise + dt);
      head.position.y = 0.5 * rise;
      head.rotation.y = s.pointer ? (s.pointer.x - 280) / 560 : 0;
      paw.position.y = held.size ? -0.1 : 0;
      if (!gate.shouldDraw(scene, camera, renderer, s.redraw)) return false;
      pet.draws++;
      return true;
    },
    isAnimating: () => rise < 1,
    press: (label) => { held.add(label); return { side: 'L', label, delay: 0, point: null }; },
    release: (label) => { held.delete(label); },
    headPoint: () => ({ x: 280, y: 100 }),
    pawPoint: () => null, resize() {}, isMousing: () => false, hitTest: () => null, dispose() {},
    moodState: () => ({ annoy: 0, grumpy: 0, strike: 0, dir: 1 }),
  };
  return pet;
}

/** The loop over a fake page, started with `pet` shown. */
function makeLoop(pet) {
  const clock = fakeWindow();
  const doc = fakeDocument();
  const S = createPageState(clock.now());
  const { ctx, calls } = fakeContext();
  let live = pet;
  const hud = { laid: 0 };
  const stage = { viewport: () => ({ w: 364, h: 338 }), fit() {}, failureShown: () => false, applyTransform() {}, setInked: (inked) => { calls.inked = inked; } };
  const loop = createFrameLoop({
    anim: S.anim,
    view: { input: S.input, stage: S.stage, peek: S.peek, prefs: S.prefs, menu: S.menu, ai: S.ai, agents: S.agents },
    win: clock.win, doc, stage, ctx, canvas: { width: 364, height: 338 }, getLive: () => live, forcedPerf: 'low',
    random: () => 0.5,
    hooks: {
      getAiPerf: () => ({ workingCount: 0, waitingCount: 0, attentionCount: 0, waiting: false, celebrating: false, celebrateAt: 0 }),
      isPressing: () => false, isAiBarAnimating: () => false, stepPeek() {}, updateKeyBadge() {},
      layoutHud: () => { hud.laid++; }, syncHitShape() {}, recordStrike() {}, playGrumpy() {},
    },
  });
  loop.wakeFrame(true);
  /** Counts of what the next `ms` drew. */
  const during = (ms) => {
    const before = { ...loop.counts(), hud: hud.laid, clears: calls.clear, draws: live?.draws ?? 0 };
    clock.advance(ms);
    const after = loop.counts();
    return {
      frames: after.frames - before.frames, drawn: after.drawn - before.drawn, pet: after.petDrawn - before.petDrawn,
      overlay: after.overlayDrawn - before.overlayDrawn, hud: hud.laid - before.hud, clears: calls.clear - before.clears,
    };
  };
  return { S, loop, doc, clock, during, switchTo: (next) => { live = next; }, win: clock.win, calls };
}

/** Lets the pet rise into place and the start-up's activity pass. */
function settled(pet = boxPet('box')) {
  const page = makeLoop(pet);
  page.during(4000);
  return page;
}

test('a still pet draws nothing once it settled, though the loop keeps its idle cadence', () => {
  const page = settled();
  const quiet = page.during(60000);
  assert.ok(quiet.frames >= 170 && quiet.frames <= 185, `the idle cadence ran: ${quiet.frames} frames in 60 s`);
  assert.deepEqual([quiet.drawn, quiet.pet, quiet.overlay, quiet.hud, quiet.clears], [0, 0, 0, 0, 0]);
  const perf = page.win.__MIZZLET_PERF();
  assert.equal(perf.frames.drawn, page.loop.counts().drawn);
  assert.ok(perf.frames.petDrawn > 0, 'the rise into place was drawn');
});

test('what draws again at once, within a frame of it happening', () => {
  /** @type {[string, (page: ReturnType<typeof makeLoop>, pet: ReturnType<typeof boxPet>) => void, string][]} */
  const cases = [
    ['a key', ({ S, loop, clock }, pet) => {
      S.input.lastInput = S.input.lastKeyAt = clock.now();
      pet.press('a');
      loop.wakeFrame(true);
    }, 'pet'],
    ['a pointer move over the pet', ({ S, loop, clock }) => {
      S.input.ptrLocal = { x: 200, y: 150 };
      S.input.ptrAt = clock.now();
      loop.wakeFrame(true);
    }, 'pet'],
    // The HUD and the bubble are the page's own elements: what shows them wakes the loop, which
    // lays them out beside the head at once even though the pet did not move.
    ['a HUD change', ({ loop }) => { loop.wakeFrame(); }, 'hud'],
    ['a bubble', ({ loop }) => { loop.wakeFrame(true); }, 'hud'],
    ['hearts', ({ loop }) => { loop.spawnHearts(3); loop.wakeFrame(); }, 'overlay'],
    ['a skin switch', (page) => {
      page.switchTo(boxPet('other'));
      page.loop.wakeFrame(true);
    }, 'pet'],
  ];
  for (const [what, happen, drawnBy] of cases) {
    const page = settled();
    const pet = boxPet('box');
    page.switchTo(pet);
    page.loop.wakeFrame(true);
    page.during(4000);
    assert.equal(page.during(2000).drawn, 0, `${what}: settled first`);
    happen(page, pet);
    const next = page.during(20);
    assert.equal(next.frames, 1, `${what}: one frame at once`);
    assert.equal(next.drawn, 1, `${what}: drawn`);
    assert.equal(next[drawnBy] > 0, true, `${what}: drawn by the ${drawnBy}`);
  }
});

test('a key held draws no more than its press; the release draws again', () => {
  const page = settled();
  const pet = boxPet('box');
  page.switchTo(pet);
  page.loop.wakeFrame(true);
  page.during(4000);
  page.S.input.lastInput = page.S.input.lastKeyAt = page.clock.now();
  pet.press('a');
  page.loop.wakeFrame(true);
  const held = page.during(1000);
  assert.ok(held.frames >= 9, `the busy cadence ran: ${held.frames}`);
  assert.equal(held.pet, 1, 'the press, then nothing while the paw stays down');
  pet.release('a');
  page.loop.wakeFrame(true);
  // At once, yet never faster than the busy cadence (10 frames a second on the low tier).
  assert.equal(page.during(100).pet, 1);
});

test('nothing runs while the page is hidden, nor while the pet is docked out of sight', () => {
  const page = settled();
  page.doc.hidden = true;
  page.doc.fire('visibilitychange');
  assert.equal(page.clock.pending(), 0);
  assert.equal(page.during(30000).frames, 0);
  page.loop.wakeFrame(true);
  assert.equal(page.during(1000).frames, 0, 'a wake-up while hidden does nothing');
  page.doc.hidden = false;
  page.doc.fire('visibilitychange');
  assert.ok(page.during(1000).frames > 0);

  page.S.peek.side = 'left';
  page.during(2000);
  assert.equal(page.clock.pending(), 0, 'docked and quiet: no frame asked for');
  assert.equal(page.during(30000).frames, 0);
  // The pointer comes near: the page hears of it and wakes the loop, which runs again.
  page.S.peek.hover = true;
  page.loop.wakeFrame(true);
  const near = page.during(1000);
  assert.ok(near.frames >= 9, `busy while the pointer is near: ${near.frames}`);
  // The edge's shadow changed once (lit by the pointer) and stays as drawn.
  assert.equal(near.overlay, 1);
  assert.equal(page.during(1000).overlay, 0);
});

test('the overlay is cleared once after the last heart and then left alone', () => {
  const page = settled();
  page.loop.spawnHearts(2);
  page.loop.wakeFrame();
  page.during(90);
  assert.equal(page.calls.inked, true, 'the overlay shows while it holds hearts');
  const busy = page.during(1500);
  assert.ok(busy.overlay >= 9, `hearts drawn as they rise: ${busy.overlay}`);
  assert.equal(page.S.anim.hearts.length, 0);
  assert.equal(page.calls.inked, false, 'and is left out of the picture once empty');
  const after = page.during(10000);
  assert.equal(after.overlay, 0);
  assert.equal(after.clears, 0);
});

test('a frame drawn from outside draws the pet even when it did not move', () => {
  const pet = boxPet('box');
  const page = settled(pet);
  const before = pet.draws;
  assert.equal(page.loop.render(), true);
  assert.equal(pet.draws, before + 1);
});
