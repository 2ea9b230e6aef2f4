// The doll drawn by headless Chromium (SwiftShader WebGL 2) at rest, typing and sulking: a
// silhouette inside its own hit region, transparency outside it. The screenshots are kept in
// MIZZLET_SHOT_DIR (else a temporary folder) for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pageSuite, petCanvasAlpha, webglFault } from './harness.mjs';

const suite = pageSuite();

for (const pose of ['rest', 'typing', 'sulking']) {
  test(`the doll ${pose}: a silhouette in its hit region, clear around it`, async () => {
    const page = await suite.browser.newPage({ viewport: { width: 560, height: 520 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => { if (/THREE|shader|live3d/i.test(m.text()) || webglFault(m.text())) errors.push(m.text()); });
    await page.goto(`${suite.server.base}/__fixtures__/doll.html?pose=${pose}`);
    const info = await page.waitForFunction(() => window.doll, null, { timeout: 60000 }).then((h) => h.jsonValue());
    const [width, height] = [560, 520];
    const alpha = await petCanvasAlpha(page);
    const dir = process.env.MIZZLET_SHOT_DIR ?? await mkdtemp(path.join(tmpdir(), 'doll-shots-'));
    const shot = path.join(dir, `doll-${pose}.png`);
    await writeFile(shot, await page.locator('#pet').screenshot({ omitBackground: true }));
    console.log(`# screenshot: ${shot}`);
    await page.close();

    const inside = (x, y) => {
      for (const [cx, cy, rx, ry] of info.hit.ellipses) if (((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1) return true;
      return info.hit.rects.some(([x0, y0, x1, y1]) => x >= x0 && x <= x1 && y >= y0 && y <= y1);
    };
    let opaqueIn = 0, opaqueOut = 0, pixelsIn = 0;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const a = alpha[y * width + x];
        if (inside(x, y)) { pixelsIn++; if (a > 200) opaqueIn++; } else if (a > 8) opaqueOut++;
      }
    }
    assert.ok(opaqueIn > pixelsIn * 0.35, `the doll fills its hit region (${opaqueIn} of ${pixelsIn})`);
    // The region is taken once at rest; a typing doll leans over the board, a little beyond it.
    assert.ok(opaqueOut < (pose === 'typing' ? 3000 : 400), `clear outside the hit region (${opaqueOut} drawn pixels)`);
    assert.deepEqual(errors, []);
    if (pose === 'sulking') assert.ok(info.mood.strike > 0.9 && info.mood.grumpy > 0.9, JSON.stringify(info.mood));
    assert.ok(info.stats.calls > 10, `both passes draw (${info.stats.calls} calls)`);
  });
}
