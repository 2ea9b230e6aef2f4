// @ts-check
// The quota board's rules as the card page shows them: colours and tab labels of the
// providers, which accounts expire soon, the filter tabs, and each account card's texts,
// tones and clocks. Pure: the page builds elements from what these return.
import { accountText, formatClock, formatTokens, formatUsd } from './format.js';

/**
 * The records of the quota board as `get_ai_quotas` returns them (snake_case, as stored).
 * @typedef {{label?: string, remaining_pct?: number, reset_at_ms?: number, window_minutes?: number}} QuotaWindow
 * @typedef {{enabled?: boolean, label?: string, count?: number, expires_at_ms?: number | null,
 *   cooldown_until_ms?: number | null, cooldown_hours?: number}} ResetCard
 * @typedef {{
 *   id: string, provider?: string, account_id?: string, account_label?: string, is_active?: boolean,
 *   name?: string, plan?: string, color?: string, remaining_pct?: number, quota_known?: boolean,
 *   cycle?: string, window_label?: string, reset_at_ms?: number, auto_reset?: boolean,
 *   secondary_window?: QuotaWindow | null, reset_card?: ResetCard | null, strengths?: string,
 *   source?: string, used_today_tokens?: number, used_window_tokens?: number, used_today_usd?: number,
 *   extra_accounts_count?: number, last_seen_ms?: number, usage_detail?: string, expiring_hint?: string,
 *   expiring_at_ms?: number, data_origin?: string, stale?: boolean, note?: string,
 * }} QuotaItem
 * @typedef {{primary_id?: string, primary_name?: string, urgency?: string, headline?: string,
 *   reason?: string, secondary_tip?: string}} QuotaRecommendation
 * @typedef {{auto_open?: boolean, always_on_top?: boolean, compact?: boolean, theme?: string,
 *   opacity?: number, x?: number | null, y?: number | null}} WidgetPrefs
 * @typedef {{now_ms?: number, items?: QuotaItem[], discovered_extras?: QuotaItem[],
 *   recommendation?: QuotaRecommendation, widget?: WidgetPrefs, reading?: boolean}} QuotaSnapshot
 */

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;
const SOON_MS = 3 * HOUR_MS;

/** @type {ReadonlyArray<[string, string, string]>} provider, colour, tab label */
const PROVIDERS = Object.freeze([
  ['codex', '#5f9c80', 'Codex'],
  ['antigravity', '#c99a4c', 'Antigravity'],
  ['claude', '#c87158', 'Claude'],
  ['devin', '#5c87ad', 'Devin'],
  ['workbuddy', '#7b8db8', 'WorkBuddy'],
  ['trae', '#b97182', 'Trae'],
  ['doubao', '#6b8ca8', '豆包'],
  ['cursor', '#917eb0', 'Cursor'],
  ['copilot', '#6f8a8c', 'copilot'],
]);

/** @type {Readonly<Record<string, string>>} */
export const EDITORIAL_PROVIDER_COLORS = Object.freeze(Object.fromEntries(PROVIDERS.map(([p, c]) => [p, c])));
/** @type {Readonly<Record<string, string>>} */
export const PROVIDER_LABELS = Object.freeze(Object.fromEntries(PROVIDERS.map(([p, , l]) => [p, l])));
export const FALLBACK_COLOR = '#c99a4c';

/** @param {QuotaItem} item */
export function providerOf(item) {
  return item.provider || 'custom';
}

/**
 * An account's colour by its provider (else its id): the exact row, else the first row whose
 * word it contains, else gold.
 * @param {QuotaItem} item
 */
export function itemColor(item) {
  const key = String(item.provider || item.id || '').toLowerCase();
  if (EDITORIAL_PROVIDER_COLORS[key]) return EDITORIAL_PROVIDER_COLORS[key];
  const row = PROVIDERS.find(([p]) => key.includes(p));
  return row ? row[1] : FALLBACK_COLOR;
}

/** @param {string} word */
export function providerLabel(word) {
  return PROVIDER_LABELS[word] ?? word;
}

/** @param {number | undefined} v */
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The whole remaining percentage, held to 0..100; 0 when missing. @param {number | undefined} v */
export function wholePct(v) {
  return Math.min(100, Math.max(0, Math.round(num(v))));
}

/** A reset card that can still be used: enabled with cards left. @param {QuotaItem} item */
export function hasUsableCard(item) {
  const card = item.reset_card;
  return Boolean(card && card.enabled && num(card.count) > 0);
}

/**
 * Expiring soon: a reset within 3 days with more than 10 % left, an expiry within 7 days, or a
 * usable card that expires within 7 days.
 * @param {QuotaItem} item @param {number} now
 */
export function isExpiringSoon(item, now) {
  const reset = num(item.reset_at_ms);
  if (reset > now && reset - now <= 3 * DAY_MS && num(item.remaining_pct) > 10) return true;
  const expiring = num(item.expiring_at_ms);
  if (expiring > now && expiring - now <= 7 * DAY_MS) return true;
  const cardExpiry = num(item.reset_card?.expires_at_ms ?? 0);
  return hasUsableCard(item) && cardExpiry > now && cardExpiry - now <= 7 * DAY_MS;
}

/** @typedef {{key: string, label: string, count: number}} FilterTab */

/**
 * The filter tabs: all, expiring soon and with cards when any, then one per provider in the
 * order of first appearance.
 * @param {QuotaItem[]} items @param {number} now @returns {FilterTab[]}
 */
export function buildTabs(items, now) {
  /** @type {FilterTab[]} */
  const tabs = [{ key: 'all', label: '全部', count: items.length }];
  const expiring = items.filter((i) => isExpiringSoon(i, now)).length;
  if (expiring > 0) tabs.push({ key: 'expiring', label: '快过期', count: expiring });
  const carded = items.filter(hasUsableCard).length;
  if (carded > 0) tabs.push({ key: 'reset-card', label: '有重置卡', count: carded });
  /** @type {Map<string, number>} */
  const providers = new Map();
  for (const item of items) providers.set(providerOf(item), (providers.get(providerOf(item)) ?? 0) + 1);
  for (const [word, count] of providers) tabs.push({ key: `p:${word}`, label: providerLabel(word), count });
  return tabs;
}

/** @param {FilterTab} tab */
export const tabText = (tab) => `${tab.label} ${tab.count}`;

/** The tab bar shows with more than 4 accounts, never in compact mode. @param {QuotaSnapshot} board */
export function tabsShown(board) {
  return !board.widget?.compact && (board.items?.length ?? 0) > 4;
}

/**
 * The accounts the list shows: compact mode the first two of all; else by the filter while
 * the tab bar shows.
 * @param {QuotaSnapshot} board @param {string} filter @param {number} now
 */
export function visibleItems(board, filter, now) {
  const items = board.items ?? [];
  if (board.widget?.compact) return items.slice(0, 2);
  if (!tabsShown(board)) return items;
  if (filter === 'expiring') return items.filter((i) => isExpiringSoon(i, now));
  if (filter === 'reset-card') return items.filter(hasUsableCard);
  if (filter.startsWith('p:')) return items.filter((i) => providerOf(i) === filter.slice(2));
  return items;
}

/** '' | 'warn' | 'low' | 'stale' @param {number} pct @param {boolean} stale */
export function pctTone(pct, stale) {
  if (stale) return 'stale';
  if (pct <= 15) return 'low';
  if (pct <= 35) return 'warn';
  return '';
}

/** The bar's colour by the same rule; the item's own above 35 %. @param {number} pct @param {boolean} stale @param {string} color */
export function barColor(pct, stale, color) {
  if (stale) return 'rgba(124, 114, 103, 0.42)';
  if (pct <= 15) return '#c95d57';
  if (pct <= 35) return '#d49338';
  return color;
}

/**
 * A reset clock at `now`: "重置 " and the countdown while the reset lies ahead (soon within 3
 * hours), else the fallback label.
 * @param {number} resetAt @param {string} fallback @param {number} now
 */
export function clockText(resetAt, fallback, now) {
  if (resetAt > now) return { text: `重置 ${formatClock(resetAt - now)}`, soon: resetAt - now <= SOON_MS };
  return { text: fallback, soon: false };
}

/**
 * The reset card chip's text: cooling, or cards left with their expiry, or cards left.
 * @param {ResetCard} card @param {number} now
 */
export function cardChipText(card, now) {
  return tickedChipText(card, now) ?? `${card.label || '重置卡'} ×${num(card.count)}`;
}

/**
 * What the one-second tick writes on a chip; null leaves it as it is.
 * @param {ResetCard} card @param {number} now
 */
export function tickedChipText(card, now) {
  const cooldown = num(card.cooldown_until_ms ?? 0);
  if (cooldown > now) return `冷却 ${formatClock(cooldown - now)}`;
  const expires = num(card.expires_at_ms ?? 0);
  if (num(card.count) > 0 && expires > now) return `${card.label || '重置卡'} ×${num(card.count)} · ${formatClock(expires - now)} 过期`;
  return null;
}

/**
 * Everything one account card says, at `now`.
 * @param {QuotaItem} item @param {number} now
 */
export function cardView(item, now) {
  const pct = wholePct(item.remaining_pct);
  const known = item.quota_known === true;
  const stale = item.stale === true;
  const provider = providerOf(item);
  const antigravityWatch = provider === 'antigravity' && !known;
  const resetAt = num(item.reset_at_ms);
  const color = item.color || itemColor(item);
  const dayTokens = num(item.used_today_tokens);
  const windowTokens = num(item.used_window_tokens);

  let source;
  if (stale) source = { text: '待切号', title: '此账号上次缓存周期已过期，切回该账号后自动更新' };
  else if (antigravityWatch) source = { text: '防封保护', title: item.note || 'Google 反代风控严格，默认纯本地观测 Token' };
  else if (item.source === 'local-live') source = { text: '实测', title: '' };
  else if (item.source === 'manual') source = { text: '校准', title: '' };
  else source = { text: '本地', title: '' };

  let observation = '';
  if (!known) {
    if (windowTokens > 0) {
      observation = `近 5h 消耗 ${formatTokens(windowTokens)}`;
      if (dayTokens > 0 && dayTokens !== windowTokens) observation += ` · 今日 ${formatTokens(dayTokens)}`;
    } else if (dayTokens > 0) {
      observation = `今日消耗 ${formatTokens(dayTokens)}`;
    } else {
      observation = antigravityWatch ? '防封纯本地统计 · 无近期 5h 消耗' : '未上报百分比 · 纯本地统计';
    }
  }

  let fallback;
  if (stale) fallback = '切回该账号自动刷新';
  else if (antigravityWatch) fallback = '本地 5h 窗口 · 无远程探测';
  else fallback = item.window_label || (known ? '窗口已重置' : '纯本地观测');

  const second = item.secondary_window;
  const secondPct = second ? wholePct(second.remaining_pct) : 0;
  const secondReset = second ? num(second.reset_at_ms) : 0;
  const card = item.reset_card?.enabled ? item.reset_card : null;
  const extra = num(item.extra_accounts_count);

  return {
    name: item.name ?? '',
    plan: item.plan ?? '',
    active: item.is_active === true,
    color,
    known,
    stale,
    pct,
    urgent: known && !stale && pct >= 15 && resetAt > now && resetAt - now <= 6 * HOUR_MS,
    source,
    tone: pctTone(pct, stale),
    metric: known ? '' : formatUsd(num(item.used_today_usd)) || (dayTokens > 0 ? `今日 ${formatTokens(dayTokens)}` : '在线'),
    account: item.account_label || item.usage_detail || extra > 0
      ? { label: accountText(item.account_label || '') || '本地账号', detail: item.usage_detail ?? '', extra }
      : null,
    bar: known ? { width: pct, color: barColor(pct, stale, color) } : null,
    secondary: known && second
      ? {
        label: second.label || '次窗口',
        resetAt: secondReset,
        pct: secondPct,
        tone: pctTone(secondPct, false),
        color: barColor(secondPct, false, color),
      }
      : null,
    observation: known ? null : {
      text: observation,
      title: item.note || '官方未在本地落盘百分比，为防封号不走反代；点「设额度」可手动同步余量',
    },
    clock: { resetAt, fallback, ...clockText(resetAt, fallback, now) },
    card: card ? {
      text: cardChipText(card, now),
      usable: num(card.count) > 0 && !(num(card.cooldown_until_ms ?? 0) > now),
    } : null,
    expiringHint: item.expiring_hint ?? '',
  };
}

/** The secondary window's line at `now`. @param {{label: string, resetAt: number}} second @param {number} now */
export function secondaryText(second, now) {
  return second.resetAt > now ? `${second.label} · 剩 ${formatClock(second.resetAt - now)}` : second.label;
}
