import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser } from './harness.mjs';

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('a page imports the vendored three.js as an ES module in Chromium', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.base}/__fixtures__/three-probe.html`);
  const probe = await page.waitForFunction(() => window.probe).then((h) => h.jsonValue());
  assert.deepEqual(probe, { revision: '160', children: 1 });
  assert.deepEqual(errors, []);
});
