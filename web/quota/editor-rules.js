// @ts-check
// The account editor's rules: provider templates, the form an opening fills in, the order and
// texts of the discovered accounts, and the complete account record a save sends. The editor
// computes no quota rule itself: the quota commands decide, the board they return is shown.
import { formatLocalDateTime, hoursUntil, looksLikeSecret, accountText, parseLocalDateTime } from './format.js';
import { providerOf, wholePct } from './board.js';

/** @typedef {import('./board.js').QuotaItem} QuotaItem */
/** @typedef {import('./board.js').ResetCard} ResetCard */

const HOUR_MS = 3_600_000;
const U32_MAX = 4_294_967_295;
export const DEFAULT_CARD_LABEL = '额度重置卡';
export const CUSTOM_COLOR = '#38bdf8';

/**
 * @typedef {{provider: string, name: string, plan: string, color: string, cycle: string,
 *   hours: number, strengths: string, card: boolean}} Template
 * @type {Readonly<Record<string, Template>>}
 */
export const TEMPLATES = Object.freeze({
  codex: { provider: 'codex', name: 'Codex', plan: 'Pro · 5h/7d 窗', color: '#5f9c80', cycle: '5h', hours: 5, strengths: '快速迭代 / 终端工程', card: false },
  antigravity: { provider: 'antigravity', name: 'Antigravity', plan: 'Google AI Pro', color: '#c99a4c', cycle: '5h', hours: 5, strengths: '全栈深度任务 / 长上下文', card: false },
  claude: { provider: 'claude', name: 'Claude Code', plan: 'Max · 5h 窗口', color: '#c87158', cycle: '5h', hours: 5, strengths: '复杂重构 / 架构决策', card: true },
  devin: { provider: 'devin', name: 'Devin', plan: '7天周期', color: '#5c87ad', cycle: 'weekly', hours: 168, strengths: '异步 PR / 远程重构', card: false },
  workbuddy: { provider: 'workbuddy', name: 'WorkBuddy', plan: '积分套餐', color: '#7b8db8', cycle: 'monthly', hours: 360, strengths: '多端协同 / 积分池', card: false },
  trae: { provider: 'trae', name: 'Trae CN', plan: 'Credits 月度积分', color: '#b97182', cycle: 'monthly', hours: 360, strengths: 'IDE 多文件协作', card: false },
  doubao: { provider: 'doubao', name: '豆包', plan: '桌面端', color: '#6b8ca8', cycle: 'daily', hours: 24, strengths: '日常对话 / 长文档辅助', card: false },
});

/** @param {string} provider @returns {Template | undefined} */
export function templateOf(provider) {
  return Object.values(TEMPLATES).find((t) => t.provider === provider);
}

/** @typedef {'add' | 'edit' | 'calibrate' | 'reset-card'} EditorMode */

/** @param {QuotaItem | null} item @param {string} mode */
export function editorTitle(item, mode) {
  const name = item?.name ?? '';
  if (mode === 'reset-card') return `重置卡 · ${name}`;
  if (mode === 'calibrate') return `设额度 · ${name}`;
  if (item) return `编辑 · ${name}`;
  return '添加账号 / 本机发现';
}

/**
 * The editor's fields as text and flags. `accountWithheld`: the stored account name looks like
 * a key, so the field stays empty and an empty field keeps what is stored.
 * @typedef {{id: string, provider: string, name: string, account: string, accountWithheld: boolean,
 *   plan: string, strengths: string, quotaOn: boolean, pct: string, cycle: string, hours: string,
 *   cardOn: boolean, cardLabel: string, cardCount: string, cardExpiry: string, cardCooldown: string}} EditorForm
 */

/**
 * What an opening fills in.
 * @param {QuotaItem | null} item @param {string} mode @param {string | null} focusProvider @param {number} now
 * @returns {EditorForm}
 */
export function editorForm(item, mode, focusProvider, now) {
  const template = focusProvider ? templateOf(focusProvider) : undefined;
  const card = item?.reset_card ?? null;
  const known = item ? item.quota_known === true : true;
  const expiry = card?.expires_at_ms && card.expires_at_ms > now ? card.expires_at_ms : now + 18 * HOUR_MS;
  const label = item?.account_label ?? '';
  const withheld = looksLikeSecret(label);
  return {
    id: item?.id ?? '',
    provider: item?.provider || focusProvider || 'custom',
    name: item ? item.name ?? '' : template?.name ?? '',
    account: withheld ? '' : label,
    accountWithheld: withheld,
    plan: item ? item.plan ?? '' : template?.plan ?? '',
    strengths: item ? item.strengths ?? '' : template?.strengths ?? '',
    quotaOn: mode === 'calibrate' || !item || item.quota_known === true,
    pct: String(item && known ? wholePct(item.remaining_pct) : 80),
    cycle: item?.cycle || '5h',
    hours: String(hoursUntil(item?.reset_at_ms ?? 0, now)),
    cardOn: mode === 'reset-card' || Boolean(card?.enabled),
    cardLabel: card?.label || DEFAULT_CARD_LABEL,
    cardCount: String(card?.count ?? 1),
    cardExpiry: formatLocalDateTime(expiry),
    cardCooldown: String(card?.cooldown_hours ?? 120),
  };
}

/**
 * The discovered accounts, the focus provider's first.
 * @param {QuotaItem[]} extras @param {string | null} focusProvider
 */
export function orderedExtras(extras, focusProvider) {
  if (!focusProvider) return extras.slice();
  const mine = extras.filter((e) => providerOf(e) === focusProvider);
  return [...mine, ...extras.filter((e) => providerOf(e) !== focusProvider)];
}

/** "+ Codex (work) · 42%" @param {QuotaItem} extra */
export function extraChipText(extra) {
  let text = `+ ${extra.name ?? ''}`;
  const label = accountText(extra.account_label ?? '');
  if (label) text += ` (${label})`;
  if (extra.quota_known) text += ` · ${Math.round(Number(extra.remaining_pct) || 0)}%`;
  return text;
}

/** @param {QuotaItem} extra */
export function extraChipTitle(extra) {
  return extra.usage_detail || extra.note || '点选加入主面板';
}

/** A typed number, or NaN. @param {string} text */
const typed = (text) => (String(text).trim() === '' ? NaN : Number(text));

/** A whole number for a field stored as u32: rounded, held to 0..4294967295, 0 when not a number. @param {string} text */
export function wholeCount(text) {
  const n = typed(text);
  if (!Number.isFinite(n)) return Number.isNaN(n) ? 0 : n > 0 ? U32_MAX : 0;
  return Math.min(U32_MAX, Math.max(0, Math.round(n)));
}

/**
 * The complete record a save sends, 29 members in the store's order.
 * @param {EditorForm} form @param {QuotaItem | null} existing @param {number} now the page's
 *   "now" (clock plus skew) @param {number} clock the page clock alone (new ids)
 * @returns {QuotaItem}
 */
export function buildQuotaItem(form, existing, now, clock) {
  const provider = String(form.provider || existing?.provider || 'custom').toLowerCase();
  const color = templateOf(provider)?.color ?? CUSTOM_COLOR;
  const known = form.quotaOn;
  const rawHours = typed(form.hours);
  const hours = Math.max(0.1, !rawHours || Number.isNaN(rawHours) ? 5 : rawHours);
  const parsedExpiry = parseLocalDateTime(form.cardExpiry);
  const expiry = parsedExpiry > now ? Math.round(parsedExpiry) : Math.round(now + 18 * HOUR_MS);
  let account = form.account.trim();
  if (!account && form.accountWithheld && existing) account = existing.account_label ?? '';
  const pct = typed(form.pct);
  const stamp = Math.round(clock);
  /** @type {ResetCard | null} */
  const card = form.cardOn
    ? {
      enabled: true,
      label: form.cardLabel.trim() || DEFAULT_CARD_LABEL,
      count: wholeCount(form.cardCount),
      expires_at_ms: expiry,
      cooldown_until_ms: existing?.reset_card?.cooldown_until_ms ?? null,
      cooldown_hours: wholeCount(form.cardCooldown),
    }
    : null;
  return {
    id: form.id || `${provider}::${stamp}`,
    provider,
    account_id: existing?.account_id || account || String(stamp),
    account_label: account,
    is_active: existing?.is_active ?? false,
    name: form.name.trim(),
    plan: form.plan.trim() || '订阅账号',
    color: existing?.color || color,
    remaining_pct: known ? (Number.isFinite(pct) ? Math.min(100, Math.max(0, pct)) : 0) : 0,
    quota_known: known,
    cycle: form.cycle,
    window_label: known ? `${form.cycle} 窗` : existing?.window_label ?? '纯本地观测',
    reset_at_ms: known ? Math.round(now + hours * HOUR_MS) : existing?.reset_at_ms ?? 0,
    auto_reset: known,
    secondary_window: existing?.secondary_window ?? null,
    reset_card: card,
    strengths: form.strengths.trim(),
    source: known ? 'manual' : existing?.source ?? 'manual',
    used_today_tokens: existing?.used_today_tokens ?? 0,
    used_window_tokens: existing?.used_window_tokens ?? 0,
    used_today_usd: existing?.used_today_usd ?? 0,
    extra_accounts_count: existing?.extra_accounts_count ?? 0,
    last_seen_ms: Math.round(now),
    usage_detail: existing?.usage_detail ?? '',
    expiring_hint: existing?.expiring_hint ?? '',
    expiring_at_ms: existing?.expiring_at_ms ?? 0,
    data_origin: 'manual',
    stale: false,
    note: existing?.note ?? '',
  };
}
