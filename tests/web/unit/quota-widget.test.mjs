// The quota card's rules without a page: formatters, masking, the filter tabs and which
// accounts they keep, each card's texts and tones, the editor's form and the record it saves,
// and the appearance.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  accountText, formatClock, formatLocalDateTime, formatTokens, formatUsd, hoursUntil, looksLikeSecret,
  parseLocalDateTime, todaySinceMs,
} from '../../../web/quota/format.js';
import {
  buildTabs, cardChipText, cardView, clockText, isExpiringSoon, itemColor, tabText, tickedChipText, visibleItems,
} from '../../../web/quota/board.js';
import {
  buildQuotaItem, editorForm, editorTitle, extraChipText, extraChipTitle, orderedExtras, wholeCount,
} from '../../../web/quota/editor-rules.js';
import { nextThemeMode, normalizeOpacity, normalizeThemeMode, resolveTheme, themeButtonTitle } from '../../../web/quota/appearance.js';

const H = 3_600_000;
const D = 24 * H;
const NOW = new Date(2024, 4, 10, 9, 30, 0).getTime();

test('clock, token and money texts', () => {
  const clocks = [
    [90_000_000, '1天 1小时'], [3_725_000, '01:02:05'], [86_400_000, '1天 0小时'], [86_399_999, '23:59:59'],
    [999, '00:00:00'], [0, '已刷新'], [-5, '已刷新'], [NaN, '已刷新'], [3 * D + 5 * H + 59_000, '3天 5小时'],
  ];
  for (const [ms, text] of clocks) assert.equal(formatClock(ms), text, `clock ${ms}`);
  const tokens = [[1_234_567, '1.23M'], [1_500, '1.5K'], [999, '999'], [1_000_000, '1.00M'], [0, ''], [-3, ''], [NaN, '']];
  for (const [n, text] of tokens) assert.equal(formatTokens(n), text, `tokens ${n}`);
  const money = [[0.004, ''], [0.005, '$0.01'], [0, ''], [12.345, '$12.35'], [NaN, '']];
  for (const [v, text] of money) assert.equal(formatUsd(v), text, `usd ${v}`);
});

test('local dates: midnight, the field text and back, hours until a reset', () => {
  assert.equal(todaySinceMs(NOW), new Date(2024, 4, 10).getTime());
  assert.equal(formatLocalDateTime(NOW + 5 * 60_000), '2024-05-10T09:35');
  assert.equal(parseLocalDateTime('2024-05-10T09:35'), NOW + 5 * 60_000);
  for (const bad of ['', 'tomorrow', '2024-02-31T10:00', '2024-5-1T1:00']) assert.ok(Number.isNaN(parseLocalDateTime(bad)), bad);
  assert.equal(hoursUntil(NOW + 3.26 * H, NOW), 3.3);
  assert.equal(hoursUntil(NOW + 60_000, NOW), 0.5);
  assert.equal(hoursUntil(NOW - 1, NOW), 5);
  assert.equal(hoursUntil(0, NOW), 5);
});

test('keys and tokens pasted as account names are masked, names and addresses are not', () => {
  const cases = [
    ['sk-proj-abcdefghijklmnop1234', true, 'sk-…1234'],
    ['ghp_0123456789abcdefghijABCDEFGHIJ', true, 'ghp…GHIJ'],
    ['eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig', true, 'eyJ….sig'],
    ['a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6', true, 'a1b…c5d6'],
    ['dev.person@example-company.com', false, 'dev.person@example-company.com'],
    ['工作号 Pro', false, '工作号 Pro'],
    ['sk-short', false, 'sk-short'],
    ['abcdefghijklmnopqrstuvwxyzabcdefgh', false, 'abcdefghijklmnopqrstuvwxyzabcdefgh'],  // no digit: a word
    ['sk-abcdefghijklmnop qrst', false, 'sk-abcdefghijklmnop qrst'],  // has a space
  ];
  for (const [text, secret, shown] of cases) {
    assert.equal(looksLikeSecret(text), secret, text);
    assert.equal(accountText(text), shown, text);
  }
});

/** An account with the defaults the board gives. */
const item = (over = {}) => ({
  id: 'codex::1', provider: 'codex', name: 'Codex', plan: 'Pro', remaining_pct: 60, quota_known: true,
  reset_at_ms: NOW + 2 * H, source: 'local-live', ...over,
});

test('expiring soon: a near reset with quota left, an expiry, a usable card about to expire', () => {
  const cases = [
    [item({ reset_at_ms: NOW + 3 * D, remaining_pct: 11 }), true],
    [item({ reset_at_ms: NOW + 3 * D + 1, remaining_pct: 90 }), false],
    [item({ reset_at_ms: NOW + H, remaining_pct: 10 }), false],
    [item({ reset_at_ms: 0, expiring_at_ms: NOW + 7 * D }), true],
    [item({ reset_at_ms: 0, expiring_at_ms: NOW - 1 }), false],
    [item({ reset_at_ms: 0, reset_card: { enabled: true, count: 1, expires_at_ms: NOW + D } }), true],
    [item({ reset_at_ms: 0, reset_card: { enabled: true, count: 0, expires_at_ms: NOW + D } }), false],
    [item({ reset_at_ms: 0, reset_card: { enabled: false, count: 2, expires_at_ms: NOW + D } }), false],
  ];
  cases.forEach(([it, soon], i) => assert.equal(isExpiringSoon(it, NOW), soon, `case ${i}`));
});

test('tabs: all, expiring, cards, then providers in order of first appearance; the filter keeps its accounts', () => {
  const items = [
    item({ id: 'a', provider: 'claude', reset_at_ms: NOW + 10 * D }),
    item({ id: 'b', provider: '', reset_at_ms: NOW + H, remaining_pct: 50 }),
    item({ id: 'c', provider: 'codex', reset_at_ms: 0, reset_card: { enabled: true, count: 2 } }),
    item({ id: 'd', provider: 'claude', reset_at_ms: 0 }),
    item({ id: 'e', provider: 'mystery', reset_at_ms: 0 }),
  ];
  const tabs = buildTabs(items, NOW);
  assert.deepEqual(tabs.map(tabText), ['全部 5', '快过期 1', '有重置卡 1', 'Claude 2', 'custom 1', 'Codex 1', 'mystery 1']);
  const board = { items, widget: {} };
  const ids = (filter) => visibleItems(board, filter, NOW).map((i) => i.id);
  assert.deepEqual(ids('all'), ['a', 'b', 'c', 'd', 'e']);
  assert.deepEqual(ids('expiring'), ['b']);
  assert.deepEqual(ids('reset-card'), ['c']);
  assert.deepEqual(ids('p:claude'), ['a', 'd']);
  assert.deepEqual(ids('p:custom'), ['b']);
  // Four accounts show no tabs, so no filter applies; compact lists the first two of all.
  assert.deepEqual(visibleItems({ items: items.slice(0, 4), widget: {} }, 'p:claude', NOW).map((i) => i.id), ['a', 'b', 'c', 'd']);
  assert.deepEqual(visibleItems({ items, widget: { compact: true } }, 'p:claude', NOW).map((i) => i.id), ['a', 'b']);
});

test('colours: exact provider, a provider word inside, else gold', () => {
  assert.equal(itemColor({ id: 'x', provider: 'claude' }), '#c87158');
  assert.equal(itemColor({ id: 'github-copilot::1', provider: '' }), '#6f8a8c');
  assert.equal(itemColor({ id: 'x', provider: 'trae-cn' }), '#b97182');
  assert.equal(itemColor({ id: 'x', provider: 'other' }), '#c99a4c');
});

test('cards: percentage and its tone, urgency, the source pill, the metric and the observation line', () => {
  const cases = [
    // over, pct text, tone, urgent, source
    [{ remaining_pct: 60 }, 60, '', true, '实测'],
    [{ remaining_pct: 35.4 }, 35, 'warn', true, '实测'],
    [{ remaining_pct: 15, source: 'manual' }, 15, 'low', true, '校准'],
    [{ remaining_pct: 14.6, reset_at_ms: NOW + 7 * H, source: 'local-obs' }, 15, 'low', false, '本地'],
    [{ remaining_pct: 80, stale: true }, 80, 'stale', false, '待切号'],
    [{ remaining_pct: 140 }, 100, '', true, '实测'],
    [{ remaining_pct: 60, reset_at_ms: NOW + 6 * H + 1 }, 60, '', false, '实测'],
  ];
  for (const [over, pct, tone, urgent, source] of cases) {
    const v = cardView(item(over), NOW);
    assert.equal(v.pct, pct, JSON.stringify(over));
    assert.equal(v.tone, tone, JSON.stringify(over));
    assert.equal(v.urgent, urgent, JSON.stringify(over));
    assert.equal(v.source.text, source, JSON.stringify(over));
    assert.ok(v.bar && !v.observation);
  }
  const unknown = (over) => cardView(item({ quota_known: false, reset_at_ms: 0, ...over }), NOW);
  const watch = unknown({ provider: 'antigravity', note: '' });
  assert.deepEqual([watch.source.text, watch.observation?.text, watch.clock.text, watch.metric, watch.bar],
    ['防封保护', '防封纯本地统计 · 无近期 5h 消耗', '本地 5h 窗口 · 无远程探测', '在线', null]);
  assert.equal(unknown({ used_window_tokens: 1_234_567, used_today_tokens: 2_500_000 }).observation?.text, '近 5h 消耗 1.23M · 今日 2.50M');
  assert.equal(unknown({ used_window_tokens: 1_500, used_today_tokens: 1_500 }).observation?.text, '近 5h 消耗 1.5K');
  assert.equal(unknown({ used_today_tokens: 1_500 }).observation?.text, '今日消耗 1.5K');
  assert.equal(unknown({}).observation?.text, '未上报百分比 · 纯本地统计');
  assert.equal(unknown({ used_today_usd: 1.5, used_today_tokens: 9 }).metric, '$1.50');
  assert.equal(unknown({ used_today_usd: 0.004, used_today_tokens: 1500 }).metric, '今日 1.5K');
  assert.equal(unknown({ note: 'from the tool' }).observation?.title, 'from the tool');
});

test('reset clocks: countdown ahead, soon within 3 hours, fallbacks behind', () => {
  assert.deepEqual(clockText(NOW + 3 * H, 'x', NOW), { text: '重置 03:00:00', soon: true });
  assert.deepEqual(clockText(NOW + 3 * H + 1000, 'x', NOW), { text: '重置 03:00:01', soon: false });
  assert.deepEqual(clockText(NOW, '窗口已重置', NOW), { text: '窗口已重置', soon: false });
  const fallback = (over) => cardView(item({ reset_at_ms: NOW - 1, ...over }), NOW).clock.text;
  assert.equal(fallback({ stale: true }), '切回该账号自动刷新');
  assert.equal(fallback({ window_label: '5h 窗' }), '5h 窗');
  assert.equal(fallback({}), '窗口已重置');
  assert.equal(fallback({ quota_known: false }), '纯本地观测');
});

test('reset card chips: cooling, cards with their expiry, cards alone; the tick leaves the last alone', () => {
  const card = (over) => ({ enabled: true, label: '', count: 2, expires_at_ms: NOW + 30 * H, cooldown_until_ms: null, ...over });
  assert.equal(cardChipText(card({}), NOW), '重置卡 ×2 · 1天 6小时 过期');
  assert.equal(cardChipText(card({ label: 'Max 卡', cooldown_until_ms: NOW + 90_000 }), NOW), '冷却 00:01:30');
  assert.equal(cardChipText(card({ expires_at_ms: NOW - 1 }), NOW), '重置卡 ×2');
  assert.equal(cardChipText(card({ count: 0 }), NOW), '重置卡 ×0');
  assert.equal(tickedChipText(card({ count: 0 }), NOW), null);
  const v = cardView(item({ reset_card: card({ cooldown_until_ms: NOW + 1 }) }), NOW);
  assert.equal(v.card?.usable, false, 'a cooling card has no use button');
  assert.equal(cardView(item({ reset_card: card({}) }), NOW).card?.usable, true);
  assert.equal(cardView(item({ reset_card: card({ enabled: false }) }), NOW).card, null);
});

test('the editor opens with the item, the template of a focus provider, or the defaults', () => {
  assert.equal(editorTitle(null, 'add'), '添加账号 / 本机发现');
  assert.equal(editorTitle(item(), 'edit'), '编辑 · Codex');
  assert.equal(editorTitle(item(), 'calibrate'), '设额度 · Codex');
  assert.equal(editorTitle(item(), 'reset-card'), '重置卡 · Codex');

  const fresh = editorForm(null, 'add', null, NOW);
  assert.deepEqual(
    [fresh.provider, fresh.pct, fresh.hours, fresh.cycle, fresh.quotaOn, fresh.cardOn, fresh.cardLabel, fresh.cardCount, fresh.cardCooldown],
    ['custom', '80', '5', '5h', true, false, '额度重置卡', '1', '120']);
  assert.equal(fresh.cardExpiry, formatLocalDateTime(NOW + 18 * H));
  const templated = editorForm(null, 'add', 'devin', NOW);
  assert.deepEqual([templated.provider, templated.name, templated.plan, templated.strengths], ['devin', 'Devin', '7天周期', '异步 PR / 远程重构']);

  const unknown = item({ quota_known: false, remaining_pct: 33, reset_at_ms: NOW + 7.25 * H });
  assert.equal(editorForm(unknown, 'edit', null, NOW).quotaOn, false);
  assert.equal(editorForm(unknown, 'calibrate', null, NOW).quotaOn, true);
  assert.equal(editorForm(unknown, 'calibrate', null, NOW).pct, '80');
  assert.equal(editorForm(item({ remaining_pct: 33.6 }), 'edit', null, NOW).pct, '34');
  assert.equal(editorForm(unknown, 'edit', null, NOW).hours, '7.3');
  const carded = item({ reset_card: { enabled: false, label: 'X', count: 0, expires_at_ms: NOW - 1, cooldown_hours: 0 } });
  const f = editorForm(carded, 'reset-card', null, NOW);
  assert.deepEqual([f.cardOn, f.cardLabel, f.cardCount, f.cardCooldown, f.cardExpiry], [true, 'X', '0', '0', formatLocalDateTime(NOW + 18 * H)]);

  // A key kept as the account name is not put back in the field.
  const keyed = editorForm(item({ account_label: 'sk-proj-abcdefghijklmnop1234' }), 'edit', null, NOW);
  assert.deepEqual([keyed.account, keyed.accountWithheld], ['', true]);
});

test('discovered accounts: the focus provider first, chip texts masked', () => {
  const extras = [item({ id: 'a', provider: 'claude' }), item({ id: 'b', provider: 'codex' }), item({ id: 'c', provider: 'claude' })];
  assert.deepEqual(orderedExtras(extras, 'codex').map((e) => e.id), ['b', 'a', 'c']);
  assert.deepEqual(orderedExtras(extras, null).map((e) => e.id), ['a', 'b', 'c']);
  assert.equal(extraChipText(item({ account_label: 'me@x.com', remaining_pct: 42.4 })), '+ Codex (me@x.com) · 42%');
  assert.equal(extraChipText(item({ account_label: '', quota_known: false })), '+ Codex');
  assert.equal(extraChipText(item({ account_label: 'sk-proj-abcdefghijklmnop1234', quota_known: false })), '+ Codex (sk-…1234)');
  assert.equal(extraChipTitle(item({ usage_detail: '', note: 'n' })), 'n');
  assert.equal(extraChipTitle(item({})), '点选加入主面板');
});

/** The form as an opening without an item fills it, with changes. */
const form = (over = {}) => ({ ...editorForm(null, 'add', null, NOW), name: '  Mine  ', ...over });

const KEYS = ['id', 'provider', 'account_id', 'account_label', 'is_active', 'name', 'plan', 'color', 'remaining_pct',
  'quota_known', 'cycle', 'window_label', 'reset_at_ms', 'auto_reset', 'secondary_window', 'reset_card', 'strengths',
  'source', 'used_today_tokens', 'used_window_tokens', 'used_today_usd', 'extra_accounts_count', 'last_seen_ms',
  'usage_detail', 'expiring_hint', 'expiring_at_ms', 'data_origin', 'stale', 'note'];

test('a new account without a template: 29 keys in order, custom provider and colour, new id', () => {
  const saved = buildQuotaItem(form({ account: ' work ' }), null, NOW, NOW - 7);
  assert.deepEqual(Object.keys(saved), KEYS);
  assert.equal(saved.id, `custom::${NOW - 7}`);
  assert.deepEqual([saved.provider, saved.color, saved.plan, saved.name, saved.account_label, saved.account_id],
    ['custom', '#38bdf8', '订阅账号', 'Mine', 'work', 'work']);
  assert.deepEqual([saved.remaining_pct, saved.quota_known, saved.window_label, saved.reset_at_ms, saved.auto_reset, saved.source],
    [80, true, '5h 窗', NOW + 5 * H, true, 'manual']);
  assert.deepEqual([saved.reset_card, saved.secondary_window, saved.last_seen_ms, saved.data_origin, saved.stale], [null, null, NOW, 'manual', false]);
  assert.equal(buildQuotaItem(form({ account: '' }), null, NOW, NOW - 7).account_id, String(NOW - 7));
  assert.equal(buildQuotaItem(form({ provider: 'Claude' }), null, NOW, NOW).color, '#c87158');
});

test('saving keeps what the form does not show, and sends whole numbers in range', () => {
  const existing = item({
    account_id: 'acc-1', color: '#123456', window_label: '周窗', reset_at_ms: NOW + 9 * H, source: 'local-obs',
    secondary_window: { label: 'w', remaining_pct: 1, reset_at_ms: 0, window_minutes: 0 }, is_active: true,
    used_today_tokens: 5, note: 'kept', usage_detail: 'd', reset_card: { enabled: true, cooldown_until_ms: NOW + H, count: 1 },
  });
  const off = buildQuotaItem(form({ id: existing.id, quotaOn: false, cardOn: true, cardCount: '150', cardCooldown: '7.6' }), existing, NOW, NOW);
  assert.deepEqual([off.remaining_pct, off.auto_reset, off.window_label, off.reset_at_ms, off.source], [0, false, '周窗', NOW + 9 * H, 'local-obs']);
  assert.deepEqual([off.account_id, off.color, off.is_active, off.used_today_tokens, off.note, off.usage_detail],
    ['acc-1', '#123456', true, 5, 'kept', 'd']);
  assert.deepEqual(off.secondary_window, existing.secondary_window);
  assert.deepEqual(off.reset_card, {
    enabled: true, label: '额度重置卡', count: 150, expires_at_ms: NOW + 18 * H, cooldown_until_ms: NOW + H, cooldown_hours: 8,
  });
  // An expiry in the past or unreadable becomes 18 hours from now; a future one is kept.
  for (const [expiry, expect] of [['', NOW + 18 * H], ['2000-01-01T00:00', NOW + 18 * H], [formatLocalDateTime(NOW + 2 * D), NOW + 2 * D]]) {
    assert.equal(buildQuotaItem(form({ cardOn: true, cardExpiry: expiry }), null, NOW, NOW).reset_card?.expires_at_ms, expect, expiry);
  }
  const counts = [['', 0], ['abc', 0], ['-3', 0], ['2.5', 3], ['1e12', 4_294_967_295], ['Infinity', 4_294_967_295]];
  for (const [text, n] of counts) assert.equal(wholeCount(text), n, text);
  for (const [pct, n] of [['', 0], ['-5', 0], ['140', 100], ['33.5', 33.5]]) {
    assert.equal(buildQuotaItem(form({ pct }), null, NOW, NOW).remaining_pct, n, pct);
  }
  for (const [hours, at] of [['0', NOW + 5 * H], ['x', NOW + 5 * H], ['0.01', NOW + 0.1 * H], ['2', NOW + 2 * H]]) {
    assert.equal(buildQuotaItem(form({ hours }), null, NOW, NOW).reset_at_ms, at, hours);
  }
  // A withheld key stays as stored when the field is left empty, and is replaced when typed over.
  const keyed = item({ account_label: 'sk-proj-abcdefghijklmnop1234' });
  const keep = editorForm(keyed, 'edit', null, NOW);
  assert.equal(buildQuotaItem({ ...keep, name: 'x' }, keyed, NOW, NOW).account_label, 'sk-proj-abcdefghijklmnop1234');
  assert.equal(buildQuotaItem({ ...keep, name: 'x', account: 'new' }, keyed, NOW, NOW).account_label, 'new');
});

test('appearance: theme words, opacity, the cycle and the tooltip', () => {
  for (const [word, mode] of [[' Obsidian ', 'dark'], ['frost', 'light'], ['LIGHT', 'light'], ['neon', 'auto'], [undefined, 'auto']]) {
    assert.equal(normalizeThemeMode(word), mode, String(word));
  }
  for (const [v, n] of [[0, 92], [-1, 92], [NaN, 92], ['x', 92], [1, 65], [64.4, 65], [80.5, 81], [120, 100]]) {
    assert.equal(normalizeOpacity(v), n, String(v));
  }
  assert.deepEqual(['auto', 'light', 'dark'].map(nextThemeMode), ['light', 'dark', 'auto']);
  assert.equal(resolveTheme('auto', null, true), 'dark');
  assert.equal(resolveTheme('auto', 'light', true), 'light');
  assert.equal(resolveTheme('dark', 'light', false), 'dark');
  assert.equal(themeButtonTitle('auto', 'light'), '外观：跟随系统（当前浅色）· 点击切换');
  assert.equal(themeButtonTitle('dark', 'dark'), '外观：深色模式 · 点击切换');
});
