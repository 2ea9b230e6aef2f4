// Shared harness of the page tests: a static server over web/ (and test fixtures) with the
// content types of the embedded set; the browser is the end-to-end tests' headless Chromium.
import { after, before } from 'node:test';
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium, repoRoot } from '../../e2e/support.mjs';

export { repoRoot, launchChromium as launchBrowser };

const here = path.dirname(fileURLToPath(import.meta.url));

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.mjs': 'text/javascript', '.png': 'image/png' };

// Serves `/__fixtures__/...` from tests/web/pages/fixtures and everything else from web/.
export async function startServer() {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const rel = decodeURIComponent(url.pathname);
    const root = rel.startsWith('/__fixtures__/') ? path.join(here, 'fixtures') : path.join(repoRoot, 'web');
    const file = path.join(root, rel.replace(/^\/__fixtures__\//, '/'));
    if (!file.startsWith(root)) { res.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { base: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

// Registers a test file's hooks for one static server and one browser shared by its tests;
// `server` and `browser` are set on the returned object once the tests run.
export function pageSuite() {
  const suite = {};
  before(async () => {
    suite.server = await startServer();
    suite.browser = await launchChromium();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}

/**
 * The alpha of every pixel of the pet's WebGL canvas `#pet` (its buffer is preserved), drawn at
 * the 560 x 520 design size, so transparency is measured, not the page's white.
 * @param {import('playwright-core').Page} page @returns {Promise<number[]>}
 */
export const petCanvasAlpha = (page) => page.evaluate(() => {
  const c = document.createElement('canvas');
  c.width = 560; c.height = 520;
  const ctx = c.getContext('2d');
  ctx.drawImage(document.getElementById('pet'), 0, 0, 560, 520);
  const data = ctx.getImageData(0, 0, 560, 520).data;
  return Array.from({ length: 560 * 520 }, (_, i) => data[i * 4 + 3]);
});
