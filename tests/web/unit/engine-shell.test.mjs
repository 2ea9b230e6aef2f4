// The engine shell every pet engine is built on: the tier it opens at, the held keys and frame
// step it keeps, what a ray under a canvas point finds, and a release that always lets the
// renderer go and keeps the WebGL context for the next engine (WebKit lets a page keep only a few).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import {
  canvasRay, closeEngine, createFrameBook, createViewQuality, deskHit, deskMousing, disposerOf, firstPartHit, openEngine,
  stageCamera, stageProjector,
} from '../../../web/engines/kit/engine-shell.js';

/** A renderer whose GPU calls itself `gpu`, recording what is released into `log`. */
function fakeRenderer(gpu, log = []) {
  const gl = { getExtension: () => ({ UNMASKED_RENDERER_WEBGL: 1 }), getParameter: () => gpu };
  return { getContext: () => gl, dispose: () => log.push('renderer'), forceContextLoss: () => log.push('context') };
}

test('the tier: a software GPU takes high down to low unless the page asked for high', () => {
  const cases = [
    { env: { cores: 8, memoryGb: 8 }, gpu: 'NVIDIA GeForce', tier: 'high' },
    { env: { cores: 8, memoryGb: 8 }, gpu: 'Google SwiftShader', tier: 'low' },
    { env: { cores: 8, memoryGb: 8 }, gpu: 'llvmpipe (LLVM 15.0.6, 256 bits)', tier: 'low' },
    { env: { cores: 2, memoryGb: 8 }, gpu: 'NVIDIA GeForce', tier: 'low' },
    { env: { search: '?perf=high', cores: 2 }, gpu: 'Google SwiftShader', tier: 'high' },
    { env: { search: '?perf=low', cores: 16, memoryGb: 32 }, gpu: 'NVIDIA GeForce', tier: 'low' },
  ];
  for (const c of cases) {
    const core = openEngine(/** @type {any} */ ({}), { renderer: fakeRenderer(c.gpu), env: c.env }, { warning: 'test' });
    assert.equal(core?.tier, c.tier, JSON.stringify(c));
  }
});

test('no renderer, no engine: a canvas without WebGL opens nothing', (t) => {
  t.mock.method(console, 'warn', () => {});
  t.mock.method(console, 'error', () => {});
  const canvas = { getContext: () => null, addEventListener() {}, removeEventListener() {} };
  assert.equal(openEngine(/** @type {any} */ (canvas), { env: { cores: 8, memoryGb: 8 } }, { warning: 'test' }), null);
});

test('release lets the renderer go last, even when a step before it throws, and keeps the context', () => {
  const texture = new THREE.Texture();
  const material = new THREE.MeshBasicMaterial({ map: texture });
  const geometry = new THREE.BoxGeometry();
  const scene = new THREE.Scene();
  scene.add(new THREE.Mesh(geometry, material));
  const cases = [
    { name: 'all well', throwing: null, expect: ['vfx', 'theme', 'geometry', 'texture', 'material', 'renderer'] },
    { name: 'a controller throws', throwing: 'vfx', expect: ['vfx', 'renderer'] },
    { name: 'the renderer throws', throwing: 'renderer', expect: ['vfx', 'theme', 'geometry', 'texture', 'material', 'renderer'] },
  ];
  for (const c of cases) {
    const log = [];
    for (const [name, thing] of [['geometry', geometry], ['texture', texture], ['material', material]]) {
      thing.dispose = () => log.push(name);
    }
    const part = (name) => ({ dispose() { log.push(name); if (c.throwing === name) throw new Error(name); } });
    const renderer = fakeRenderer('', log);
    if (c.throwing === 'renderer') renderer.dispose = () => { log.push('renderer'); throw new Error('renderer'); };
    const close = () => closeEngine(renderer, [scene], [part('vfx'), part('theme')]);
    if (c.throwing) assert.throws(close, new RegExp(c.throwing), c.name);
    else close();
    assert.deepEqual(log, c.expect, c.name);
  }
});

test('frame book: a key held too long and a desk poke\'s key are let go; the paw goes back to its newest key', () => {
  const keys = ['a', 's', 'd'].map((label) => ({ label, lit: false }));
  const paws = { L: { side: 'L', held: [] }, R: { side: 'R', held: [] } };
  const retaps = [];
  const book = createFrameBook({ keys, paws, now: 0, holdMs: 3500, retap: (paw, newest) => retaps.push(`${paw.side}:${newest}`) });
  const press = (label, side, now) => { book.hold(label, now); keys.find((k) => k.label === label).lit = true; paws[side].held.push(label); };
  press('a', 'L', 0);
  press('s', 'L', 1000);
  press('d', 'R', 1000);
  book.releaseAt('d', 1120);
  assert.equal(book.anyHeld(), true);

  book.start(1100);
  assert.deepEqual(keys.map((k) => k.lit), [true, true, true], 'nothing due yet');
  book.start(1120);
  assert.deepEqual([paws.R.held, keys[2].lit], [[], false], 'the poked key at its time');
  book.start(3501);
  assert.deepEqual([paws.L.held, keys[0].lit, retaps], [['s'], false, ['L:s']], '"a" let go, the paw back on "s"');
  book.start(4501);
  assert.deepEqual([paws.L.held, keys[1].lit, book.anyHeld()], [[], false, false]);

  press('a', 'L', 5000);
  press('s', 'L', 5001);
  book.release('s');
  assert.deepEqual(retaps, ['L:s', 'L:a'], 'the paw goes back to the key it still holds');
});

test('frame book: the step is seconds since the last frame, between the least step and 50 ms', () => {
  const book = createFrameBook({ keys: [], paws: { L: { side: 'L', held: [] }, R: { side: 'R', held: [] } }, now: 1000, retap() {} });
  const steady = createFrameBook({ keys: [], paws: { L: { side: 'L', held: [] }, R: { side: 'R', held: [] } }, now: 1000, minStep: 0.001, retap() {} });
  for (const [now, dt, least] of [[1016, 0.016, 0.016], [1016, 0, 0.001], [3000, 0.05, 0.05], [2990, 0, 0.001]]) {
    assert.equal(book.start(now), dt, `at ${now}`);
    assert.equal(steady.start(now), least, `at ${now} with a least step`);
  }
});

test('hit testing: parts in order, the head by the side of its centre, then the mouse and the desk', () => {
  const canvas = { clientWidth: 560, clientHeight: 520 };
  const scene = new THREE.Scene();
  const camera = stageCamera([0, 0, 10], [0, 0, 0]);
  const ball = (x, y, r = 0.5) => { const m = new THREE.Mesh(new THREE.SphereGeometry(r, 12, 8)); m.position.set(x, y, 0); scene.add(m); return m; };
  const head = ball(0, 1.2, 0.8);
  const ear = ball(-0.7, 1.9, 0.3);
  const body = ball(0, -0.3, 0.9);
  const group = new THREE.Group();
  scene.add(group);
  const board = { group, caps: ball(0, -2.2, 0.4), boardBase: ball(1.2, -2.2, 0.4), boardDeck: ball(-1.2, -2.2, 0.4) };
  group.add(board.caps, board.boardBase, board.boardDeck);
  const mouse = { group: new THREE.Group() };
  mouse.group.add(ball(-2.6, -2.2, 0.4));
  group.add(mouse.group);
  const rayAt = canvasRay(canvas, scene, camera);
  const point = (/** @type {THREE.Object3D} */ o, dx = 0) => {
    scene.updateMatrixWorld(true);
    const p = o.getWorldPosition(new THREE.Vector3()).project(camera);
    return [(p.x + 1) / 2 * 560 + dx, (1 - p.y) / 2 * 520];
  };
  const order = [[[ear], { part: 'ear', side: -1 }], [[head], 'head'], [[], { part: 'tail', side: 1 }], [[body], { part: 'body', side: 0 }]];
  const hit = (x, y) => firstPartHit(rayAt(x, y), order, x, () => point(head)[0]) ?? deskHit(rayAt(x, y), board, mouse);
  const cases = [
    [point(ear), { part: 'ear', side: -1 }],
    [point(head, -20), { part: 'head', side: -1 }],
    [point(head, 20), { part: 'head', side: 1 }],
    [point(body), { part: 'body', side: 0 }],
    [point(mouse.group.children[0]), { part: 'mouse', side: -1 }],
    [point(board.boardDeck), { part: 'desk', side: 0 }],
    [[5, 5], null],
  ];
  for (const [[x, y], expected] of cases) assert.deepEqual(hit(x, y), expected, `${x},${y}`);
  group.visible = false;
  assert.equal(hit(...point(board.boardDeck)), null, 'a hidden keyboard is not there');

  const { rect, wholeRect, ellipse } = stageProjector(camera);
  const r = rect([head]);
  assert.ok(r[0] > 0 && r[2] < 560 && r[1] > 0 && r[3] < 520 && r[0] < r[2] && r[1] < r[3], `${r}`);
  assert.deepEqual(wholeRect([head]), r.map(Math.round));
  const [cx, cy, rx, ry] = ellipse(r, 0.5);
  assert.deepEqual([cx, cy, rx, ry], [(r[0] + r[2]) / 2, (r[1] + r[3]) / 2, (r[2] - r[0]) / 4, (r[3] - r[1]) / 4]);
  assert.deepEqual(rect([ball(0, 0, 40)]), [0, 0, 560, 520], 'clipped to the stage');
});

test('the view: a switch refits at the engine\'s own low cap; a switch to the tier in use refits only where the engine asks', () => {
  /** A renderer that records each refit as the ratio it was given. */
  const viewRenderer = (/** @type {number[]} */ ratios) => {
    let ratio = 1;
    return { getPixelRatio: () => ratio, setPixelRatio: (/** @type {number} */ r) => { ratio = r; ratios.push(r); }, setSize() {},
      info: { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 } } };
  };
  const cases = [
    { name: 'plain, made high', tier: 'high', rule: { lowDpr: 1.25 }, steps: ['low', 'low', 'high'], ratios: [2, 1.25, 2] },
    { name: 'plain, made low', tier: 'low', rule: { lowDpr: 1.25 }, steps: ['low', 'high', 'other'], ratios: [1.25, 2] },
    { name: 'refits always, lower cap later', tier: 'low', rule: { lowDpr: 1.25, switchedLowDpr: 1, refitSame: true },
      steps: ['low', 'high', 'high'], ratios: [1.25, 1, 2, 2] },
  ];
  for (const c of cases) {
    const ratios = [];
    // The canvas keeps no size, so every refit sets the ratio again and shows in `ratios`.
    const canvas = /** @type {any} */ ({ clientWidth: 560, clientHeight: 520, width: 0, height: 0 });
    const view = createViewQuality(viewRenderer(ratios), canvas, stageCamera([0, 0, 10], [0, 0, 0]), { devicePixelRatio: 3 },
      /** @type {'low' | 'high'} */ (c.tier), c.rule);
    view.resize();
    for (const next of c.steps) view.setQuality(next);
    assert.deepEqual(ratios, c.ratios, c.name);
    assert.equal(view.stats().tier, view.tier, c.name);
    assert.equal(view.tier, c.steps.at(-1) === 'low' ? 'low' : 'high', c.name);
  }
});

test('the mouse paw: a held button, a recent move or a poke, at a shown desk, awake, neither held nor petted', () => {
  const now = 10_000;
  const cases = [
    [{ mouseDown: true }, -1e9, true],
    [{ lastMouse: now - 1599 }, -1e9, true],
    [{ lastMouse: now - 1600 }, -1e9, false],
    [{}, now + 1, true],
    [{}, now, false],
    [{ mouseDown: true, showKeyboard: false }, -1e9, false],
    [{ mouseDown: true, sleep: 0.35 }, -1e9, false],
    [{ mouseDown: true, sleep: 0.34 }, -1e9, true],
    [{ mouseDown: true, grabbed: true }, -1e9, false],
    [{ mouseDown: true, petting: true }, -1e9, false],
  ];
  for (const [s, pokeUntil, expected] of cases) {
    assert.equal(deskMousing(/** @type {any} */ ({ now, ...s }), now, pokeUntil), expected, `${JSON.stringify(s)} poke until ${pokeUntil}`);
  }
});

test('dispose: the first call marks the pet disposed and releases the engine; later calls do nothing', () => {
  const log = [];
  const state = { disposed: false };
  const dispose = disposerOf(state, fakeRenderer('', log), [], [{ dispose: () => log.push('theme') }]);
  dispose();
  assert.equal(state.disposed, true);
  dispose();
  assert.deepEqual(log, ['theme', 'renderer']);
});
