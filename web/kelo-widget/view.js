// @ts-check
// What the kelo widget shows, as plain values: the day's record as the pet page stored it, the
// token totals, the perspective index -> rank, metric texts, share bar, pills and payoff panel.
// Pure, so its rules run in node; main.js puts the values on the page.

import { buildShareCaption, computeKeloAchievements, estimateAiOutputChars, estimateTypedChars, formatChineseWords,
  formatTokens, grouped, stripEmoji } from '../stats/day-stats.js';

/** @typedef {import('../stats/day-stats.js').DailyAiUsage} DailyAiUsage */
/**
 * @typedef {{keys: number, clicks: number, peakKpm: number, pets: number, strikes: number, focusMins: number,
 *   streakDays: number, milestones: string[], aiRounds: Record<string, number>}} WidgetStats
 * @typedef {{id: string, width: number, color: string, title: string, legend: string}} ShareSegment
 */

const TOOL_COLOURS = /** @type {Record<string, string>} */ ({ antigravity: '#c99a4c', claude: '#c87158', codex: '#5f9c80', orca: '#2da89b' });

/** The day's record as stored; anything unreadable counts as all defaults. @param {string | null} text @returns {WidgetStats} */
export function readDayStats(text) {
  /** @type {any} */
  let rec = null;
  try {
    rec = text == null ? null : JSON.parse(text);
  } catch {
    rec = null;
  }
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) rec = {};
  const n = (/** @type {unknown} */ v) => (typeof v === 'number' && Number.isFinite(v) ? Math.max(0, v) : 0);
  /** @type {Record<string, number>} */
  const aiRounds = {};
  if (rec.aiRounds && typeof rec.aiRounds === 'object' && !Array.isArray(rec.aiRounds))
    for (const [k, v] of Object.entries(rec.aiRounds)) aiRounds[k] = n(v);
  return {
    keys: n(rec.keys), clicks: n(rec.clicks), peakKpm: n(rec.peakKpm), pets: n(rec.pets), strikes: n(rec.strikes),
    focusMins: n(rec.focusMins), streakDays: n(rec.streakDays),
    milestones: Array.isArray(rec.milestones) ? rec.milestones.filter((/** @type {unknown} */ m) => typeof m === 'string') : [], aiRounds,
  };
}

/** @param {string} id @param {number} index */
export const toolColour = (id, index) => TOOL_COLOURS[id] || (index === 0 ? '#c99a4c' : '#8b7c6e');

/**
 * @param {{stats: WidgetStats, usage: DailyAiUsage | null, perspectiveIndex: number, compact: boolean, date: string}} input
 */
export function keloWidgetView({ stats, usage, perspectiveIndex, compact, date }) {
  const u = usage || {};
  const num = (/** @type {unknown} */ v) => (typeof v === 'number' && Number.isFinite(v) ? Math.max(0, v) : 0);
  const total = num(u.total_tokens), output = num(u.output_tokens), cache = num(u.cache_tokens);
  const roundSum = Object.values(stats.aiRounds).reduce((a, b) => a + b, 0);
  const aiTurns = Math.max(num(u.total_turns), roundSum);
  const tools = Array.isArray(u.tools) ? u.tools : [];
  // Figures short of what the logs hold (a log still being read, or more logs than were looked
  // at) are shown as "at least", with the reason beneath.
  const short = u.reading === true ? '日志读取中 · 数字还会增加' : u.partial === true ? '部分日志未读 · 实际更多' : '';
  const signature = JSON.stringify([date, stats.keys, stats.clicks, stats.peakKpm, stats.pets, stats.strikes,
    stats.focusMins, stats.streakDays, aiTurns, total, output, cache,
    tools.slice(0, 3).map((t) => `${t.id}:${num(t.total_tokens)}`), perspectiveIndex, compact, short]);
  const ach = computeKeloAchievements({
    keys: stats.keys, clicks: stats.clicks, peakKpm: stats.peakKpm, pets: stats.pets, strikes: stats.strikes,
    focusMins: stats.focusMins, streakDays: stats.streakDays, aiTurns, totalTokens: total,
    inputTokens: num(u.input_tokens), outputTokens: output, cacheTokens: cache, perspectiveIndex,
  });
  const caption = buildShareCaption({ stats: { ...stats, aiTotal: aiTurns }, aiUsage: usage, perspectiveIndex: ach.activeIndex });

  const handChars = estimateTypedChars(stats.keys);
  const aiChars = estimateAiOutputChars(output);
  const keysSub = stats.clicks > 0 ? `峰值 ${stats.peakKpm} KPM · 点击 ${grouped(stats.clicks)}`
    : stats.focusMins > 0 ? `峰值 ${stats.peakKpm} KPM · 专注 ${stats.focusMins}m` : `峰值 ${stats.peakKpm} KPM · 摸头 ${stats.pets}`;
  const tokensSub = short ? short : total > 0 ? `输出 ${formatTokens(output)} · 缓存 ${formatTokens(cache)}`
    : stats.focusMins > 0 ? `专注 ${stats.focusMins}m · 自动汇总 AI`
      : stats.streakDays >= 2 ? `陪伴第 ${stats.streakDays} 天 · 自动汇总 AI` : '使用 Claude / Codex 自动汇总';

  /** @type {ShareSegment[]} */
  let segments = [];
  let legendEmpty = '';
  if (tools.length && total > 0) {
    segments = tools.slice(0, 3).map((t, i) => {
      const share = (num(t.total_tokens) / total) * 100;
      const pct = Math.max(1, Math.round(share));
      return {
        id: t.id, width: Math.max(4, Math.round(share)), color: toolColour(t.id, i),
        title: `${t.name}: ${formatTokens(num(t.total_tokens))} (${pct}%)`, legend: `${t.name} ${pct}%`,
      };
    });
  } else {
    legendEmpty = stats.focusMins > 0 || stats.clicks > 0
      ? `今日专注 ${stats.focusMins}m · 鼠标点击 ${grouped(stats.clicks)} 次`
      : '等待本机 Claude / Codex / Antigravity / Orca 对话活动…';
  }
  const pill = ach.leverage >= 2 ? `1字⇄AI ${grouped(ach.leverage)}字`
    : aiTurns > 0 ? `共 ${aiTurns} 轮` : stats.streakDays >= 2 ? `陪伴第 ${stats.streakDays} 天` : '';
  const count = ach.perspectives.length;
  return {
    signature, ach, caption,
    rank: stripEmoji(ach.badge) || '桌面拍档',
    keys: grouped(stats.keys),
    keysPill: stats.keys > 0 && handChars > 0 ? `≈${formatChineseWords(handChars, true)}` : '',
    keysSub,
    tokens: `${short ? '≥' : ''}${total > 0 ? formatTokens(total) : '0'}`,
    tokensPill: output > 0 && aiChars > 0 ? `写${formatChineseWords(aiChars, true)}` : '',
    tokensSub, segments, legendEmpty, pill,
    payoffTag: ach.primary?.tag || '今日收获',
    cycleMark: count > 1 ? `${ach.activeIndex + 1}/${count} ↻` : '',
    head: compact ? { prefix: '', emphasis: ach.compactLine, suffix: '' }
      : { prefix: ach.primary.prefix, emphasis: ach.primary.emphasis, suffix: ach.primary.suffix },
    chips: ach.cards.map((c) => ({ value: c.value, label: c.shortLabel, tone: c.tone, tooltip: c.tooltip || '' })),
  };
}
