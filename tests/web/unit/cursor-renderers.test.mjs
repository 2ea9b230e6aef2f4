// The four pack renderers and the drawing kit in node, on a context that records every call
// (no canvas here, so frames are drawn without the rim, straight at their scale): frames loop
// in 8, unknown states draw the person scene, every anchor rests on its hotspot, and every
// shape leaves the context as it found it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { CURSOR_PACKS, CURSOR_STATES } from '../../../web/cursor/cursor-packs.js';
import { drawCharmMini, drawThemedArrow, drawThemedSpinRing } from '../../../web/cursor/cursor-kit.js';
import {
  frameDrivers, leaningStagings, loopFrame, placementAnchor, pointerPlacement, stageScenes,
} from '../../../web/cursor/scene-kit.js';
import { drawCapybaraCursorFrame, CAPY_CURSOR_THEME } from '../../../web/cursor/capybara-renderer.js';
import { drawRilakkumaCursorFrame } from '../../../web/cursor/rilakkuma-renderer.js';
import { drawHelloKittyCursorFrame } from '../../../web/cursor/hellokitty-renderer.js';
import { drawUsagiCursorFrame } from '../../../web/cursor/usagi-renderer.js';

const RENDERERS = {
  capybara: drawCapybaraCursorFrame, rilakkuma: drawRilakkumaCursorFrame,
  hellokitty: drawHelloKittyCursorFrame, usagi: drawUsagiCursorFrame,
};

/** A 2D context that keeps a log of calls and style settings (numbers rounded to 1e-6). */
function recordingContext() {
  const log = [];
  const norm = (v) => (typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : typeof v === 'object' && v ? '[object]' : v);
  const target = {};
  const ctx = new Proxy(target, {
    get(_, name) {
      if (name === 'log') return log;
      if (name === 'createLinearGradient' || name === 'createRadialGradient') {
        return (...args) => {
          log.push([name, ...args.map(norm)]);
          return { addColorStop: (...a) => log.push(['stop', ...a.map(norm)]) };
        };
      }
      if (name in target) return target[name];
      return (...args) => log.push([String(name), ...args.map(norm)]);
    },
    set(_, name, value) {
      target[name] = value;
      log.push(['=' + String(name), norm(value)]);
      return true;
    },
  });
  return ctx;
}

/** @returns {string} the log of one frame */
function frameLog(draw, stateId, frame, side = 128) {
  const ctx = recordingContext();
  draw(ctx, stateId, frame, side);
  return JSON.stringify(ctx.log);
}

test('frame indices loop in 8, negatives too; not a number is frame 0', () => {
  const cases = [[0, 0], [7, 7], [8, 0], [9, 1], [-1, 7], [-8, 0], [-9, 7], [16, 0], [3.7, 3], [NaN, 0], [Infinity, 0]];
  for (const [input, f] of cases) assert.equal(loopFrame(input), f, String(input));
  const d0 = frameDrivers(0);
  assert.deepEqual([d0.wave, d0.bounce], [0, 0]);
  assert.ok(Math.abs(frameDrivers(2).wave - 1) < 1e-12);
});

for (const [pack, draw] of Object.entries(RENDERERS)) {
  test(`${pack}: every state loops without a seam and moves within its loop; unknown states draw the person scene`, () => {
    let moving = 0;
    for (const { id } of CURSOR_STATES) {
      const f0 = frameLog(draw, id, 0);
      assert.equal(frameLog(draw, id, 8), f0, `${id} frame 8`);
      assert.equal(frameLog(draw, id, -8), f0, `${id} frame -8`);
      assert.equal(frameLog(draw, id, -1), frameLog(draw, id, 7), `${id} frame -1`);
      if (frameLog(draw, id, 2) !== f0) moving++;
    }
    assert.equal(moving, CURSOR_STATES.length, 'every state animates');
    for (const unknown of ['nope', '', 'constructor', '__proto__']) {
      assert.equal(frameLog(draw, unknown, 3), frameLog(draw, 'person', 3), unknown);
    }
  });

  test(`${pack}: every frame saves as often as it restores and is drawn at its side`, () => {
    for (const { id } of CURSOR_STATES) {
      for (const frame of [0, 3, 5]) {
        const ctx = recordingContext();
        draw(ctx, id, frame, 64);
        const count = (name) => ctx.log.filter(([n]) => n === name).length;
        assert.equal(count('save'), count('restore'), `${id}:${frame}`);
        // Without an offscreen canvas: cleared, then scaled from the grid to 64 pixels.
        assert.deepEqual(ctx.log.slice(0, 3), [['save'], ['clearRect', 0, 0, 64, 64], ['scale', 0.5, 0.5]]);
      }
    }
  });
}

test('in frame 0 every pointer anchor is its state\'s hotspot, in every pack', () => {
  for (const pack of CURSOR_PACKS) {
    for (const { id } of CURSOR_STATES) {
      const anchor = placementAnchor(pointerPlacement(/** @type {any} */ (pack.id), id, frameDrivers(0)));
      const spot = pack.hotspots[id];
      assert.deepEqual(anchor, [spot.hotX, spot.hotY], `${pack.id}:${id}`);
    }
  }
});

test('the kit: the busy ring repeats after 12 beads; a theme without style or charm draws citrus and the star', () => {
  const ring = (frame) => {
    const ctx = recordingContext();
    drawThemedSpinRing(ctx, CAPY_CURSOR_THEME, 64, 64, 46, frame);
    return ctx.log.filter(([n]) => n === 'ellipse' || n === '=fillStyle');
  };
  // The charm on the lead bead turns with the 8-frame loop; the beads themselves repeat in 12.
  assert.deepEqual(ring(12), ring(0));
  assert.notDeepEqual(ring(1), ring(0));

  const { style, charm, ...plain } = CAPY_CURSOR_THEME;
  void style; void charm;
  const arrow = (theme) => {
    const ctx = recordingContext();
    drawThemedArrow(ctx, theme);
    return JSON.stringify(ctx.log);
  };
  assert.equal(arrow(plain), arrow({ ...plain, style: 'citrus' }));
  assert.notEqual(arrow(plain), arrow({ ...plain, style: 'honey' }));
  const charmLog = (theme) => {
    const ctx = recordingContext();
    drawCharmMini(ctx, theme, 0, 0);
    return JSON.stringify(ctx.log);
  };
  assert.equal(charmLog(plain), charmLog({ ...plain, charm: 'star' }));
});

test('staging: the mascot behind or in front of the pointer, the steps before and after it in order', () => {
  // A mascot that marks where it is drawn; the pointer is the first gradient in the log.
  const species = {
    ink: '#000', fur: '#FFF', shade: '#EEE', body: { rx: 10, ry: 10, cy: -10 }, head: { rx: 10, ry: 10, cy: -30 },
    shoulder: { dx: 8, y: -18 }, armLength: 8, armRadius: 3, paw: { rx: 3, ry: 3 }, feet: { dx: 5, rx: 4, ry: 3 },
    face: (ctx) => ctx.mark('mascot'),
  };
  const step = (name) => (ctx) => ctx.mark(name);
  const pose = () => ({ x: 60, y: 120 });
  const cases = [
    [{ pose }, ['pointer', 'mascot']],
    [{ pose, behind: true }, ['mascot', 'pointer']],
    [{ pose, before: step('badge'), after: step('prop') }, ['pointer', 'badge', 'mascot', 'prop']],
    [{ pose, behind: true, after: [step('friend'), step('ticks')] }, ['mascot', 'pointer', 'friend', 'ticks']],
  ];
  for (const [staging, order] of cases) {
    const scene = stageScenes(CAPY_CURSOR_THEME, 'capybara', species, { normal: staging }).normal;
    const ctx = recordingContext();
    scene(ctx, frameDrivers(0));
    const seen = ctx.log.flatMap(([n, mark]) => (n === 'mark' ? [mark] : n === 'createLinearGradient' ? ['pointer'] : []));
    assert.deepEqual(seen.filter((m, i) => m !== 'pointer' || seen.indexOf('pointer') === i), order, JSON.stringify(order));
  }

  // Each diagonal leans and reaches its own way, and its ornament turns the other way.
  const turns = [];
  const lean = leaningStagings({ s: 0.9, rot: [-0.14, 0.1], sway: 0.04, reach: 2.3 }, (_ctx, turn) => turns.push(turn));
  const d = frameDrivers(2);
  assert.deepEqual(
    [lean.diagonal1.pose(d), lean.diagonal2.pose(d)].map((p) => [p.rot, p.arms, p.look]),
    [[-0.14 - 0.04 * d.wave, [2.3, 0.4], -1], [0.1 + 0.04 * d.wave, [0.4, 2.3], 1]],
  );
  lean.diagonal1.after(recordingContext(), d);
  lean.diagonal2.after(recordingContext(), d);
  assert.deepEqual(turns, [d.phase / 4, -d.phase / 4]);
});
