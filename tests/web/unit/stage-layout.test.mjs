// The pet window's geometry: the stage inside a viewport, the HUD above the pet, the window's
// scale for a monitor and its place when it grows or goes home.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clampScale, windowSizeForScale, computeStageLayout, computePetSafeTopY, computeHudVerticalLayout,
  computeBubbleHorizontalLayout, formatRateNum, computeAiPillLayoutMode,
} from '../../../web/pet-page/stage/hud-layout.js';
import {
  recommendedScale, nextScaleStep, feetAnchoredPosition, recenterPosition, workAreaOf, overlayPixelRatio,
  parseStoredScale,
} from '../../../web/pet-page/stage/stage-geometry.js';

const close = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} != ${expected}`);

test('the stage stands on the bottom edge, centred, never below a fifth of its size', () => {
  const cases = [
    // [w, h, scale, stageW, stageH, offX, offY]
    [364, 454, 0.65, 364, 338, 0, 116],
    [560, 520, 1, 560, 520, 0, 0],
    [800, 520, 1, 560, 520, 120, 0],
    [0, 0, 1, 560, 520, 0, 0],
    [50, 50, 0.2, 112, 104, -31, 0],
    ['x', undefined, 1, 560, 520, 0, 0],
  ];
  for (const [w, h, scale, stageW, stageH, offX, offY] of cases) {
    const got = computeStageLayout(w, h);
    const what = `${w} x ${h}`;
    close(got.scale, scale, `${what} scale`);
    close(got.stageW, stageW, `${what} stageW`);
    close(got.stageH, stageH, `${what} stageH`);
    close(got.offX, offX, `${what} offX`);
    close(got.offY, offY, `${what} offY`);
  }
});

test('window sizes follow the scale, clamped, with the head room on top', () => {
  const cases = [
    [0.35, 196, 298], [0.4, 224, 324], [0.5, 280, 376], [0.65, 364, 454], [0.8, 448, 532], [1, 560, 636],
    [1.25, 700, 766], [1.5, 840, 896], [1.75, 980, 1026], [2, 1120, 1156],
    [5, 1120, 1156], [0.1, 196, 298], ['abc', 560, 636], [null, 560, 636], ['', 560, 636], ['0.8', 448, 532],
  ];
  for (const [scale, width, height] of cases) assert.deepEqual(windowSizeForScale(scale), { width, height }, String(scale));
  assert.equal(clampScale(Number.NaN), 1);
  assert.equal(clampScale(Infinity), 1);
});

test('the safe line above the pet follows the skin, the accessory and the live head', () => {
  const base = { skinId: 'capybara', stageOffY: 116, stageH: 338, stageScale: 0.65 };
  close(computePetSafeTopY(base), 197.796, 'capybara');
  close(computePetSafeTopY({ ...base, accessory: 'crown' }), 197.796 - 22.1, 'crown');
  close(computePetSafeTopY({ ...base, skinId: 'no-such-pet' }), 197.796, 'unknown skin');
  close(computePetSafeTopY({ ...base, skinId: 'CAPYBARA' }), 197.796, 'case');
  // A live head point higher than the static line wins, less its clearance.
  close(computePetSafeTopY({ ...base, headPointY: 150 }), 150 - 14 * 0.65, 'head point');
  close(computePetSafeTopY({ ...base, headPointY: 400 }), 197.796, 'low head point');
  // A workshop pet with headwear gets at least a crown's room.
  const custom = { ...base, skinId: 'custom' };
  close(computePetSafeTopY({ ...custom, customHeadwear: 'ears' }) , 116 + 338 * 0.17 - 34 * 0.65, 'custom headwear');
  assert.equal(computePetSafeTopY({ ...base, stageOffY: -500 }), 30);
  close(computePetSafeTopY(), 520 * 0.242, 'defaults');
});

test('the HUD stacks, moves to the top, or lets the bubble win', () => {
  assert.deepEqual(
    computeHudVerticalLayout({ viewportH: 454, safePetTopY: 197.8, bubbleVisible: true, bubbleH: 40, aiBarVisible: true, aiBarH: 26 }),
    { bubbleTop: 145.8, bubbleMaxHeight: 146, aiBarTop: 112.8, aiBarSuppressed: false });
  assert.deepEqual(
    computeHudVerticalLayout({ safePetTopY: 60, bubbleVisible: true, bubbleH: 36, aiBarVisible: true, aiBarH: 26 }),
    { bubbleTop: 12, bubbleMaxHeight: 42, aiBarTop: 6, aiBarSuppressed: true });
  // Room for both, but not stacked on the line: bar at the top, bubble under it.
  assert.deepEqual(
    computeHudVerticalLayout({ safePetTopY: 130, bubbleVisible: true, bubbleH: 90, aiBarVisible: true, aiBarH: 26 }),
    { bubbleTop: 39, bubbleMaxHeight: 79, aiBarTop: 6, aiBarSuppressed: false });
  assert.deepEqual(computeHudVerticalLayout({ safePetTopY: 197.8, aiBarVisible: true }),
    { bubbleTop: 6, bubbleMaxHeight: null, aiBarTop: 159.8, aiBarSuppressed: false });
  assert.deepEqual(computeHudVerticalLayout({ safePetTopY: 197.8, bubbleVisible: true, bubbleH: -5 }),
    { bubbleTop: 149.8, bubbleMaxHeight: 179, aiBarTop: 6, aiBarSuppressed: false });
  assert.deepEqual(computeHudVerticalLayout(),
    { bubbleTop: 6, bubbleMaxHeight: null, aiBarTop: 6, aiBarSuppressed: false });
});

test('the bubble stays in the viewport and its tail points at the head', () => {
  assert.deepEqual(computeBubbleHorizontalLayout({ viewportW: 364, bubbleW: 200, headX: 20 }), { left: 108, tailX: 18 });
  assert.deepEqual(computeBubbleHorizontalLayout({ viewportW: 364, bubbleW: 200, headX: 360 }), { left: 256, tailX: 182 });
  assert.deepEqual(computeBubbleHorizontalLayout({ viewportW: 364, bubbleW: 200, headX: 180 }), { left: 180, tailX: 100 });
  assert.deepEqual(computeBubbleHorizontalLayout(), { left: 280, tailX: 80 });
  // Wider than the viewport: cut to it, and small viewports keep a smaller margin.
  assert.deepEqual(computeBubbleHorizontalLayout({ viewportW: 200, bubbleW: 500, headX: 100 }), { left: 100, tailX: 94 });
});

test('AI pill texts and modes', () => {
  assert.equal(formatRateNum(999.96), '1000.0');
  assert.equal(formatRateNum(1234), '1.2K');
  assert.equal(formatRateNum(-3), '0.0');
  assert.equal(formatRateNum('x'), '0.0');
  assert.equal(formatRateNum(128.46), '128.5');
  const cases = [
    [{}, false, 2],
    [{ hasRate: true }, true, 2],
    [{ viewportW: 340 }, true, 2],
    [{ multiCount: 2 }, true, 1],
    [{ detailText: '  fourteen chars  ' }, false, 2],
    [{ detailText: 'fifteen chars!!' }, true, 2],
  ];
  for (const [input, stacked, maxDetailLines] of cases) {
    assert.deepEqual(computeAiPillLayoutMode(input), { stacked, maxDetailLines }, JSON.stringify(input));
  }
});

test('the recommended scale of a work area is the nearest automatic step', () => {
  const cases = [
    [1920, 1032, 0.65], [1280, 680, 0.4], [1536, 824, 0.5], [2560, 1400, 0.8], [3840, 2110, 1],
    [1366, 728, 0.4], [0, 900, 0.65], [1920, 0, 0.65], [undefined, undefined, 0.65],
  ];
  for (const [w, h, scale] of cases) assert.equal(recommendedScale(w, h), scale, `${w} x ${h}`);
});

test('size steps go to the next listed scale, or nowhere', () => {
  const cases = [[0.9, 1, 1], [1, 1, 1.25], [0.352, -1, null], [2, 1, null], [undefined, 1, 1.25], [0.65, -1, 0.5], [0.66, -1, 0.65], [0.654, -1, 0.5]];
  for (const [cur, dir, next] of cases) assert.equal(nextScaleStep(cur, dir), next, `${cur} ${dir}`);
});

test('a scale change keeps the pet\'s feet in place; recentering goes to the bottom right', () => {
  assert.deepEqual(feetAnchoredPosition({ x: 1000, y: 500 }, 0.65, 0.8), { x: 958, y: 422 });
  assert.deepEqual(feetAnchoredPosition({ x: 958, y: 422 }, 0.8, 0.65), { x: 1000, y: 500 });
  assert.deepEqual(recenterPosition({ x: 0, y: 0, w: 1920, h: 1032 }, 0.65), { x: 1532, y: 570 });
  assert.deepEqual(recenterPosition({ x: 1920, y: 27, w: 1280, h: 1000 }, undefined), { x: 1920 + 696, y: 27 + 356 });
  // A window larger than the area keeps 8 px from its left and top edges.
  assert.deepEqual(recenterPosition({ x: 0, y: 0, w: 500, h: 500 }, 2), { x: 8, y: 8 });
});

test('work areas come in logical pixels; the whole monitor stands in for a missing one', () => {
  const monitor = { scaleFactor: 2, position: { x: 0, y: 0 }, size: { width: 3840, height: 2160 },
    workArea: { position: { x: 0, y: 64 }, size: { width: 3840, height: 2096 } } };
  assert.deepEqual(workAreaOf(monitor), { x: 0, y: 32, w: 1920, h: 1048 });
  assert.deepEqual(workAreaOf({ ...monitor, workArea: undefined, scaleFactor: undefined }), { x: 0, y: 0, w: 3840, h: 2160 });
  assert.equal(workAreaOf(null), null);
});

test('overlay pixel ratio and stored scales', () => {
  assert.equal(overlayPixelRatio(3, false, 560), 2);
  assert.equal(overlayPixelRatio(3, true, 560), 1.5);
  assert.equal(overlayPixelRatio(3, true, 380), 2);
  assert.equal(overlayPixelRatio(0, false, 560), 1);
  const cases = [['abc', null], ['0', null], ['', null], [null, null], ['5', 2], ['0.1', 0.35], ['0.65', 0.65], [' 0.8 ', 0.8]];
  for (const [text, scale] of cases) assert.equal(parseStoredScale(text), scale, String(text));
});
