// The four pack renderers in headless Chromium, through the real sticker compositor: in frame 0
// of every state the pointer's tip or centre sits on the pack's hotspot (pixels drawn there,
// nothing just beyond the tip or the ends), the frame is transparent outside its white rim,
// frames loop in 8, and the hotspot stays on the drawing at a payload's bitmap side.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { pageSuite } from './harness.mjs';
import { CURSOR_PACKS, CURSOR_STATES } from '../../../web/cursor/cursor-packs.js';
import { frameDrivers, pointerPlacement } from '../../../web/cursor/scene-kit.js';
import { scaleHotspot } from '../../../web/cursor/pack-builder.js';

const suite = pageSuite();

/**
 * Points (grid units, from the anchor) that the pointer shape must cover and points just past
 * its tip or its ends that must stay clear, for a state's placement at rest.
 * @returns {{opaque: number[][], clear: number[][]}}
 */
function probesFor(p) {
  const around = (n, d) => [[n * d, 0], [-n * d, 0], [0, n * d], [0, -n * d]];
  switch (p.shape) {
    case 'arrow': return { opaque: [[0, 0], [2, 6]], clear: [[-5, -5], [0, -6], [-6, 0]] };
    case 'hand': return { opaque: [[0, 0], [0, 6]], clear: [[0, -6], [-7, -4], [7, -4]] };
    case 'up': return { opaque: [[0, 0], [0, 6]], clear: [[0, -6], [-6, -2], [6, -2]] };
    case 'pen': return { opaque: [[0, 0], [5, 6]], clear: [[-5, -5], [0, -6], [-6, 0]] };
    case 'ibeam': return { opaque: [[0, 0], [0, -p.half + 1], [0, p.half - 1]], clear: [[0, -p.half - 6], [0, p.half + 6], [-12, 0], [12, 0]] };
    case 'crosshair': return { opaque: [[0, 0], ...around(1, p.arm - 1)], clear: around(1, p.arm + 6) };
    case 'prohibition': return { opaque: [[0, 0], [p.r - 1, 0], [-(p.r - 1), 0]], clear: around(1, p.r + 6) };
    case 'move': return { opaque: [[0, 0], ...around(1, p.span - 2)], clear: around(1, p.span + 6) };
    case 'ring': return { opaque: around(1, p.r), clear: [[p.r + 11, 0], [-(p.r + 11), 0], [0, p.r + 11]] };
    case 'double': {
      const [c, s] = [Math.cos(p.angle), Math.sin(p.angle)];
      const at = (k) => [k * c, k * s];
      return { opaque: [[0, 0], at(p.half - 2), at(-(p.half - 2))], clear: [at(p.half + 6), at(-(p.half + 6))] };
    }
    default: throw new Error(`no probes for ${p.shape}`);
  }
}

/** In the page: draws frames and reports what the probes found. */
async function inspect(page, pack, checks) {
  return page.evaluate(async ({ pack, checks }) => {
    const { loadCursorRenderer } = await import('/cursor/pack-builder.js');
    const draw = await loadCursorRenderer(pack);
    const frame = (state, f, side) => {
      const c = document.createElement('canvas');
      c.width = side;
      c.height = side;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      draw(ctx, state, f, side);
      return ctx.getImageData(0, 0, side, side).data;
    };
    const out = [];
    for (const { state, opaque, clear, hot45 } of checks) {
      const px = frame(state, 0, 128);
      const alpha = (x, y) => px[(Math.floor(y) * 128 + Math.floor(x)) * 4 + 3];
      const eighth = frame(state, 8, 128);
      let same = px.length === eighth.length;
      for (let i = 0; same && i < px.length; i++) same = px[i] === eighth[i];
      let drawn = 0;
      const rimNotWhite = [];
      for (let y = 1; y < 127; y++) {
        for (let x = 1; x < 127; x++) {
          const i = (y * 128 + x) * 4;
          if (px[i + 3] === 0) continue;
          if (px[i + 3] > 200) drawn++;
          const edge = [[1, 0], [-1, 0], [0, 1], [0, -1]].some(([dx, dy]) => px[((y + dy) * 128 + x + dx) * 4 + 3] === 0);
          if (edge && (px[i] < 200 || px[i + 1] < 200 || px[i + 2] < 200)) rimNotWhite.push([x, y, px[i], px[i + 1], px[i + 2], px[i + 3]]);
        }
      }
      const small = frame(state, 0, 45);
      out.push({
        state,
        opaque: opaque.map(([x, y]) => alpha(x, y)),
        clear: clear.map(([x, y]) => alpha(x, y)),
        corners: [alpha(0, 0), alpha(127, 0), alpha(0, 127), alpha(127, 127)],
        drawnShare: drawn / (126 * 126),
        rimNotWhite: rimNotWhite.slice(0, 5),
        loops: same,
        hot45: small[(hot45[1] * 45 + hot45[0]) * 4 + 3],
      });
    }
    return out;
  }, { pack, checks });
}

for (const pack of CURSOR_PACKS) {
  test(`${pack.id}: frame 0 of every state puts the pointer on the hotspot, inside a white rim on a clear frame`, async () => {
    const page = await suite.browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    try {
      await page.goto(`${suite.server.base}/__fixtures__/cursor-sheet.html`);
      const checks = CURSOR_STATES.map(({ id }) => {
        const placement = pointerPlacement(pack.id, id, frameDrivers(0));
        const { hotX, hotY } = pack.hotspots[id];
        const { opaque, clear } = probesFor(placement);
        const shift = ([x, y]) => [hotX + x, hotY + y];
        const small = scaleHotspot(hotX, hotY, 45);
        return { state: id, opaque: opaque.map(shift), clear: clear.map(shift), hot45: [small.hotX, small.hotY] };
      });
      const results = await inspect(page, pack.id, checks);
      for (const r of results) {
        const where = `${pack.id}:${r.state}`;
        assert.ok(r.opaque.every((a) => a > 200), `${where}: drawn on the anchor and along the shape ${JSON.stringify(r.opaque)}`);
        assert.ok(r.clear.every((a) => a === 0), `${where}: nothing just past the tip or ends ${JSON.stringify(r.clear)}`);
        assert.deepEqual(r.corners, [0, 0, 0, 0], `${where}: corners`);
        assert.ok(r.drawnShare > 0.08 && r.drawnShare < 0.75, `${where}: drawn share ${r.drawnShare}`);
        assert.deepEqual(r.rimNotWhite, [], `${where}: the outermost pixels are the white rim`);
        assert.ok(r.loops, `${where}: frame 8 is frame 0`);
        assert.ok(r.hot45 > 128, `${where}: the scaled hotspot is on the drawing at 45 px (${r.hot45})`);
      }
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
}
