// The pet page feeding the day's statistics and building the daily poster, with a fake page
// interface and a driven clock: global keys reach the day record after the save delay, and the
// poster command asks for today's tokens and hands a 960 x 600 PNG to the card window.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { pageSuite } from './harness.mjs';
import { advance, openPetPage } from './pet-page-support.mjs';

const suite = pageSuite();

const dayKey = (page) => page.evaluate(() => {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `mizzlet.stats.${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
});

test('global keys are counted, a start alone writes no statistics, and the poster reaches the card window', async () => {
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, { storage: { 'mizzlet.skin': 'capybara' } });
  try {
    await advance(page, 2000);
    const key = await dayKey(page);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), null, 'nothing before any use');

    for (const label of ['A', 'B', 'C']) {
      await page.evaluate((l) => window.__fakeShell.emit('pet-input', { kind: 'keydown', label: l }), label);
      await page.evaluate((l) => window.__fakeShell.emit('pet-input', { kind: 'keyup', label: l }), label);
    }
    await advance(page, 1000);
    const day = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key));
    assert.equal(day.keys, 3);
    assert.equal(day.peakKpm, 3);

    await page.evaluate(() => window.__fakeShell.emit('pet-command', 'action:kelo-card:light:next'));
    await page.waitForFunction(() => window.__fakeShell.invoked('open_kelo_card_window').length > 0);
    const usage = await page.evaluate(() => window.__fakeShell.invoked('get_daily_ai_usage').map((e) => e.args));
    const midnight = await page.evaluate(() => new Date(new Date().setHours(0, 0, 0, 0)).getTime());
    assert.deepEqual(usage.at(-1), { sinceMs: midnight });
    const [card] = await page.evaluate(() => window.__fakeShell.invoked('open_kelo_card_window').map((e) => e.args));
    assert.equal(card.posterTheme, 'light');
    assert.equal(card.filename, `Mizzlet-Report-${key.slice('mizzlet.stats.'.length)}.png`);
    assert.match(card.summary, / · 3 键（约 1 字） · 峰值 3 KPM$/);
    assert.match(card.caption, /^今日桌面专注战报 🐾/);
    assert.equal(card.angleLabel, '', 'one perspective: no label');
    const png = Buffer.from(card.data.slice('data:image/png;base64,'.length), 'base64');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [960, 600]);
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.posterTheme')), 'light');
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.payoffIdx')), '1');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
