// @ts-check
// How the quota card writes times, token counts, money, local dates and account names. Pure:
// node tests every rule here.

const HOUR_MS = 3_600_000;
const DAY_S = 86_400;

/** @param {number} n */
const two = (n) => String(n).padStart(2, '0');

/**
 * A countdown: "已刷新" when nothing is left; "1天 1小时" from a day on; else "hh:mm:ss".
 * @param {number} ms
 */
export function formatClock(ms) {
  if (!(ms > 0)) return '已刷新';
  const s = Math.floor(ms / 1000);
  if (s >= DAY_S) return `${Math.floor(s / DAY_S)}天 ${Math.floor((s % DAY_S) / 3600)}小时`;
  return `${two(Math.floor(s / 3600))}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
}

/**
 * Tokens: empty when none; "1.23M" from a million, "1.5K" from a thousand, else the number.
 * @param {number} n
 */
export function formatTokens(n) {
  if (!(n > 0)) return '';
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(2)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

/**
 * Dollars: empty up to half a cent, else "$1.23".
 * @param {number} v
 */
export function formatUsd(v) {
  if (!(v > 0.004)) return '';
  return `$${v.toFixed(2)}`;
}

/**
 * Today's local midnight, the `sinceMs` of every quota command.
 * @param {number} now
 */
export function todaySinceMs(now) {
  const d = new Date(now);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/**
 * A local date and time to the minute, as a datetime-local field takes it: "2024-05-01T09:05".
 * @param {number} ms
 */
export function formatLocalDateTime(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

/**
 * The field's text back as local time in ms; NaN when it does not read.
 * @param {string} text
 */
export function parseLocalDateTime(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text.trim());
  if (!m) return NaN;
  const [y, mo, d, h, mi, s] = m.slice(1).map((v) => Number(v ?? 0));
  const date = new Date(y, mo - 1, d, h, mi, s);
  // 2024-02-31 would roll into March: not a date the user meant.
  if (date.getMonth() !== mo - 1 || date.getDate() !== d) return NaN;
  return date.getTime();
}

/**
 * Hours from now to a time, for the editor's field: one decimal, at least 0.5; 5 when the
 * time is not in the future.
 * @param {number} resetAtMs @param {number} now
 */
export function hoursUntil(resetAtMs, now) {
  if (!(resetAtMs > now)) return 5;
  return Math.max(0.5, Math.round(((resetAtMs - now) / HOUR_MS) * 10) / 10);
}

// Key prefixes of the services' API keys and tokens, and the start of a JSON web token.
const SECRET_PREFIXES = ['sk-', 'sk_', 'ghp_', 'gho_', 'ghu_', 'ghs_', 'github_pat_', 'xoxb-', 'xoxp-', 'AIza', 'eyJ', 'pat_'];

/**
 * Whether a text someone pasted as an account name looks like a key or token: one word of at
 * least 20 characters with a key's prefix, or of 32 and more key characters mixing letters
 * and digits. An e-mail address never does.
 * @param {string} text
 */
export function looksLikeSecret(text) {
  const t = String(text ?? '').trim();
  if (t.length < 20 || /\s/.test(t) || t.includes('@')) return false;
  if (SECRET_PREFIXES.some((p) => t.startsWith(p))) return true;
  return t.length >= 32 && /^[A-Za-z0-9_\-.+/=]+$/.test(t) && /[A-Za-z]/.test(t) && /\d/.test(t);
}

/**
 * An account name as the card shows it: a key or token only by its first three and last four
 * characters ("sk-…wxyz"); anything else as it is.
 * @param {string} text
 */
export function accountText(text) {
  const t = String(text ?? '').trim();
  return looksLikeSecret(t) ? `${t.slice(0, 3)}…${t.slice(-4)}` : t;
}
