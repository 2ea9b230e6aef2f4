// The cursor studio's pack rules as node runs them: sizes, bitmap sides and hotspots, the pack
// and state tables against the native side's list of cursor roles, and the payload builder over
// a canvas seam (sizes, frame counts, hotspots, progress, yields and the scratch canvas).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import {
  CURSOR_PACKS, CURSOR_SIZES, CURSOR_STATES, clampCursorPx, getPackById, getSizeById, resolveCursorSize, sizeText,
} from '../../../web/cursor/cursor-packs.js';
import {
  bitmapSideFor, buildCursorPackPayloadAsync, loadCursorRenderer, renderStateFramesPngBase64, scaleHotspot,
} from '../../../web/cursor/pack-builder.js';

const repo = new URL('../../../', import.meta.url);

test('clampCursorPx holds sizes to even pixels in 32..112; what is no finite number is 64', () => {
  const cases = [
    [33, 34], [35, 36], [64.9, 64], [65, 66], [0, 32], [-8, 32], [31, 32], [113, 112], [200, 112],
    ['48', 48], [NaN, 64], [Infinity, 64], [-Infinity, 64], ['abc', 64], [undefined, 64], [{}, 64], [Symbol('x'), 64],
  ];
  for (const [input, px] of cases) assert.equal(clampCursorPx(input), px, String(input?.toString?.() ?? input));
});

test('resolveCursorSize: numbers clamp to a preset or a custom size, text reads as a number or an id', () => {
  const cases = [
    [33, 'custom', 34], [36, 'xs', 36], [48, 'sm', 48], ['64', 'md', 64], [' 48 ', 'sm', 48], ['lg', 'lg', 84],
    ['', 'md', 64], ['   ', 'md', 64], ['abc', 'md', 64], ['custom', 'md', 64], [200, 'custom', 112], [0, 'custom', 32],
    [144, 'custom', 112], [null, 'md', 64], [undefined, 'md', 64], [NaN, 'md', 64], [true, 'md', 64],
  ];
  for (const [input, id, px] of cases) {
    const size = resolveCursorSize(input);
    assert.deepEqual([size.id, size.px], [id, px], JSON.stringify(input));
  }
  assert.equal(resolveCursorSize(34).label, '自定义');
  assert.equal(getSizeById('nope'), CURSOR_SIZES[2]);
  assert.equal(sizeText(resolveCursorSize(64)), '中号 64px');
  assert.equal(sizeText(resolveCursorSize(34)), '34px');
});

test('the bitmap side follows the pixel ratio held to 1..2; hotspots scale to it, halves up, inside the bitmap', () => {
  const sides = [[64, 1, 64], [36, 1.25, 45], [64, 1.5, 96], [112, 3, 224], [64, undefined, 64], [64, 0.5, 64], [64, NaN, 64]];
  for (const [px, dpr, side] of sides) assert.equal(bitmapSideFor(px, dpr), side, `${px} at ${dpr}`);
  const spots = [[[10, 8], 96, [8, 6]], [[64, 64], 48, [24, 24]], [[64, 64], 45, [23, 23]], [[128, 200], 45, [44, 44]], [[0, 0], 64, [0, 0]]];
  for (const [[x, y], side, [hx, hy]] of spots) assert.deepEqual(scaleHotspot(x, y, side), { hotX: hx, hotY: hy });
});

test('packs: four in tab order, every state has a hotspot, the overrides differ where they should; unknown ids give capybara', () => {
  assert.deepEqual(CURSOR_PACKS.map((p) => p.id), ['capybara', 'rilakkuma', 'hellokitty', 'usagi']);
  for (const pack of CURSOR_PACKS) {
    assert.deepEqual(Object.keys(pack.hotspots).sort(), CURSOR_STATES.map((s) => s.id).sort(), pack.id);
    assert.equal(pack.petSkin, pack.id);
  }
  assert.deepEqual(getPackById('rilakkuma').hotspots.alternate, { hotX: 42, hotY: 14 });
  assert.deepEqual(getPackById('hellokitty').hotspots.horizontal, { hotX: 64, hotY: 96 });
  assert.deepEqual(getPackById('usagi').hotspots.horizontal, { hotX: 46, hotY: 62 });
  assert.deepEqual(getPackById('capybara').hotspots.horizontal, { hotX: 64, hotY: 86 });
  for (const id of ['nope', '', undefined, 'Capybara']) assert.equal(getPackById(id).id, 'capybara');
});

test('ids are plain names and the states are exactly the native side\'s 17 roles, in its order', async () => {
  const header = await readFile(new URL('src/cursor/scheme.hpp', repo), 'utf8');
  const roles = [...header.matchAll(/\{"(\w+)", "(\w+)"\}/g)].map(([, winKey, id]) => ({ winKey, id }));
  assert.equal(roles.length, 17);
  assert.deepEqual(CURSOR_STATES.map(({ id, winKey }) => ({ winKey, id })), roles);
  const plain = /^[A-Za-z0-9_-]+$/;
  for (const pack of CURSOR_PACKS) assert.match(pack.id, plain);
  for (const state of CURSOR_STATES) assert.match(state.id, plain);
});

/** A canvas that records how it was used; its PNG is a text naming its size. */
function fakeCanvasKit() {
  const canvases = [];
  const draws = [];
  const createCanvas = (width, height) => {
    const canvas = {
      width, height,
      getContext: () => ({ setTransform() {}, clearRect() {} }),
      toDataURL: () => `data:image/png;base64,${Buffer.from(`${canvas.width}x${canvas.height}`).toString('base64')}`,
    };
    canvases.push(canvas);
    return canvas;
  };
  const renderer = (ctx, stateId, frame, side) => draws.push([stateId, frame, side]);
  return { canvases, draws, createCanvas, renderer };
}

test('the payload: 17 states in grid order, 8 frames each at B, hotspots scaled to B, progress and a yield between states', async () => {
  const kit = fakeCanvasKit();
  const progress = [];
  let yields = 0;
  const payload = await buildCursorPackPayloadAsync('rilakkuma', 'xs', (done, total, state) => progress.push([done, total, state.id]), {
    devicePixelRatio: 1.25, createCanvas: kit.createCanvas, loadRenderer: async () => kit.renderer,
    yieldToPage: async () => { yields++; },
  });
  assert.deepEqual(
    { ...payload, states: undefined },
    { packId: 'rilakkuma', packName: '轻松熊', sizeId: 'xs', sizePx: 36, bitmapPx: 45, frameCount: 8, frameDurationMs: 135, states: undefined },
  );
  assert.deepEqual(payload.states.map((s) => [s.id, s.winKey]), CURSOR_STATES.map((s) => [s.id, s.winKey]));
  const byId = Object.fromEntries(payload.states.map((s) => [s.id, s]));
  assert.deepEqual([byId.busy.hotX, byId.busy.hotY], [23, 23]);
  assert.deepEqual([byId.normal.hotX, byId.normal.hotY], [4, 3]);  // (10, 8) of 128 at 45
  assert.deepEqual([byId.alternate.hotX, byId.alternate.hotY], [15, 5]);  // the pack's own (42, 14)
  for (const state of payload.states) {
    assert.equal(state.strip1xPng, null);
    assert.equal(state.strip2xPng, null);
    assert.equal(state.framesPng.length, 8);
    for (const frame of state.framesPng) assert.equal(Buffer.from(frame, 'base64').toString(), '45x45');
  }
  assert.equal(kit.draws.length, 17 * 8);
  assert.deepEqual(kit.draws.slice(0, 9).map(([id, f, side]) => `${id}:${f}:${side}`),
    ['normal:0:45', 'normal:1:45', 'normal:2:45', 'normal:3:45', 'normal:4:45', 'normal:5:45', 'normal:6:45', 'normal:7:45', 'help:0:45']);
  assert.deepEqual(progress.map(([done]) => done), Array.from({ length: 17 }, (_, i) => i + 1));
  assert.ok(progress.every(([, total]) => total === 17));
  assert.equal(progress[3][2], 'busy');
  assert.equal(yields, 16);
  // One scratch canvas served every frame and was emptied at the end.
  assert.equal(kit.canvases.length, 1);
  assert.deepEqual([kit.canvases[0].width, kit.canvases[0].height], [0, 0]);
});

test('a failing frame rejects the build after the scratch canvas is released', async () => {
  const kit = fakeCanvasKit();
  const failing = (ctx, stateId, frame) => {
    if (stateId === 'busy' && frame === 3) throw new Error('canvas lost');
  };
  await assert.rejects(
    buildCursorPackPayloadAsync('usagi', 64, undefined, {
      devicePixelRatio: 1, createCanvas: kit.createCanvas, loadRenderer: async () => failing, yieldToPage: async () => {},
    }),
    /canvas lost/,
  );
  assert.deepEqual([kit.canvases[0].width, kit.canvases[0].height], [0, 0]);
});

test('one state\'s frames: the Base64 after the data-address comma; a canvas of its own is released, a given one kept', async () => {
  const kit = fakeCanvasKit();
  const own = await renderStateFramesPngBase64(kit.renderer, 'text', 32, 3, null, { createCanvas: kit.createCanvas });
  assert.deepEqual(own.map((f) => Buffer.from(f, 'base64').toString()), ['32x32', '32x32', '32x32']);
  assert.equal(kit.canvases[0].width, 0);
  const given = kit.createCanvas(10, 10);
  const frames = await renderStateFramesPngBase64(kit.renderer, 'text', 48, undefined, given);
  assert.equal(frames.length, 8);
  assert.deepEqual([given.width, given.height], [48, 48]);
});

test('renderers load once per pack; an unknown pack id loads the usagi renderer', async () => {
  const names = {
    capybara: 'drawCapybaraCursorFrame', rilakkuma: 'drawRilakkumaCursorFrame',
    hellokitty: 'drawHelloKittyCursorFrame', usagi: 'drawUsagiCursorFrame',
  };
  for (const [id, fn] of Object.entries(names)) {
    const module = await import(`../../../web/cursor/${id}-renderer.js`);
    assert.equal(await loadCursorRenderer(id), module[fn], id);
  }
  assert.equal(await loadCursorRenderer('nope'), await loadCursorRenderer('usagi'));
});
