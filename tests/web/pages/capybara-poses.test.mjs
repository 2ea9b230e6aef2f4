// The capybara engine drawn by headless Chromium (SwiftShader WebGL 2) at rest, typing,
// covering its eyes, docked at a screen edge and in a lounge: a silhouette inside the region the page
// sends as the window's hit shape (the pet's own region; at an edge, the page's edge strip) and
// the canvas clear well outside it. The screenshots are kept in MIZZLET_SHOT_DIR (else a
// temporary folder) for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pageSuite, withAlpha } from './harness.mjs';
import { buildHitShape } from '../../../web/pet-page/stage/hit-shape.js';

const suite = pageSuite();

const inside = (hit, x, y) => hit.ellipses.some(([cx, cy, rx, ry]) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1) ||
  hit.rects.some(([x0, y0, x1, y1]) => x >= x0 && x <= x1 && y >= y0 && y <= y1);

// [pose, the share of the region's pixels the pet and desk must cover, the pixels that may lie
// far outside it (a lounge that dozes off lets its Zzz float up and away, as the page expects)],
// in the order played.
const POSES = [['rest', 0.30, 60], ['typing', 0.30, 60], ['cover', 0.30, 60], ['docked', 0.20, 60], ['lounging', 0.25, 5000]];

test(`the capybara ${POSES.map(([p]) => p).join(', ')}: each a silhouette in its hit region, clear around it`, async () => {
  const page = await suite.browser.newPage({ viewport: { width: 560, height: 520 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if ((m.type() === 'error' || m.type() === 'warning') && !/GL Driver Message|favicon|Failed to load resource/.test(m.text())) errors.push(m.text());
  });
  await page.goto(`${suite.server.base}/__fixtures__/capybara-live.html?tier=high`);
  const { buildMs } = await page.waitForFunction(() => window.capy, null, { timeout: 200000 }).then((h) => h.jsonValue());
  const dir = process.env.MIZZLET_SHOT_DIR ?? await mkdtemp(path.join(tmpdir(), 'capybara-live-'));
  console.log(`# engine built in ${buildMs.toFixed(0)} ms`);
  let lastVersion = 0;
  for (const [pose, share, farLimit] of POSES) {
    const info = withAlpha(await page.evaluate((p) => window.pose(p), pose));
    const shot = path.join(dir, `capybara-live-${pose}.png`);
    await page.locator('#pet').screenshot({ path: shot, omitBackground: true });
    console.log(`# ${pose}: ${info.stats.drawCalls} draws, ${info.stats.triangles} triangles; ${shot}`);
    assert.deepEqual(errors, [], pose);
    assert.equal(info.glError, 0);
    assert.equal(info.width, 560, 'drawn at ratio 1');
    // At an edge the page sends only its edge strip as the window's region.
    const hit = buildHitShape({ live: /** @type {any} */ ({ hit: info.hit }), hiddenAtEdge: pose === 'docked' ? 'left' : null,
      hudBoxes: [], offX: 0, offY: 0, uiScale: 1 });
    let region = 0, opaqueIn = 0, opaqueOut = 0, far = 0;
    for (let y = 0; y < info.height; y++) {
      for (let x = 0; x < info.width; x++) {
        const a = info.alpha[y * info.width + x];
        if (inside(hit, x, y)) { region++; if (a > 200) opaqueIn++; } else if (a > 8) {
          opaqueOut++;
          if (!inside(hit, x - 40, y) && !inside(hit, x + 40, y) && !inside(hit, x, y - 40) && !inside(hit, x, y + 40)) far++;
        }
      }
    }
    assert.ok(opaqueIn > region * share, `${pose}: the pet fills its hit region (${opaqueIn} of ${region})`);
    // The region is a coarse shape: a little may spill past it, nothing lies far from it.
    assert.ok(far < farLimit, `${pose}: nothing drawn far outside the hit region (${far} pixels; ${opaqueOut} just outside)`);
    if (pose === 'lounging') {
      assert.ok(info.hitVersion > lastVersion, 'a lounge replaces the hit region');
      assert.notDeepEqual(info.hit, { ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] });
    } else assert.equal(info.hitVersion, 0, `${pose}: the default region stays`);
    if (pose === 'docked') {
      // Docked at the left edge: the pet clings to the canvas's left side, the keyboard hidden.
      const left = info.alpha.filter((a, i) => a > 200 && i % info.width < 140).length;
      const right = info.alpha.filter((a, i) => a > 200 && i % info.width > 300).length;
      assert.ok(left > 2000 && right < 200, `at the left edge (${left} left, ${right} right)`);
    }
    lastVersion = info.hitVersion;
  }
  await page.close();
});

test('in a real browser the loader meshes in two module workers, and their meshes equal the page\'s own', async () => {
  const page = await suite.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.server.base}/__fixtures__/capybara-worker.html`);
  const m = await page.waitForFunction(() => window.meshed, null, { timeout: 120000 }).then((h) => h.jsonValue());
  await page.close();
  assert.deepEqual(errors, []);
  assert.deepEqual(m.how, { body: 'worker', hand: 'worker' });
  assert.equal(m.same, true, 'the worker\'s body mesh is the one the page would make');
  assert.ok(m.bodyWeights > 0 && m.handCrease > 0);
  assert.deepEqual(m.types, ['Float32Array', 'Uint32Array', 'Float32Array'], 'typed arrays survive the trip');
});
