// The capybara's frame cost in headless Chromium (SwiftShader WebGL 2) beside an empty three.js
// scene on the same harness, per quality tier, its draw calls and triangles from `stats()`, and
// its creation: how long until a cold page has the pet, meshing in workers against meshing on
// the page's thread, and the longest stretch the page's thread is blocked (the loader meshes in
// workers in the high tier, on the page in the low tier, where a worker's start costs more).
// The frame pages (capybara and anchor, high and low) are loaded side by side and take turns,
// ROUNDS batches of FRAMES frames each, so all of them see the same machine load; medians of the
// batches are reported. Usage: node capybara_frame.mjs [ROUNDS] [FRAMES]
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser, startServer } from '../../tests/web/pages/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const FRAMES = Number(process.argv[3] ?? 60);
const WARM_FRAMES = 60;
const pageFile = path.join(path.dirname(fileURLToPath(import.meta.url)), 'capybara_frame.html');

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
const fixed = (v, digits = 2) => v.toFixed(digits);

const server = await startServer();
const browser = await launchBrowser();
try {
  const body = await readFile(pageFile, 'utf8');
  const load = async (query) => {
    const page = await browser.newPage({ viewport: { width: 560, height: 520 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // The bench page is served from the harness's origin, beside the pages it imports.
    await page.route(`${server.base}/__bench__/**`, (route) => route.fulfill({ contentType: 'text/html', body }));
    await page.goto(`${server.base}/__bench__/capybara_frame.html?${query}`);
    await page.waitForFunction(() => window.bench, null, { timeout: 180000 }).catch(() => {
      throw new Error(`the bench page (${query}) did not start: ${errors.join('; ')}`);
    });
    return page;
  };

  // Creation, cold: a fresh page each time, the two ways taking turns.
  for (const perf of ['high', 'low']) {
    const times = { worker: [], main: [] }, blocks = { worker: [], main: [] };
    for (let round = 0; round < 3; round++) {
      for (const mesh of ['worker', 'main']) {
        const page = await load(`what=create&perf=${perf}&mesh=${mesh}`);
        const r = await page.evaluate(() => window.bench);
        if (!r.ok) throw new Error(`no capybara was created (${perf}, ${mesh})`);
        times[mesh].push(r.readyMs);
        blocks[mesh].push(r.longestBlockMs);
        await page.close();
      }
    }
    console.log(`capybara creation, ${perf} tier (ms until a cold page has the pet, median of 3; anchor: meshing on the ` +
      `page's thread): ${fixed(median(times.worker), 0)} ms vs ${fixed(median(times.main), 0)} ms = ` +
      `${fixed(median(times.worker) / median(times.main))}x`);
    console.log(`capybara creation, ${perf} tier (longest block of the page's thread while creating, ms; meshing in workers ` +
      `vs on the page's thread): ${fixed(median(blocks.worker), 0)} ms vs ${fixed(median(blocks.main), 0)} ms = ` +
      `${fixed(median(blocks.worker) / median(blocks.main))}x`);
  }

  const sides = [];
  for (const perf of ['high', 'low']) {
    for (const what of ['capy', 'anchor']) {
      const page = await load(`what=${what}&perf=${perf}`);
      await page.evaluate((n) => window.bench.run(n), WARM_FRAMES);
      sides.push({ what, perf, page, ms: [] });
    }
  }
  for (let round = 0; round < ROUNDS; round++) {
    for (const side of sides) side.ms.push((await side.page.evaluate((n) => window.bench.run(n), FRAMES)) / FRAMES);
  }
  const find = (what, perf) => sides.find((s) => s.what === what && s.perf === perf);
  const stats = {};
  for (const perf of ['high', 'low']) {
    const capy = median(find('capy', perf).ms);
    const anchor = median(find('anchor', perf).ms);
    stats[perf] = await find('capy', perf).page.evaluate(() => window.bench.stats());
    console.log(`capybara frame, ${perf} tier (ms per frame in headless Chromium, SwiftShader, 560 x 520 at ratio ` +
      `${stats[perf].dpr}, median of ${ROUNDS} x ${FRAMES} frames while typing; anchor: an empty three.js scene on ` +
      `the same kind of renderer): ${fixed(capy)} ms vs ${fixed(anchor)} ms = ${fixed(capy / anchor)}x`);
  }
  const { high, low } = stats;
  console.log(`capybara draw calls per frame (stats(), high tier vs low tier): ${high.drawCalls} vs ${low.drawCalls} = ` +
    `${fixed(high.drawCalls / low.drawCalls)}x`);
  console.log(`capybara triangles per frame (stats(), high tier vs low tier): ${high.triangles} vs ${low.triangles} = ` +
    `${fixed(high.triangles / low.triangles)}x`);
} finally {
  await browser.close();
  await server.close();
}
