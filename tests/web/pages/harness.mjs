// Shared harness of the page tests: a static server over web/ (and test fixtures) with the
// content types of the embedded set; the browser is the end-to-end tests' headless Chromium.
import { after, before } from 'node:test';
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium, repoRoot, waitFor, webglFault } from '../../e2e/support.mjs';

export { repoRoot, launchChromium as launchBrowser, waitFor, webglFault };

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
 * Bytes a page sends back as base64 text (see `base64Bytes` in fixtures/drawing.js): Playwright
 * encodes an array value by value, which takes seconds for the 291,200 pixels of a canvas.
 * @param {string} text @returns {Uint8Array}
 */
export const pageBytes = (text) => new Uint8Array(Buffer.from(text, 'base64'));

/** A record from a page whose `alpha` came as base64 text, with the bytes in its place. @param {{alpha: string}} record */
export const withAlpha = (record) => ({ ...record, alpha: pageBytes(record.alpha) });

/**
 * The alpha of every pixel of the pet's WebGL canvas `#pet` (its buffer is preserved), drawn at
 * the 560 x 520 design size, so transparency is measured, not the page's white.
 * @param {import('playwright-core').Page} page @returns {Promise<Uint8Array>}
 */
export const petCanvasAlpha = async (page) => pageBytes(await page.evaluate(() => {
  const c = document.createElement('canvas');
  c.width = 560; c.height = 520;
  const ctx = c.getContext('2d');
  ctx.drawImage(document.getElementById('pet'), 0, 0, 560, 520);
  const data = ctx.getImageData(0, 0, 560, 520).data;
  const alpha = new Uint8Array(560 * 520);
  for (let i = 0; i < alpha.length; i++) alpha[i] = data[i * 4 + 3];
  return import('/__fixtures__/drawing.js').then(({ base64Bytes }) => base64Bytes(alpha));
}));
