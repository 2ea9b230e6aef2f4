// The three figure skins drawn by headless Chromium (SwiftShader WebGL 2) at rest and typing:
// a silhouette inside each one's own hit region, transparency outside it, no shader or page
// error. The screenshots are kept in MIZZLET_SHOT_DIR (else a temporary folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pageSuite, petCanvasAlpha, webglFault } from './harness.mjs';

const suite = pageSuite();

for (const skin of ['usagi', 'hellokitty', 'rilakkuma']) {
  for (const pose of ['rest', 'typing']) {
    test(`${skin} ${pose}: a silhouette in its hit region, clear around it`, async () => {
      const page = await suite.browser.newPage({ viewport: { width: 560, height: 520 } });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('console', (m) => { if (/THREE|shader|live3d/i.test(m.text()) || webglFault(m.text())) errors.push(m.text()); });
      await page.goto(`${suite.server.base}/__fixtures__/figure.html?skin=${skin}&pose=${pose}`);
      const info = await page.waitForFunction(() => window.figure, null, { timeout: 60000 }).then((h) => h.jsonValue())
        .catch((e) => { throw new Error(`${e.message}: ${errors.join('; ')}`); });
      const alpha = await petCanvasAlpha(page);
      const dir = process.env.MIZZLET_SHOT_DIR ?? await mkdtemp(path.join(tmpdir(), 'figure-shots-'));
      const shot = path.join(dir, `${skin}-${pose}.png`);
      await writeFile(shot, await page.locator('#pet').screenshot({ omitBackground: true }));
      console.log(`# screenshot: ${shot}`);
      await page.close();

      const [[cx, cy, rx, ry]] = info.hit.ellipses;
      const inEllipse = (x, y) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
      const inside = (x, y) => inEllipse(x, y) || info.hit.rects.some(([x0, y0, x1, y1]) => x >= x0 && x <= x1 && y >= y0 && y <= y1);
      let figureIn = 0, figurePixels = 0, opaqueOut = 0;
      for (let y = 0; y < 520; y++) {
        for (let x = 0; x < 560; x++) {
          const a = alpha[y * 560 + x];
          if (inEllipse(x, y) && y < info.hit.rects[0][1]) { figurePixels++; if (a > 200) figureIn++; }
          if (!inside(x, y) && a > 8) opaqueOut++;
        }
      }
      // The figure alone (above the desk) fills much of its ellipse; the rest of the canvas is clear.
      assert.ok(figureIn > figurePixels * 0.4, `the figure fills its hit ellipse (${figureIn} of ${figurePixels})`);
      assert.ok(opaqueOut < 2500, `clear outside the hit region (${opaqueOut} drawn pixels)`);
      assert.deepEqual(errors, []);
      assert.deepEqual(info.mood, { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
      assert.ok(info.stats.drawCalls > 20, `drawn (${info.stats.drawCalls} calls)`);
    });
  }
}
