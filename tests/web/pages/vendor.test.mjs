import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './harness.mjs';

const suite = pageSuite();

test('a page imports the vendored three.js as an ES module in Chromium', async () => {
  const page = await suite.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.server.base}/__fixtures__/three-probe.html`);
  const probe = await page.waitForFunction(() => window.probe).then((h) => h.jsonValue());
  assert.deepEqual(probe, { revision: '160', children: 1 });
  assert.deepEqual(errors, []);
});
