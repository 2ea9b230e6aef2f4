// The quota card page in Chromium: the board fed through the page's debug object (cards,
// tones, source pills, filters, clocks, expiring pills, masked keys, text never read as
// markup) and the page on a fake quota side (accounts added, edited, calibrated, given a reset
// card and removed through the editor; a refused save; options, moves and the mode event; a
// board still being read asked for again).
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { pageSuite } from './harness.mjs';
import { H, T0, cardNames, cardTexts, createQuotaBus, openQuotaPage, tabTexts } from './quota-support.mjs';

const suite = pageSuite();

const item = (over = {}) => ({
  id: 'codex::1', provider: 'codex', account_id: '', account_label: '', is_active: false, name: 'Codex', plan: 'Pro',
  color: '', remaining_pct: 60, quota_known: true, cycle: '5h', window_label: '5h 窗', reset_at_ms: T0 + 90_000_000,
  auto_reset: true, secondary_window: null, reset_card: null, strengths: '', source: 'local-live', used_today_tokens: 0,
  used_window_tokens: 0, used_today_usd: 0, extra_accounts_count: 0, last_seen_ms: T0, usage_detail: '', expiring_hint: '',
  expiring_at_ms: 0, data_origin: 'local', stale: false, note: '', ...over,
});

const KEY = 'sk-proj-abcdefghijklmnop1234';

// Five accounts: enough for the tab bar.
const BOARD = {
  now_ms: T0,
  items: [
    item({ id: 'codex::1', account_label: 'me@example.com', is_active: true, usage_detail: '今日 2 次会话' }),
    item({ id: 'claude::1', provider: 'claude', name: 'Claude Code', remaining_pct: 12, source: 'manual', reset_at_ms: T0 + 3_725_000,
      reset_card: { enabled: true, label: 'Max 卡', count: 2, expires_at_ms: T0 + 30 * H, cooldown_until_ms: null, cooldown_hours: 120 } }),
    item({ id: 'antigravity::1', provider: 'antigravity', name: 'Antigravity', quota_known: false, reset_at_ms: 0,
      used_window_tokens: 1_234_567, used_today_tokens: 1_500, note: '' }),
    item({ id: 'trae::1', provider: 'trae', name: 'Trae CN', stale: true, remaining_pct: 30, account_label: KEY }),
    item({ id: 'custom::1', provider: '', name: '<img src=x onerror="window.__owned=1">', remaining_pct: 33,
      expiring_hint: '3 天后到期', reset_at_ms: T0 + 10 * 24 * H, quota_known: true, source: 'local-obs' }),
  ],
  discovered_extras: [],
  recommendation: { urgency: 'urgent', headline: '先用 Claude Code', reason: '剩余会在 1 小时后作废', secondary_tip: '' },
  widget: { auto_open: false, always_on_top: true, compact: false, theme: 'auto', opacity: 92 },
};

const feed = (page, board) => page.evaluate((b) => window.__MIZZLET_WIDGET_DEBUG.setDashboard(b), board);

test('the board: cards, tones, pills, clocks and filters, all text as text', async () => {
  const { page, context, problems, console } = await openQuotaPage(suite.browser, suite.server.base);
  try {
    await feed(page, BOARD);
    assert.equal(await page.textContent('#advice-headline'), '先用 Claude Code');
    assert.equal(await page.textContent('#advice-tag'), '防浪费优先');
    assert.ok(await page.$eval('#advice', (a) => a.classList.contains('urgent')));
    assert.deepEqual(await tabTexts(page), ['全部 5', '快过期 3', '有重置卡 1', 'Codex 1', 'Claude 1', 'Antigravity 1', 'Trae 1', 'custom 1']);

    const [codex, claude, antigravity, trae, custom] = await cardTexts(page);
    assert.match(codex, /^Codex Pro 当前 实测 60% me@example\.com 今日 2 次会话 重置 1天 1小时 \+ 重置卡$/);
    assert.match(claude, /^Claude Code Pro 校准 12% 重置 01:02:05 Max 卡 ×2 · 1天 6小时 过期 用卡$/);
    assert.match(antigravity, /^Antigravity Pro 防封保护 今日 1\.5K 近 5h 消耗 1\.23M · 今日 1\.5K 设额度 本地 5h 窗口 · 无远程探测/);
    assert.match(trae, /^Trae CN Pro 待切号 30% sk-…1234 /, 'a key is shown masked');
    assert.ok(!trae.includes(KEY));
    assert.match(custom, /^<img src=x onerror="window.__owned=1"> Pro 本地 33% 重置 10天 0小时 \+ 重置卡 3 天后到期$/);
    assert.equal(await page.evaluate(() => window.__owned), undefined, 'a name never runs as markup');

    // Tones and the urgent and soon marks.
    const looks = await page.$$eval('#list .acct', (cards) => cards.map((c) => ({
      urgent: c.classList.contains('urgent'), stale: c.classList.contains('stale'),
      pct: c.querySelector('.pct')?.className ?? '', soon: c.querySelector('.clock')?.classList.contains('soon'),
    })));
    assert.deepEqual(looks.map((l) => l.pct), ['pct', 'pct tone-low', '', 'pct tone-stale', 'pct tone-warn']);
    assert.deepEqual(looks.map((l) => l.soon), [false, true, false, false, false]);
    assert.deepEqual(looks.map((l) => l.stale), [false, false, false, true, false]);
    assert.deepEqual(looks.map((l) => l.urgent), [false, false, false, false, false], '12 % is below the urgent floor');

    // The clock ticks the countdowns only.
    await page.clock.runFor(1000);
    assert.equal(await page.textContent('#list .acct:nth-child(2) .clock-text'), '重置 01:02:04');
    await page.clock.fastForward(3_725_000);
    assert.equal(await page.textContent('#list .acct:nth-child(2) .clock-text'), '5h 窗');

    // Filters: a tab keeps its accounts; a tab that disappears falls back to all.
    await page.click('#tabs .tab[data-key="p:trae"]');
    assert.deepEqual(await cardNames(page), ['Trae CN']);
    await page.click('#tabs .tab[data-key="reset-card"]');
    assert.deepEqual(await cardNames(page), ['Claude Code']);
    await page.click('#tabs .tab[data-key="p:trae"]');
    await feed(page, { ...BOARD, now_ms: T0 + 3_726_000, items: BOARD.items.filter((i) => i.provider !== 'trae') });
    assert.equal(await page.$('#tabs-bar[hidden]') !== null, true, 'four accounts: no tabs');
    assert.equal((await cardNames(page)).length, 4);
    await feed(page, { ...BOARD, now_ms: T0 + 3_726_000 });
    assert.equal(await page.textContent('#tabs .tab.active'), '全部 5');

    // Compact: two accounts, no tabs, whatever the filter.
    await page.click('#tabs .tab[data-key="p:claude"]');
    await page.evaluate(() => window.__MIZZLET_WIDGET_DEBUG.setCompact(true));
    assert.deepEqual(await cardNames(page), ['Codex', 'Claude Code']);
    assert.ok(await page.$('#tabs-bar[hidden]'));
    assert.ok(await page.$eval('body', (b) => b.classList.contains('compact')));

    // A native clock ahead of the page's shifts the countdowns by the same amount.
    const pageNow = await page.evaluate(() => Date.now());
    const ahead = { now_ms: pageNow + 600_000, items: [item({ reset_at_ms: pageNow + 3_600_000 })], widget: {} };
    await feed(page, ahead);
    assert.equal(await page.textContent('#list .clock-text'), '重置 00:50:00');
    await page.clock.runFor(1000);
    assert.equal(await page.textContent('#list .clock-text'), '重置 00:49:59');
    assert.deepEqual(problems, []);
    assert.ok(!console.some((line) => line.includes(KEY)));
  } finally {
    await context.close();
  }
});

test('appearance through the debug object: theme, system hint, opacity', async () => {
  const { page, context, problems } = await openQuotaPage(suite.browser, suite.server.base, { colorScheme: 'light' });
  try {
    const look = () => page.evaluate(() => ({
      light: document.body.classList.contains('resolved-light'),
      alpha: document.documentElement.style.getPropertyValue('--card-alpha'),
      title: document.getElementById('btn-theme').title,
      value: document.getElementById('opacity-value').textContent,
    }));
    assert.deepEqual(await look(), { light: true, alpha: '0.92', title: '外观：跟随系统（当前浅色）· 点击切换', value: '92%' });
    await page.evaluate(() => window.__MIZZLET_WIDGET_DEBUG.setSystemTheme('dark'));
    assert.equal((await look()).light, false);
    await page.evaluate(() => window.__MIZZLET_WIDGET_DEBUG.setTheme('frost'));
    await page.evaluate(() => window.__MIZZLET_WIDGET_DEBUG.setOpacity(40));
    assert.deepEqual(await look(), { light: true, alpha: '0.65', title: '外观：浅色模式 · 点击切换', value: '65%' });
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

/** Fills the editor's fields by label id. */
async function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
}

const drawerOpen = (page) => page.$eval('#editor', (f) => !f.hidden);

test('hand-entered accounts: added, edited, calibrated, given a card and removed through the editor', async () => {
  const bus = createQuotaBus();
  const { page, context, problems, console } = await openQuotaPage(suite.browser, suite.server.base, { bus });
  try {
    await page.waitForFunction(() => document.getElementById('advice-headline').textContent === 'AI 额度规划');
    assert.deepEqual(bus.of('get_ai_quotas'), [{ sinceMs: new Date(2024, 4, 10).getTime() }]);

    // Add: a template, a key pasted as the account name, half the quota, a card of 150.
    await page.click('#btn-add');
    assert.equal(await page.textContent('#ed-title'), '添加账号 / 本机发现');
    assert.ok(await page.$('#ed-remove[hidden]'), 'nothing to remove yet');
    await page.click('#ed-templates [data-template="claude"]');
    assert.ok(await page.$eval('#ed-card-on', (c) => c.checked), 'the Claude template records a card');
    await fill(page, { 'ed-account': KEY, 'ed-card-count': '150', 'ed-card-cooldown': '7.6' });
    await page.click('.presets [data-pct="50"]');
    await page.click('#ed-card .presets [data-hours="24"]');
    await page.click('#ed-save');
    await page.waitForFunction(() => document.querySelectorAll('#list .acct').length === 1);
    assert.equal(await drawerOpen(page), false);

    const [added] = bus.of('save_ai_quota_item');
    assert.equal(added.sinceMs, new Date(2024, 4, 10).getTime());
    assert.deepEqual(Object.keys(added.item), ['id', 'provider', 'account_id', 'account_label', 'is_active', 'name', 'plan',
      'color', 'remaining_pct', 'quota_known', 'cycle', 'window_label', 'reset_at_ms', 'auto_reset', 'secondary_window',
      'reset_card', 'strengths', 'source', 'used_today_tokens', 'used_window_tokens', 'used_today_usd',
      'extra_accounts_count', 'last_seen_ms', 'usage_detail', 'expiring_hint', 'expiring_at_ms', 'data_origin', 'stale', 'note']);
    assert.equal(added.item.id, `claude::${T0}`);
    assert.deepEqual([added.item.name, added.item.plan, added.item.color, added.item.remaining_pct, added.item.reset_at_ms],
      ['Claude Code', 'Max · 5h 窗口', '#c87158', 50, T0 + 5 * H]);
    assert.equal(added.item.account_label, KEY, 'the key is stored as typed');
    assert.deepEqual(added.item.reset_card, {
      enabled: true, label: '额度重置卡', count: 150, expires_at_ms: T0 + 24 * H, cooldown_until_ms: null, cooldown_hours: 8,
    });
    const [card] = await cardTexts(page);
    assert.match(card, /^Claude Code Max · 5h 窗口 校准 50% sk-…1234 重置 05:00:00 额度重置卡 ×150 · 1天 0小时 过期 用卡$/);

    // Edit: the key is not shown back; a new name keeps the stored key.
    await page.click('#list .acct .edit');
    assert.equal(await page.textContent('#ed-title'), '编辑 · Claude Code');
    assert.equal(await page.inputValue('#ed-account'), '');
    assert.match(await page.getAttribute('#ed-account', 'placeholder'), /已保存/);
    assert.ok(await page.$('#ed-extras-wrap[hidden]'), 'discovered accounts only when adding');
    await fill(page, { 'ed-name': 'Claude 工作号' });
    await page.click('#ed-save');
    await page.waitForFunction(() => document.querySelector('#list .acct .name').textContent === 'Claude 工作号');
    const edited = bus.of('save_ai_quota_item')[1].item;
    assert.deepEqual([edited.id, edited.account_label, edited.account_id], [added.item.id, KEY, KEY]);
    assert.equal(bus.items.length, 1);

    // Calibrate from a card without a known quota, and its reset card from the chip.
    await page.click('#list .acct .edit');
    await page.uncheck('#ed-quota-on');
    await page.click('#ed-save');
    await page.waitForSelector('#list .acct .obs');
    assert.deepEqual([bus.items[0].quota_known, bus.items[0].remaining_pct, bus.items[0].window_label], [false, 0, '5h 窗']);
    await page.click('#list .acct .obs button');
    assert.equal(await page.textContent('#ed-title'), '设额度 · Claude 工作号');
    assert.ok(await page.$eval('#ed-quota-on', (c) => c.checked));
    await page.clock.runFor(50);  // the focus moves on the next frame
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ed-pct');
    await page.fill('#ed-pct', '75');
    await page.click('#ed-save');
    await page.waitForSelector('#list .acct .pct');
    assert.equal(bus.items[0].remaining_pct, 75);
    await page.click('#list .acct .cardchip');
    assert.equal(await page.textContent('#ed-title'), '重置卡 · Claude 工作号');
    await page.clock.runFor(50);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ed-card-count');
    await page.fill('#ed-card-count', '3');
    await page.click('#ed-save');
    await page.waitForFunction(() => /×3/.test(document.querySelector('#list .cardchip').textContent));

    // Use a card, then remove the account.
    await page.click('#list .cardchip .use');
    await page.waitForFunction(() => /×2/.test(document.querySelector('#list .cardchip').textContent));
    await page.click('#list .acct .edit');
    await page.click('#ed-remove');
    await page.waitForSelector('#list .empty');
    assert.deepEqual(bus.of('delete_ai_quota_item'), [{ id: added.item.id, sinceMs: new Date(2024, 4, 10).getTime() }]);
    assert.deepEqual(bus.hidden, [added.item.id]);
    assert.equal(await drawerOpen(page), false);
    assert.deepEqual(problems, []);
    assert.ok(!console.some((line) => line.includes(KEY)), 'the key never reaches the console');
  } finally {
    await context.close();
  }
});

test('a refused save keeps the drawer open with the reason and what was typed', async () => {
  const bus = createQuotaBus({ refuse: (cmd) => (cmd === 'save_ai_quota_item' ? '无法锁定额度设置: still locked by another holder after 5000 ms' : null) });
  const { page, context, problems } = await openQuotaPage(suite.browser, suite.server.base, { bus });
  try {
    await page.click('#btn-add');
    await page.click('#ed-save');
    assert.equal(await page.textContent('#ed-error'), '请填写名称', 'a nameless account is not sent');
    assert.equal(bus.of('save_ai_quota_item').length, 0);
    await fill(page, { 'ed-name': 'Mine', 'ed-plan': 'Team' });
    await page.click('#ed-save');
    await page.waitForSelector('#ed-error:not([hidden])');
    await page.waitForFunction(() => /still locked/.test(document.getElementById('ed-error').textContent));
    assert.equal(await drawerOpen(page), true);
    assert.deepEqual([await page.inputValue('#ed-name'), await page.inputValue('#ed-plan')], ['Mine', 'Team']);
    assert.deepEqual(bus.items, []);
    await page.click('#ed-cancel');
    assert.equal(await drawerOpen(page), false);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('discovered accounts, a refused reset card, the mode event and the address mode', async () => {
  const bus = createQuotaBus({
    items: [item({ id: 'claude::1', provider: 'claude', name: 'Claude', extra_accounts_count: 2,
      reset_card: { enabled: true, label: '', count: 0, expires_at_ms: null, cooldown_until_ms: T0 + H, cooldown_hours: 5 } })],
    extras: [item({ id: 'codex::9', name: 'Codex', account_label: 'b@x.com', remaining_pct: 41.6 }),
      item({ id: 'claude::9', provider: 'claude', name: 'Claude', account_label: KEY, quota_known: false, usage_detail: '今日 3 次' })],
    refuse: (cmd) => (cmd === 'use_ai_reset_card' ? '重置卡冷却中，还需 1小时0分' : null),
  });
  const { page, context, problems } = await openQuotaPage(suite.browser, suite.server.base, { bus, query: '?mode=add' });
  try {
    await page.waitForFunction(() => document.querySelectorAll('#list .acct').length === 1);
    assert.equal(await drawerOpen(page), true, 'mode add opens the editor');
    await page.click('#ed-cancel');
    // The badge of extra accounts lists that provider's first.
    await page.click('#list .acct .extra');
    const chips = await page.$$eval('#ed-extras button', (bs) => bs.map((b) => [b.textContent, b.title]));
    assert.deepEqual(chips, [['+ Claude (sk-…1234)', '今日 3 次'], ['+ Codex (b@x.com) · 42%', '点选加入主面板']]);
    await page.click('#ed-extras button:nth-child(2)');
    await page.waitForFunction(() => document.querySelectorAll('#list .acct').length === 2);
    assert.deepEqual(bus.of('save_ai_quota_item').at(-1).item, bus.extras[0], 'sent exactly as listed');

    // A cooling card has no use button; the chip still opens the editor.
    assert.equal(await page.$('#list .cardchip .use'), null);
    assert.equal(await page.textContent('#list .acct:first-child .chip-text'), '冷却 01:00:00');
    await page.evaluate(() => window.__deliver('quota-widget-mode', 'guide'));
    await page.waitForSelector('#settings:not([hidden])');
    assert.equal(bus.of('get_ai_quotas').length, 2, 'a mode event reads the board again');
    await page.evaluate(() => window.__deliver('quota-widget-mode', 'card'));
    await page.waitForSelector('#settings', { state: 'hidden' });
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
  // A refused card use: the reason in the tip line.
  const bus2 = createQuotaBus({
    items: [item({ reset_card: { enabled: true, label: '', count: 1, expires_at_ms: null, cooldown_until_ms: null, cooldown_hours: 0 } })],
    refuse: (cmd) => (cmd === 'use_ai_reset_card' ? '重置卡冷却中，还需 1小时0分' : null),
  });
  const second = await openQuotaPage(suite.browser, suite.server.base, { bus: bus2 });
  try {
    await second.page.click('#list .cardchip .use');
    await second.page.waitForSelector('#advice-tip:not([hidden])');
    assert.equal(await second.page.textContent('#advice-tip'), '重置卡冷却中，还需 1小时0分');
    assert.deepEqual(second.problems, []);
  } finally {
    await second.context.close();
  }
});

test('a board still being read shows what is known and is asked for again until it is whole', async () => {
  const bus = createQuotaBus({ reading: 2 });
  const { page, context, problems } = await openQuotaPage(suite.browser, suite.server.base, { bus });
  const cards = (n) => page.waitForFunction((count) => document.querySelectorAll('#list .acct').length === count, n);
  try {
    await page.waitForFunction(() => document.querySelector('#list .empty')?.textContent === '正在读取本机的登录记录与日志，稍后自动刷新。');
    bus.items.push(item());
    await page.clock.runFor(3000);
    await cards(1);
    bus.items.push(item({ id: 'claude::1', provider: 'claude', name: 'Claude Code' }));
    await page.clock.runFor(3000);
    await cards(2);
    // Whole now: the page asks no more by itself.
    bus.items.push(item({ id: 'kiro::1', provider: 'kiro', name: 'Kiro' }));
    await page.clock.runFor(60_000);
    assert.equal(bus.of('get_ai_quotas').length, 3);
    assert.equal((await cardNames(page)).length, 2);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('options: theme and slider saves, switches, snaps, one place per move burst', async () => {
  const bus = createQuotaBus({ items: [item()] });
  const { page, context, problems } = await openQuotaPage(suite.browser, suite.server.base, { bus, scale: 2 });
  try {
    await page.waitForSelector('#list .acct');
    await page.click('#btn-theme');
    await page.waitForFunction(() => document.getElementById('btn-theme').classList.contains('active'));
    assert.deepEqual(bus.of('set_quota_widget_options'), [{ theme: 'light' }]);

    await page.click('#btn-settings');
    for (const v of [80, 75, 70]) await page.$eval('#opacity', (r, value) => { r.value = String(value); r.dispatchEvent(new Event('input')); }, v);
    assert.equal(bus.of('set_quota_widget_options').length, 1, 'nothing saved while the slider moves');
    await page.clock.runFor(160);
    await page.waitForFunction(() => document.getElementById('opacity-value').textContent === '70%');
    assert.deepEqual(bus.of('set_quota_widget_options').slice(1), [{ opacity: 70 }]);
    await page.$eval('#opacity', (r) => { r.value = '66'; r.dispatchEvent(new Event('input')); r.dispatchEvent(new Event('change')); });
    await page.clock.runFor(500);
    assert.deepEqual(bus.of('set_quota_widget_options').slice(2), [{ opacity: 66 }], 'release saves at once, once');

    await page.click('#sw-auto-open');
    await page.click('.snaps [data-snap="bottom-left"]');
    await page.click('#sw-compact');
    await page.waitForFunction(() => document.body.classList.contains('compact'));
    assert.deepEqual(bus.of('set_quota_widget_options').slice(3), [{ autoOpen: true }, { snap: 'bottom-left' }, { compact: true }]);

    // Three moves within 350 ms: one place, in logical pixels.
    for (const x of [200, 240, 300]) {
      await page.evaluate((px) => window.__move({ x: px, y: 100 }), x);
      await page.clock.runFor(100);
    }
    await page.clock.runFor(350);
    await page.waitForFunction(() => true);
    const places = bus.of('set_quota_widget_options').filter((a) => a.pos);
    assert.deepEqual(places, [{ pos: [150, 50] }]);

    await page.keyboard.press('Escape');
    assert.ok(await page.$('#settings[hidden]'));
    await page.click('#btn-close');
    assert.equal(bus.of('window:close').length, 1);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
