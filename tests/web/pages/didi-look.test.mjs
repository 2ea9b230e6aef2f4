// The didi drawn by headless Chromium (SwiftShader WebGL 2) at rest, typing, walking and lying:
// a silhouette inside its own hit region (which follows it as it gets up and moves), transparency
// outside it. The screenshots are kept in MIZZLET_SHOT_DIR (else a temporary folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pageSuite, petCanvasAlpha, webglFault } from './harness.mjs';

const suite = pageSuite();

for (const pose of ['rest', 'typing', 'walking', 'lying']) {
  test(`the didi ${pose}: a silhouette in its hit region, clear around it`, async () => {
    const page = await suite.browser.newPage({ viewport: { width: 560, height: 520 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => { if (/THREE|shader|live3d/i.test(m.text()) || webglFault(m.text())) errors.push(m.text()); });
    await page.goto(`${suite.server.base}/__fixtures__/didi.html?pose=${pose}`);
    const info = await page.waitForFunction(() => window.didi, null, { timeout: 120000 }).then((h) => h.jsonValue());
    const alpha = await petCanvasAlpha(page);
    const dir = process.env.MIZZLET_SHOT_DIR ?? await mkdtemp(path.join(tmpdir(), 'didi-shots-'));
    const shot = path.join(dir, `didi-${pose}.png`);
    await writeFile(shot, await page.locator('#pet').screenshot({ omitBackground: true }));
    console.log(`# screenshot: ${shot}`);
    await page.close();

    assert.deepEqual(errors, []);
    if (pose === 'walking') assert.ok(info.pose?.speed > 0.3, `it walks (${JSON.stringify(info.pose)})`);
    if (pose === 'lying') assert.ok(info.pose?.lie > 0.95, `it lies down (${JSON.stringify(info.pose)})`);
    if (pose === 'walking' || pose === 'lying') assert.ok(info.hitVersion > 0, 'the hit region followed the moving silhouette');
    const [head, body] = info.hit.ellipses;
    const inEllipse = (x, y, [cx, cy, rx, ry]) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
    const inside = (x, y) => info.hit.ellipses.some((e) => inEllipse(x, y, e)) ||
      info.hit.rects.some(([x0, y0, x1, y1]) => x >= x0 && x <= x1 && y >= y0 && y <= y1);
    let opaqueOut = 0, headIn = 0, headPixels = 0, bodyIn = 0, bodyPixels = 0;
    for (let y = 0; y < 520; y++) {
      for (let x = 0; x < 560; x++) {
        const a = alpha[y * 560 + x];
        if (inEllipse(x, y, head)) { headPixels++; if (a > 200) headIn++; }
        if (inEllipse(x, y, body)) { bodyPixels++; if (a > 200) bodyIn++; }
        if (!inside(x, y) && a > 8) opaqueOut++;
      }
    }
    assert.ok(headIn > headPixels * 0.5, `the head fills its ellipse (${headIn} of ${headPixels})`);
    assert.ok(bodyIn > bodyPixels * 0.35, `the body fills its ellipse (${bodyIn} of ${bodyPixels})`);
    assert.ok(opaqueOut < 1500, `clear outside the hit region (${opaqueOut} drawn pixels)`);
    assert.ok(info.stats.calls > 10, `the figure is drawn (${info.stats.calls} calls)`);
  });
}
