// Pet skins' frame cost in headless Chromium (SwiftShader WebGL 2) beside an empty three.js scene
// on the same harness, per quality tier, their creation time, and their draw calls and triangles
// from `stats()`.
// All pages (each skin and the anchor, high and low) are loaded side by side and take turns,
// ROUNDS batches of FRAMES frames each, so all of them see the same machine load; medians of the
// batches are reported. Usage: node pet_frame.mjs ROUNDS FRAMES SKIN...
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser, startServer } from '../../tests/web/pages/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const FRAMES = Number(process.argv[3] ?? 60);
const SKINS = process.argv.slice(4);
const WARM_FRAMES = 60;
const TIERS = ['high', 'low'];
const pageFile = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pet_frame.html');

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
const fixed = (v, digits = 2) => v.toFixed(digits);

if (!SKINS.length) throw new Error('name at least one skin');
const server = await startServer();
const browser = await launchBrowser();
try {
  const body = await readFile(pageFile, 'utf8');
  const open = async (what, perf) => {
    const page = await browser.newPage({ viewport: { width: 560, height: 520 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // The bench page is served from the harness's origin, beside the pages it imports.
    await page.route(`${server.base}/__bench__/**`, (route) => route.fulfill({ contentType: 'text/html', body }));
    await page.goto(`${server.base}/__bench__/pet_frame.html?what=${what}&perf=${perf}`);
    await page.waitForFunction(() => window.bench, null, { timeout: 60000 }).catch(() => {
      throw new Error(`the ${what} page (${perf}) did not start: ${errors.join('; ')}`);
    });
    await page.evaluate((n) => window.bench.run(n), WARM_FRAMES);
    return { what, perf, page, ms: [] };
  };
  const sides = [];
  for (const perf of TIERS) for (const what of [...SKINS, 'anchor']) sides.push(await open(what, perf));
  for (let round = 0; round < ROUNDS; round++) {
    for (const side of sides) side.ms.push((await side.page.evaluate((n) => window.bench.run(n), FRAMES)) / FRAMES);
  }
  const find = (what, perf) => sides.find((s) => s.what === what && s.perf === perf);
  for (const skin of SKINS) {
    const stats = {};
    for (const perf of TIERS) {
      const ours = median(find(skin, perf).ms);
      const anchor = median(find('anchor', perf).ms);
      stats[perf] = await find(skin, perf).page.evaluate(() => window.bench.stats());
      console.log(`${skin} frame, ${perf} tier (ms per frame in headless Chromium, SwiftShader, 560 x 520 at ratio ` +
        `${stats[perf].dpr}, median of ${ROUNDS} x ${FRAMES} frames while typing; anchor: an empty three.js scene on ` +
        `the same renderer): ${fixed(ours)} ms vs ${fixed(anchor)} ms = ${fixed(ours / anchor)}x`);
    }
    for (const perf of TIERS) {
      const ours = await find(skin, perf).page.evaluate(() => window.bench.creationMs);
      const anchor = await find('anchor', perf).page.evaluate(() => window.bench.creationMs);
      console.log(`${skin} creation, ${perf} tier (ms from the factory through the first frame read back, headless Chromium; ` +
        `anchor: the kit's renderer with an empty scene, made and drawn once): ${fixed(ours)} ms vs ${fixed(anchor)} ms = ${fixed(ours / anchor)}x`);
    }
    const { high, low } = stats;
    console.log(`${skin} draw calls per frame (stats(), high tier vs low tier): ${high.calls} vs ${low.calls} = ${fixed(high.calls / low.calls)}x`);
    console.log(`${skin} triangles per frame (stats(), high tier vs low tier): ${high.triangles} vs ${low.triangles} = ` +
      `${fixed(high.triangles / low.triangles)}x`);
  }
} finally {
  await browser.close();
  await server.close();
}
