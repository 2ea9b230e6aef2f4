// @ts-check
// The day's figures: the statistics tracker the pet page feeds (counts only, never which keys),
// the title badge, the "achievements" that turn counts and tokens into playful equivalents,
// the share caption, and the 960 x 600 daily poster (poster.js draws it).
// Pure functions and injected storage and clock, so every rule runs in node.

/**
 * @typedef {{getItem(key: string): string | null, setItem(key: string, value: string): void,
 *   removeItem(key: string): void, readonly length: number, key(index: number): string | null}} StatsStorage
 * @typedef {{date: string, keys: number, clicks: number, peakKpm: number, pets: number, strikes: number,
 *   focusMs: number, focusMins: number, streakDays: number, milestones: string[],
 *   aiRounds: Record<string, number>, firstAt: number, lastAt: number}} DayRecord
 * @typedef {{date: string, keys: number, clicks: number, liveKpm: number, peakKpm: number, pets: number,
 *   strikes: number, focusMins: number, streakDays: number, milestones: string[], aiTotal: number,
 *   topAi: string, aiRounds: Record<string, number>, badge: string}} StatsSnapshot
 * @typedef {{id: string, name?: string, total_tokens?: number}} ToolUsage
 * @typedef {{total_tokens?: number, input_tokens?: number, output_tokens?: number, cache_tokens?: number,
 *   total_turns?: number, tools?: ToolUsage[], partial?: boolean, reading?: boolean}} DailyAiUsage
 * @typedef {{id: string, tag: string, prefix: string, emphasis: string, suffix: string, compact: string}} Perspective
 * @typedef {{icon: 'code' | 'clock' | 'bolt', label: string, shortLabel: string, value: string, sub: string,
 *   posterSub?: string, tooltip?: string, tone: 'sky' | 'amber' | 'emerald'}} AchievementCard
 * @typedef {ReturnType<typeof computeKeloAchievements>} Achievements
 */

export const STATS_PREFIX = 'mizzlet.stats.';
export const STREAK_KEY = 'mizzlet.streak.v1';
export const HOME_URL = 'https://github.com/osmir/mizzlet';
const KEEP_DAYS = 7;
const SAVE_DELAY_MS = 900;
const WINDOW_MS = 60_000;
const AI_DEBOUNCE_MS = 25_000;
const MAX_FOCUS_STEP_MS = 300_000;

/**
 * What the day's figures are measured in, so the playful equivalents stay checkable in one place.
 */
const KELO_YARDSTICKS = Object.freeze({
  // Tokens in one work of each size (a work counts from one whole copy; the two small ones count
  // in a band below the next size up, from `littlePrinceFrom` and from one article).
  threeBodyTokens: 500_000, harryPotterTokens: 1_500_000, zizhiTokens: 2_500_000, britannicaTokens: 30_000_000,
  linuxKernelTokens: 5_000_000, littlePrinceTokens: 25_000, littlePrinceFrom: 80_000, articleTokens: 8000,
  // Output sizes: AI output tokens per line, hand keys per line, AI output tokens per hour of hand
  // writing saved, hours per workday (workdays show from `workdaysFromHours`), hand keys per focused
  // minute, lines per small project (shown from `projectLinesFrom`).
  aiTokensPerLine: 18, keysPerLine: 38, aiTokensPerSavedHour: 12_000, hoursPerWorkday: 8, workdaysFromHours: 4,
  keysPerFocusMinute: 95, linesPerProject: 1200, projectLinesFrom: 600,
  // Hand keys per typed character, characters per AI output token; hand-typed characters per
  // screen page, per short essay and per short story.
  keysPerChar: 2.5, charsPerOutputToken: 0.8, charsPerPage: 450, charsPerEssay: 1000, charsPerShortStory: 2500,
});

/**
 * What the day's tokens would cost at list prices: USD per million input, cache-read and output
 * tokens, what a cache read saves per million against a fresh input, CNY per USD, and one coffee's
 * price in CNY (coffees show from `coffeesFromCny`).
 */
const KELO_TOKEN_PRICES = Object.freeze({
  inputUsdPerMillion: 3, cacheUsdPerMillion: 0.3, outputUsdPerMillion: 15, cacheSavedUsdPerMillion: 2.7,
  cnyPerUsd: 7.2, coffeeCny: 15, coffeesFromCny: 12,
});

/** @param {unknown} v @returns {number} */
const num = (v) => {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};
/** @param {unknown} v */
const nonNeg = (v) => Math.max(0, num(v));
/** @param {unknown} v */
const count = (v) => Math.floor(nonNeg(v));
/** @param {number} v @returns {number} one decimal */
const oneDecimal = (v) => Math.round(v * 10) / 10;
/** @type {string | undefined} the page's own locale unless pinned */
let groupingLocale;
/** Pins the digit grouping (tests); undefined goes back to the page's locale. @param {string | undefined} locale */
export function setGroupingLocale(locale) {
  groupingLocale = locale;
}
/** @param {number} n */
export const grouped = (n) => Number(n).toLocaleString(groupingLocale);

/** @param {Date} [date] @returns {string} the local date as YYYY-MM-DD */
export function todayKey(date = new Date()) {
  const p = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}

/** @param {number} ms @returns {number} local midnight of that day, epoch ms */
export function localMidnight(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** @param {unknown} value */
export function formatTokens(value) {
  const n = num(value);
  if (n >= 1e9) return `${(n / 1e9).toFixed(2)}B`;
  if (n >= 1e6) return `${(n / 1e6).toFixed(2)}M`;
  if (n >= 10_000) return `${(n / 1000).toFixed(1)}K`;
  if (n >= 1000) return `${(n / 1000).toFixed(2)}K`;
  return String(n);
}

/** @param {unknown} keys */
export function estimateTypedChars(keys) {
  const k = num(keys);
  return k <= 0 ? 0 : Math.max(1, Math.round(k / KELO_YARDSTICKS.keysPerChar));
}

/** @param {unknown} tokens */
export function estimateAiOutputChars(tokens) {
  const t = num(tokens);
  return t <= 0 ? 0 : Math.max(1, Math.round(t * KELO_YARDSTICKS.charsPerOutputToken));
}

/** @param {unknown} value @param {boolean} [compact] */
export function formatChineseWords(value, compact = false) {
  const m = Math.max(0, Math.round(num(value)));
  if (m === 0) return '0 字';
  if (m >= 100_000) return `${(m / 10_000).toFixed(1)}万字`;
  if (m >= 10_000) return `${(m / 10_000).toFixed(compact ? 1 : 2)}万字`;
  if (compact && m >= 1000) return `${(m / 1000).toFixed(1)}千字`;
  return `${grouped(m)} 字`;
}

/** @param {number} n */
export function formatCompactCount(n) {
  return n >= 10_000 ? `${(n / 1000).toFixed(1)}K` : grouped(n);
}

/** @param {number} v */
export function formatDollars(v) {
  if (v >= 100) return `$${Math.round(v)}`;
  if (v >= 10) return `$${v.toFixed(1)}`;
  if (v >= 0.1) return `$${v.toFixed(2)}`;
  if (v > 0) return `$${v.toFixed(3)}`;
  return '$0';
}

/** @param {number} h hours */
export function formatHours(h) {
  return h >= 1 ? `${h.toFixed(1)}h` : `${Math.max(1, Math.round(h * 60))}m`;
}

/** @param {unknown} minutes */
export function formatFocus(minutes) {
  const m = Math.max(0, Math.round(num(minutes)));
  if (m >= 60) return m % 60 === 0 ? `${m / 60}h` : `${(m / 60).toFixed(1)}h`;
  return `${m}m`;
}

/** Removes emoji and pictographs, folds white space. @param {string} text */
export function stripEmoji(text) {
  return String(text)
    .replace(/[\u{1F300}-\u{1FAFF}\u{2600}-\u{27BF}\u{FE0F}]/gu, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/**
 * @param {{keys?: number, clicks?: number, peakKpm?: number, strikes?: number, focusMins?: number,
 *   aiTotal?: number, totalTokens?: number}} input
 */
export function computeBadge(input) {
  const keys = nonNeg(input.keys), clicks = nonNeg(input.clicks), peak = nonNeg(input.peakKpm);
  const strikes = nonNeg(input.strikes), focus = nonNeg(input.focusMins);
  const ai = nonNeg(input.aiTotal), tokens = nonNeg(input.totalTokens);
  const struck = strikes >= 3 || peak >= 260;
  if (tokens > 0 || ai > 0) {
    if (tokens >= 50_000_000) return 'Token 焚烧炉 🔥';
    if (tokens >= 10_000_000) return '赛博包工头 👑';
    if (struck) return '把宠敲罢工了 💢';
    if (tokens >= 1_000_000 || keys >= 5000) return 'Kelo 架构师 ⚡';
    if (tokens >= 100_000 || keys >= 1000 || ai >= 2) return '人机合一中 ✨';
    if (keys >= 100 || ai >= 1) return '热身写码中 ☕';
    return '佛系陪伴中 🐾';
  }
  if (struck) return '把宠敲罢工了 💢';
  if (peak >= 160) return '手速小马达 ⚡';
  if (keys >= 5000 || focus >= 180) return '高能输出达人 🌟';
  if (keys >= 1000 || focus >= 50) return '专注码字中 ✨';
  if (keys >= 100 || clicks >= 200) return '稳步推进中 ☕';
  return '佛系陪伴中 🐾';
}

/**
 * @param {string} id @param {string} tag @param {string} prefix @param {string} emphasis
 * @param {string} compact @param {string} [suffix]
 * @returns {Perspective}
 */
const perspective = (id, tag, prefix, emphasis, compact, suffix = '') => ({ id, tag, prefix, emphasis, suffix, compact });

/**
 * @typedef {{keys?: number, clicks?: number, peakKpm?: number, pets?: number, strikes?: number,
 *   focusMins?: number, streakDays?: number, aiTurns?: number, totalTokens?: number, inputTokens?: number,
 *   outputTokens?: number, cacheTokens?: number, perspectiveIndex?: number}} KeloInput
 * @typedef {{perspectives: Perspective[], cards: AchievementCard[], stagePlaque: string}} KeloStory
 */

/** The day's counts and their conversions, before any text is chosen. @param {KeloInput} input */
function keloFigures(input) {
  const Y = KELO_YARDSTICKS, P = KELO_TOKEN_PRICES;
  const keys = nonNeg(input.keys), peak = nonNeg(input.peakKpm), pets = nonNeg(input.pets);
  const strikes = nonNeg(input.strikes), turns = nonNeg(input.aiTurns);
  const clicks = count(input.clicks), focusMins = count(input.focusMins), streakDays = count(input.streakDays);
  const total = nonNeg(input.totalTokens), output = nonNeg(input.outputTokens), cache = nonNeg(input.cacheTokens);
  const inputTokens = nonNeg(input.inputTokens) > 0 ? nonNeg(input.inputTokens) : Math.max(0, total - output - cache);
  const badge = computeBadge({ keys, clicks, peakKpm: peak, strikes, focusMins, aiTotal: turns, totalTokens: total });

  const handChars = estimateTypedChars(keys);
  const aiOutputChars = estimateAiOutputChars(output);
  const totalOutputChars = handChars + aiOutputChars;
  const handT = formatChineseWords(handChars), aiT = formatChineseWords(aiOutputChars), totT = formatChineseWords(totalOutputChars);
  const handC = formatChineseWords(handChars, true), aiC = formatChineseWords(aiOutputChars, true), totC = formatChineseWords(totalOutputChars, true);
  const aiLines = Math.round(output / Y.aiTokensPerLine), handLines = Math.round(keys / Y.keysPerLine), totalLines = aiLines + handLines;
  const savedHours = output > 0 ? output / Y.aiTokensPerSavedHour : 0;
  const savedWorkdays = savedHours >= Y.workdaysFromHours ? oneDecimal(savedHours / Y.hoursPerWorkday) : 0;
  const focusMinutes = focusMins > 0 ? focusMins : keys > 0 ? Math.max(1, Math.round(keys / Y.keysPerFocusMinute)) : 0;

  const books = total >= Y.threeBodyTokens ? oneDecimal(total / Y.threeBodyTokens) : 0;
  const harryPotterSets = total >= Y.harryPotterTokens ? oneDecimal(total / Y.harryPotterTokens) : 0;
  const zizhiSets = total >= Y.zizhiTokens ? oneDecimal(total / Y.zizhiTokens) : 0;
  const britannicaSets = total >= Y.britannicaTokens ? oneDecimal(total / Y.britannicaTokens) : 0;
  const littlePrinceBooks = total >= Y.littlePrinceFrom && total < Y.threeBodyTokens ? oneDecimal(total / Y.littlePrinceTokens) : 0;
  const articles = total >= Y.articleTokens && total < Y.littlePrinceFrom ? Math.max(1, Math.round(total / Y.articleTokens)) : 0;
  const linuxKernels = total >= Y.linuxKernelTokens ? oneDecimal(total / Y.linuxKernelTokens) : 0;
  const miniApps = totalLines >= Y.projectLinesFrom ? oneDecimal(totalLines / Y.linesPerProject) : 0;

  const apiUsd = (inputTokens * P.inputUsdPerMillion + cache * P.cacheUsdPerMillion + output * P.outputUsdPerMillion) / 1_000_000;
  const apiCny = Math.round(apiUsd * P.cnyPerUsd);
  const coffees = apiCny >= P.coffeesFromCny ? Math.max(1, Math.round(apiCny / P.coffeeCny)) : 0;
  const cacheSavedUsd = (cache * P.cacheSavedUsdPerMillion) / 1_000_000;
  const cacheHitPct = total > 0 ? Math.min(99, Math.round((cache / total) * 100)) : 0;
  const leverage = aiOutputChars > 0 && handChars > 0 ? Math.max(1, Math.round(aiOutputChars / handChars)) : 0;
  const hasAi = total > 0;
  const hasWork = hasAi || keys > 0 || clicks > 0 || focusMins > 0;

  const lines = formatCompactCount(Math.max(1, totalLines));
  const handL = formatCompactCount(Math.max(1, handLines));
  const focus = formatFocus(focusMins);
  const clicksC = formatCompactCount(clicks);
  return {
    keys, peak, pets, strikes, turns, clicks, focusMins, streakDays, output, badge,
    handChars, aiOutputChars, totalOutputChars, handT, aiT, totT, handC, aiC, totC,
    aiLines, handLines, totalLines, savedHours, savedWorkdays, focusMinutes,
    books, harryPotterSets, zizhiSets, britannicaSets, littlePrinceBooks, articles, linuxKernels, miniApps,
    apiUsd, apiCny, coffees, cacheSavedUsd, cacheHitPct, leverage, hasAi, hasWork, lines, handL, focus, clicksC,
  };
}
/** @typedef {ReturnType<typeof keloFigures>} KeloFigures */

/** The story of a day with AI tokens. @param {KeloFigures} f @returns {KeloStory} */
function aiStory(f) {
  const { keys, turns, output, handT, aiT, totT, handC, aiC, totC, totalOutputChars, aiOutputChars, totalLines, lines } = f;
  const { books, harryPotterSets, zizhiSets, britannicaSets, littlePrinceBooks, articles, linuxKernels, miniApps } = f;
  const { savedHours, savedWorkdays, focusMinutes, apiUsd, apiCny, coffees, cacheSavedUsd, cacheHitPct, leverage } = f;
  const lead = totalOutputChars > 0 ? `共写 ${totC} · ` : '';
  const wrote = totalOutputChars > 0 ? `共写 ${totC} · ≈ ` : '吞吐相当于 ';
  /** @type {Perspective[]} */
  const perspectives = [];
  /** @type {Perspective} */
  let scale;
  if (britannicaSets >= 1.5) scale = perspective('scale', '巨量吞吐', wrote, `${britannicaSets} 套《大英百科》`, `${lead}≈ ${britannicaSets} 套百科`);
  else if (zizhiSets >= 6) scale = perspective('scale', '史诗吞吐', wrote, `${zizhiSets} 部《资治通鉴》`, `${lead}≈ ${zizhiSets} 部通鉴`);
  else if (harryPotterSets >= 2) scale = perspective('scale', '知识吞吐', wrote, `${harryPotterSets} 套《哈利·波特》`, `${lead}≈ ${harryPotterSets} 套哈利波特`);
  else if (books > 0) scale = perspective('scale', '知识吞吐', wrote, `${books} 本《三体》`, `${lead}≈ ${books} 本《三体》`);
  else if (littlePrinceBooks > 0) scale = perspective('scale', '阅读换算', wrote, `${littlePrinceBooks} 本《小王子》`, `${lead}≈ ${littlePrinceBooks} 本《小王子》`);
  else if (articles > 0) scale = perspective('scale', '阅读换算', wrote, `${articles} 篇万字长文`, `${lead}≈ ${articles} 篇万字长文`);
  else {
    const prefix = keys > 0 && aiOutputChars > 0 ? `手打 ${handC} + AI 写 ${aiC} · ` : `今日共产出约 ${totC} · `;
    scale = perspective('scale', '字数产出', prefix, `≈ ${lines} 行代码`, `共写 ${totC} · ≈ ${lines} 行`);
  }
  perspectives.push(scale);
  if (totalOutputChars > 0 && scale.tag !== '字数产出') {
    const prefix = keys > 0 && aiOutputChars > 0 ? `手打 ${handC} + AI ${aiC} · ` : `AI 输出约 ${aiC} · `;
    perspectives.push(perspective('words', '字数明细', prefix, `约 ${lines} 行代码`, `共写 ${totC} · ≈ ${lines} 行`));
  }
  if (linuxKernels >= 1) perspectives.push(perspective('eng', '工程量级', '上下文吞吐相当于 ', `${linuxKernels} 个早期 Linux 内核`, `≈ ${linuxKernels} 个 Linux 内核`));
  else if (miniApps >= 0.5) perspectives.push(perspective('eng', '工程量级', `共写 ${totC} · 相当于 `, `${miniApps} 个独立小项目`, `≈ ${miniApps} 个独立小项目`));
  if (savedWorkdays >= 0.8) perspectives.push(perspective('time', '省时自由', 'AI 帮你省下纯手写 ', `约 ${savedWorkdays} 个工作日`, `省手写 ≈ ${savedWorkdays} 工作日`));
  else if (savedHours > 0) perspectives.push(perspective('time', '省时自由', 'AI 帮你省下纯手写 ', `约 ${formatHours(savedHours)}`, `省手写 ≈ ${formatHours(savedHours)}`));
  if (coffees >= 1) perspectives.push(perspective('roi', '算力回本', `今日算力约 ¥${apiCny} · 相当于 `, `${coffees} 杯日常咖啡`, `算力 ≈ ${coffees} 杯咖啡`));
  else if (cacheSavedUsd >= 0.5) perspectives.push(perspective('roi', '缓存省流', `缓存命中 ${cacheHitPct}% · 帮你省下 `, `约 ${formatDollars(cacheSavedUsd)} 算力`, `缓存省 ${formatDollars(cacheSavedUsd)}`));
  if (leverage >= 2) perspectives.push(perspective('leverage', '人机杠杆', '手打 1 字平均撬动 ', `AI 写 ${grouped(leverage)} 字`, `1 字撬动 AI ${grouped(leverage)} 字`));
  if (books >= 1 && !perspectives.some((p) => p.emphasis.includes('《三体》')))
    perspectives.push(perspective('threebody', '经典标尺', wrote, `${books} 本《三体》全书`, `${lead}≈ ${books} 本《三体》`));

  const both = keys > 0 && aiOutputChars > 0;
  const codeSub = totalLines > 0 ? `约 ${formatCompactCount(totalLines)} 行代码` : keys > 0 ? `手打 ${handC}` : '纯 AI 协同生成';
  /** @type {AchievementCard[]} */
  const cards = [
    {
      icon: 'code', tone: 'sky', label: '人机实际产出', shortLabel: '人机产出',
      value: totalOutputChars > 0 ? `≈ ${totC}` : totalLines > 0 ? `≈ ${formatCompactCount(totalLines)} 行` : `≈ ${formatTokens(output)}`,
      sub: codeSub,
      posterSub: both ? `手 ${handC} + AI ${aiC} · ≈ ${lines} 行` : codeSub,
      tooltip: both
        ? `手打约 ${handT}（${grouped(keys)} 键）+ AI 输出约 ${aiT}，共约 ${totT}（折合 ≈ ${lines} 行代码/文档）`
        : `今日估算产出约 ${totT}（折合 ≈ ${lines} 行代码/文档）`,
    },
    {
      icon: 'clock', tone: 'amber', label: '估省手写耗时', shortLabel: '估省手写',
      value: savedHours > 0 ? `≈ ${formatHours(savedHours)}` : `${focusMinutes}m`,
      sub: savedWorkdays >= 0.8 ? `相当于 ${savedWorkdays} 工作日` : '估省纯手写时间',
    },
    {
      icon: 'bolt', tone: 'emerald', label: '等效算力价值', shortLabel: '等效算力',
      value: `≈ ${formatDollars(apiUsd)}`,
      sub: coffees >= 1 ? `≈ ¥${apiCny} · ${coffees} 杯咖啡` : cacheSavedUsd >= 1 ? `缓存省流 ${formatDollars(cacheSavedUsd)}` : `缓存复用 ${cacheHitPct}%`,
    },
  ];
  let stagePlaque;
  if (leverage >= 2) stagePlaque = `⚡ 人机杠杆 ×${grouped(leverage)} · 手打 1 字撬动 AI 写 ${grouped(leverage)} 字`;
  else if (cacheHitPct >= 40) stagePlaque = `💎 缓存命中 ${cacheHitPct}% · 省流约 ${formatDollars(cacheSavedUsd)}`;
  else stagePlaque = `✨ 共写约 ${totC} · ${turns} 轮协同`;
  return { perspectives, cards, stagePlaque };
}

/** The story of a day typed by hand, without AI tokens. @param {KeloFigures} f @returns {KeloStory} */
function handStory(f) {
  const { keys, peak, pets, strikes, clicks, focusMins, streakDays, handChars, handT, handC, handL, focus, clicksC, focusMinutes } = f;
  const Y = KELO_YARDSTICKS;
  /** @type {Perspective[]} */
  const perspectives = [];
  const pages = Math.max(0.1, oneDecimal(handChars / Y.charsPerPage));
  const thousandEssays = oneDecimal(handChars / Y.charsPerEssay);
  const shortStories = oneDecimal(handChars / Y.charsPerShortStory);
  if (shortStories >= 1) perspectives.push(perspective('hand-story', '手打字量', `手打约 ${handT} · 相当于 `, `${shortStories} 篇短篇小说`, `手打 ${handC} · ≈ ${shortStories} 篇小说`));
  else if (thousandEssays >= 0.8) perspectives.push(perspective('hand-essay', '手打字量', `手打约 ${handT} · 相当于 `, `${thousandEssays} 篇千字长文`, `手打 ${handC} · ≈ ${thousandEssays} 篇千字文`));
  else perspectives.push(perspective('hand-code', '手打产出', `手打约 ${handT} · 折合约 `, `${handL} 行代码`, `手打 ${handC} · ≈ ${handL} 行`));
  if (!perspectives.some((p) => p.id === 'hand-code'))
    perspectives.push(perspective('hand-code', '代码行数', `手打约 ${handT} · 折合约 `, `${handL} 行代码`, `手打 ${handC} · ≈ ${handL} 行`, `（≈ ${pages} 屏）`));
  if (peak >= 60) perspectives.push(perspective('hand-speed', '手速爆发', '今日爆发巅峰手速 ', `${peak} KPM`, `巅峰 ${peak} KPM · ${handC}`, ` · 专注约 ${formatFocus(focusMinutes)}`));
  if (focusMins >= 15 || clicks >= 100) {
    perspectives.push(perspective('office-focus', '专注节奏',
      streakDays >= 2 ? `陪伴第 ${streakDays} 天 · ` : '今日办公节奏 · ',
      focusMins >= 15 ? `专注 ${focus}` : `鼠标点击 ${clicksC} 次`,
      focusMins >= 15 ? `专注 ${focus} · ${handC}` : `点击 ${clicksC} · ${handC}`,
      focusMins >= 15 && clicks > 0 ? ` · 点击 ${clicksC} 次` : ''));
  }
  /** @type {AchievementCard} */
  let third;
  if (streakDays >= 2) {
    third = { icon: 'bolt', tone: 'emerald', label: '桌宠陪伴连签', shortLabel: '陪伴天数', value: `第 ${streakDays} 天`,
      sub: clicks > 0 ? `点击 ${clicksC} · 摸头 ${pets}` : strikes > 0 ? `摸头 ${pets} · 罢工 ${strikes}` : `今日摸头 ${pets} 次 · 情绪稳定` };
  } else if (clicks > 0) {
    third = { icon: 'bolt', tone: 'emerald', label: '鼠标互动点击', shortLabel: '鼠标点击', value: `${clicksC} 次`,
      sub: strikes > 0 ? `摸头 ${pets} · 罢工 ${strikes}` : `摸头 ${pets} 次 · 情绪稳定` };
  } else {
    third = { icon: 'bolt', tone: 'emerald', label: '桌宠互动陪伴', shortLabel: '桌宠互动', value: `摸头 ${pets}`,
      sub: strikes > 0 ? `敲罢工 ${strikes} 次` : '情绪稳定 · 0 罢工' };
  }
  /** @type {AchievementCard[]} */
  const cards = [
    { icon: 'code', tone: 'sky', label: '手打估算字数', shortLabel: '手打字数', value: `≈ ${handC}`, sub: `约 ${handL} 行代码`,
      posterSub: `按 2.5 键/字 · 约 ${handL} 行`,
      tooltip: `手敲 ${grouped(keys)} 键，按中英/代码混合约 2.5 键/字估算 ≈ ${handT}（折合约 ${handL} 行 / ${pages} 屏）` },
    focusMins > 0
      ? { icon: 'clock', tone: 'amber', label: '今日专注时长', shortLabel: '专注时长', value: focus,
        sub: clicks > 0 ? `点击 ${clicksC} · ${peak} KPM` : `峰值手速 ${peak} KPM` }
      : { icon: 'clock', tone: 'amber', label: '专注击键时长', shortLabel: '专注击键', value: `≈ ${focusMinutes}m`,
        sub: clicks > 0 ? `点击 ${clicksC} · ${peak} KPM` : `峰值手速 ${peak} KPM` },
    third,
  ];
  let stagePlaque;
  if (streakDays >= 2) stagePlaque = `🐾 陪伴第 ${streakDays} 天 · 手敲 ${grouped(keys)} 键 ≈ ${handT}`;
  else if (clicks > 0) stagePlaque = `⌨️ 手敲 ${grouped(keys)} 键 · 鼠标 ${clicksC} 次`;
  else stagePlaque = `⌨️ 手敲 ${grouped(keys)} 键 ≈ ${handT} · 巅峰 ${peak} KPM`;
  return { perspectives, cards, stagePlaque };
}

/** The story of a day of clicks and focus only. @param {KeloFigures} f @returns {KeloStory} */
function officeStory(f) {
  const { pets, clicks, focusMins, streakDays, focus, clicksC } = f;
  const perspectives = [perspective('office-companion', '办公陪伴',
    streakDays >= 2 ? `陪伴第 ${streakDays} 天 · 今日` : '今日桌面专注 · ',
    focusMins > 0 ? `专注 ${focus}` : `鼠标点击 ${clicksC} 次`,
    focusMins > 0 ? `专注 ${focus}${clicks > 0 ? ` · 点击 ${clicksC}` : ''}` : `鼠标点击 ${clicksC} 次`,
    focusMins > 0 && clicks > 0 ? ` · 点击 ${clicksC} 次` : '')];
  /** @type {AchievementCard[]} */
  const cards = [
    { icon: 'code', tone: 'sky', label: '鼠标互动点击', shortLabel: '鼠标点击', value: `${clicksC} 次`, sub: '纯本地键鼠记录' },
    { icon: 'clock', tone: 'amber', label: '今日专注时长', shortLabel: '专注时长', value: focusMins > 0 ? focus : '<1m', sub: '连续活跃自动累计' },
    streakDays >= 2
      ? { icon: 'bolt', tone: 'emerald', label: '桌宠陪伴连签', shortLabel: '陪伴天数', value: `第 ${streakDays} 天`, sub: `今日摸头 ${pets} 次` }
      : { icon: 'bolt', tone: 'emerald', label: '桌宠互动陪伴', shortLabel: '桌宠互动', value: `摸头 ${pets}`, sub: '温暖陪伴零打扰' },
  ];
  const stagePlaque = `🐾 鼠标 ${clicksC} 次${focusMins > 0 ? ` · 专注 ${focus}` : ''}${streakDays >= 2 ? ` · 陪伴第 ${streakDays} 天` : ''}`;
  return { perspectives, cards, stagePlaque };
}

/** The story of a day not started yet. @param {KeloFigures} f @returns {KeloStory} */
function idleStory(f) {
  const { streakDays } = f;
  const perspectives = [perspective('idle', '今日收获',
    streakDays >= 2 ? `陪伴第 ${streakDays} 天 · ` : '刚开机进入状态 · ',
    '开始办公或写码即可实时换算成果',
    streakDays >= 2 ? `陪伴第 ${streakDays} 天 · 随时记录` : '敲键或对话实时换算成果')];
  /** @type {AchievementCard[]} */
  const cards = [
    { icon: 'code', tone: 'sky', label: '人机实际产出', shortLabel: '人机产出', value: '待触发', sub: '敲键自动估字' },
    { icon: 'clock', tone: 'amber', label: '今日专注时长', shortLabel: '专注时长', value: '待触发', sub: '连续活跃累计' },
    streakDays >= 2
      ? { icon: 'bolt', tone: 'emerald', label: '桌宠陪伴连签', shortLabel: '陪伴天数', value: `第 ${streakDays} 天`, sub: '纯本地零上传' }
      : { icon: 'bolt', tone: 'emerald', label: '等效算力价值', shortLabel: '等效算力', value: '待触发', sub: '纯本地零上传' },
  ];
  const stagePlaque = streakDays >= 2 ? `🐾 陪伴第 ${streakDays} 天 · 100% 纯本地隐私统计` : '🐾 桌宠已就位 · 100% 纯本地隐私统计';
  return { perspectives, cards, stagePlaque };
}

/** @param {KeloInput} input */
export function computeKeloAchievements(input) {
  const f = keloFigures(input);
  const { perspectives, cards, stagePlaque } = f.hasAi ? aiStory(f) : f.keys > 0 ? handStory(f)
    : f.clicks > 0 || f.focusMins > 0 ? officeStory(f) : idleStory(f);
  const { hasAi, totC, savedHours } = f;
  const n = perspectives.length;
  const activeIndex = ((Math.floor(num(input.perspectiveIndex)) % n) + n) % n;
  const primary = perspectives[activeIndex];
  const compactLine = primary.compact
    || (hasAi ? `共写 ${totC} · 省 ${formatHours(savedHours)}` : '今日启程 · 敲键或 AI 对话实时换算成果');
  return {
    badge: f.badge, hasAi, hasWork: f.hasWork, clicks: f.clicks, focusMins: f.focusMins, focusMinutes: f.focusMinutes,
    streakDays: f.streakDays,
    handChars: f.handChars, aiOutputChars: f.aiOutputChars, totalOutputChars: f.totalOutputChars,
    handWordsText: f.handT, handWordsCompact: f.handC, aiWordsText: f.aiT, aiWordsCompact: f.aiC,
    totalWordsText: f.totT, totalWordsCompact: totC,
    handLines: f.handLines, aiLines: f.aiLines, totalLines: f.totalLines, savedHours, savedWorkdays: f.savedWorkdays,
    books: f.books, articles: f.articles,
    apiUsd: f.apiUsd, apiCny: f.apiCny, coffees: f.coffees, cacheSavedUsd: f.cacheSavedUsd, cacheHitPct: f.cacheHitPct,
    leverage: f.leverage,
    perspectives, activeIndex, primary,
    headlineFull: primary.prefix + primary.emphasis + primary.suffix,
    cards, compactLine, stagePlaque,
  };
}

/**
 * @param {{stats: Partial<StatsSnapshot> | null | undefined, aiUsage?: DailyAiUsage | null, perspectiveIndex?: number}} input
 */
export function buildShareCaption({ stats, aiUsage, perspectiveIndex = 0 }) {
  const s = stats || {};
  const u = aiUsage || {};
  const aiTurns = Math.max(nonNeg(u.total_turns), nonNeg(s.aiTotal));
  const keys = nonNeg(s.keys), clicks = count(s.clicks), focusMins = count(s.focusMins), streak = count(s.streakDays);
  const ach = computeKeloAchievements({
    keys, clicks, peakKpm: s.peakKpm, pets: s.pets, strikes: s.strikes, focusMins, streakDays: streak, aiTurns,
    totalTokens: u.total_tokens, inputTokens: u.input_tokens, outputTokens: u.output_tokens, cacheTokens: u.cache_tokens,
    perspectiveIndex,
  });
  const home = `开源 3D 桌面键鼠宠 Mizzlet：${HOME_URL}`;
  const lines = formatCompactCount(Math.max(1, ach.totalLines));
  const focus = formatFocus(focusMins);
  if (ach.hasAi) {
    const handle = keys > 0 ? `手敲 ${grouped(keys)} 键（约 ${ach.handWordsText}）撬动` : '今日协同撬动';
    const gains = [
      ach.totalOutputChars > 0 ? `共写约 ${ach.totalWordsText}` : '',
      `约 ${lines} 行产出`,
      ach.savedHours > 0 ? `估省手写 ${formatHours(ach.savedHours)}` : '',
      ach.apiUsd >= 0.05 ? `等效算力 ${formatDollars(ach.apiUsd)}` : '',
    ].filter(Boolean).join(' · ');
    return [
      `今日 Kelo Coding 战报 🐾【${ach.badge}】`,
      `${handle} ${formatTokens(nonNeg(u.total_tokens))} Token（${ach.headlineFull}），换来 ${gains}！`,
      home,
    ].join('\n');
  }
  if (keys > 0) {
    const parts = [
      focusMins > 0 ? `专注 ${focus}` : '',
      clicks > 0 ? `鼠标 ${grouped(clicks)} 次` : '',
      streak >= 2 ? `陪伴第 ${streak} 天` : '',
    ].filter(Boolean).join(' · ');
    const extra = parts ? `（${parts}）` : '';
    return [
      `今日桌面专注战报 🐾【${ach.badge}】`,
      `亲手敲击 ${grouped(keys)} 键（约 ${ach.handWordsText}，峰值 ${nonNeg(s.peakKpm)} KPM）${extra}，${ach.headlineFull}！`,
      home,
    ].join('\n');
  }
  if (clicks > 0 || focusMins > 0) {
    const parts = [
      focusMins > 0 ? `专注 ${focus}` : '',
      clicks > 0 ? `鼠标点击 ${grouped(clicks)} 次` : '',
      streak >= 2 ? `已陪伴第 ${streak} 天` : '',
    ].filter(Boolean).join(' · ');
    return [`今日桌面专注战报 🐾【${ach.badge}】`, `今天有桌宠温柔陪伴：${parts}！`, home].join('\n');
  }
  return ['今天由 3D 桌面键鼠宠陪我一起专注办公与写码 🐾', `纯本地统计敲键手速与 AI 算力战报：${HOME_URL}`].join('\n');
}

// --- the statistics tracker ------------------------------------------------------------------

/** @param {string} date @param {number} now @returns {DayRecord} */
function freshDay(date, now) {
  return { date, keys: 0, clicks: 0, peakKpm: 0, pets: 0, strikes: 0, focusMs: 0, focusMins: 0, streakDays: 1,
    milestones: [], aiRounds: {}, firstAt: now, lastAt: now };
}

/** Whole local days from one "YYYY-MM-DD" to another; NaN when either does not read. @param {string} from @param {string} to */
function dayDiff(from, to) {
  const parse = (/** @type {string} */ t) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
    return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : NaN;
  };
  return Math.round((parse(to) - parse(from)) / 86_400_000);
}

/** The local date `days` before "YYYY-MM-DD". @param {string} day @param {number} days */
function daysBefore(day, days) {
  const [y, m, d] = day.split('-').map(Number);
  return todayKey(new Date(y, m - 1, d - days));
}

/**
 * @param {{storage?: StatsStorage | null, now?: () => number,
 *   setTimer?: (fn: () => void, ms: number) => unknown, clearTimer?: (handle: unknown) => void,
 *   writable?: () => boolean}} [options]
 *   `writable` answers false while the page still has to learn whether this is a first run:
 *   until then nothing is written (the figures are kept in memory).
 */
export function createStatsTracker(options = {}) {
  const now = options.now || (() => Date.now());
  /** @type {StatsStorage | null} */
  let storage = null;
  if (options.storage !== undefined) storage = options.storage;
  else {
    try {
      storage = globalThis.localStorage ?? null;
    } catch {
      storage = null;
    }
  }
  const setTimer = options.setTimer || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = options.clearTimer || ((h) => clearTimeout(/** @type {any} */ (h)));
  const writable = options.writable || (() => true);

  /** @param {string} key */
  const read = (key) => {
    try {
      return storage ? storage.getItem(key) : null;
    } catch {
      return null;
    }
  };
  /** @param {string} key @param {string} value */
  const write = (key, value) => {
    if (!storage || !writable()) return;
    try {
      storage.setItem(key, value);
    } catch {
      // Full or refused: the figures stay in memory.
    }
  };
  /** @param {string} key */
  const parsed = (key) => {
    const text = read(key);
    if (text == null) return null;
    try {
      const v = JSON.parse(text);
      return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
    } catch {
      return null;
    }
  };

  /** @type {DayRecord} */
  let day;
  /** @type {number[]} */
  let window = [];
  /** @type {unknown} */
  let pending = null;
  /** @type {Map<string, number>} */
  const lastAiAt = new Map();
  let prunePending = false;

  /** @param {string} date */
  function computeStreak(date) {
    const rec = parsed(STREAK_KEY);
    if (rec && typeof rec.lastDate === 'string' && num(rec.days) >= 1) {
      const previous = Math.max(1, Math.floor(num(rec.days)));
      const diff = dayDiff(rec.lastDate, date);
      if (diff === 1) return previous + 1;
      if (diff > 1) return 1;
      return previous;
    }
    let streak = 1;
    for (let i = 1; i <= KEEP_DAYS; i += 1) {
      if (read(STATS_PREFIX + daysBefore(date, i)) == null) break;
      streak += 1;
    }
    return streak;
  }

  /** @param {string} currentKey */
  function prune(currentKey) {
    if (!storage || !writable()) return;
    try {
      /** @type {string[]} */
      const keys = [];
      for (let i = 0; i < storage.length; i += 1) {
        const k = storage.key(i);
        if (k && k.startsWith(STATS_PREFIX)) keys.push(k);
      }
      keys.sort();
      let excess = keys.length - KEEP_DAYS;
      for (const k of keys) {
        if (excess <= 0) break;
        if (k === currentKey) continue;
        storage.removeItem(k);
        excess -= 1;
      }
    } catch {
      // Storage gone: nothing to prune.
    }
  }

  /** @param {string} date */
  function load(date) {
    const t = now();
    const key = STATS_PREFIX + date;
    const rec = parsed(key);
    let streak = computeStreak(date);
    const fresh = freshDay(date, t);
    if (rec) {
      const focusMs = Math.max(nonNeg(rec.focusMs), nonNeg(rec.focusMins) * 60_000);
      if (count(rec.streakDays) > streak) streak = count(rec.streakDays);
      const milestones = Array.isArray(rec.milestones)
        ? [...new Set(rec.milestones.filter((/** @type {unknown} */ m) => typeof m === 'string' && m.trim()).map((/** @type {string} */ m) => m.trim()))]
        : [];
      /** @type {Record<string, number>} */
      const aiRounds = {};
      if (rec.aiRounds && typeof rec.aiRounds === 'object' && !Array.isArray(rec.aiRounds))
        for (const [k, v] of Object.entries(rec.aiRounds)) aiRounds[k] = count(v);
      day = {
        ...fresh, ...rec, date,
        keys: count(rec.keys), clicks: count(rec.clicks), peakKpm: count(rec.peakKpm), pets: count(rec.pets),
        strikes: count(rec.strikes), focusMs, focusMins: Math.floor(focusMs / 60_000), streakDays: streak,
        milestones, aiRounds,
        firstAt: num(rec.firstAt) || t, lastAt: num(rec.lastAt) || t,
      };
    } else {
      day = { ...fresh, streakDays: streak };
      prunePending = true;
    }
  }

  // The streak record and the pruning wait for the day's first save: opening the page alone
  // writes nothing, so a start without any use leaves storage as it was.
  function save() {
    if (pending !== null) {
      clearTimer(pending);
      pending = null;
    }
    if (!storage || !writable()) return;
    if (prunePending) {
      prune(STATS_PREFIX + day.date);
      prunePending = false;
    }
    write(STREAK_KEY, JSON.stringify({ lastDate: day.date, days: day.streakDays }));
    write(STATS_PREFIX + day.date, JSON.stringify(day));
  }

  function schedule() {
    if (pending !== null) return;
    pending = setTimer(() => {
      pending = null;
      save();
    }, SAVE_DELAY_MS);
  }

  /** @returns {number} now, after rolling over to a new local day */
  function check() {
    const t = now();
    const date = todayKey(new Date(t));
    if (date !== day.date) {
      if (pending !== null) save();
      window = [];
      lastAiAt.clear();
      load(date);
    }
    return t;
  }

  /** @param {number} t */
  const trim = (t) => {
    window = window.filter((at) => at > t - WINDOW_MS);
  };

  load(todayKey(new Date(now())));

  return {
    recordKey() {
      const t = check();
      window.push(t);
      trim(t);
      day.keys += 1;
      let peakRefreshed = false;
      if (window.length > day.peakKpm) {
        day.peakKpm = window.length;
        peakRefreshed = true;
      }
      day.lastAt = t;
      schedule();
      return { keys: day.keys, peakKpm: day.peakKpm, peakRefreshed };
    },
    recordClick() {
      day.lastAt = check();
      day.clicks += 1;
      schedule();
      return day.clicks;
    },
    recordPet() {
      day.lastAt = check();
      day.pets += 1;
      schedule();
    },
    recordStrike() {
      day.lastAt = check();
      day.strikes += 1;
      schedule();
    },
    /** @param {number} delta ms of focus measured by the page */
    recordFocusMs(delta) {
      const t = check();
      const ms = Math.min(MAX_FOCUS_STEP_MS, Math.max(0, num(delta)));
      if (ms === 0) return day.focusMins;
      day.focusMs += ms;
      day.focusMins = Math.floor(day.focusMs / 60_000);
      day.lastAt = t;
      schedule();
      return day.focusMins;
    },
    /** @param {string} id */
    recordMilestone(id) {
      check();
      const text = String(id ?? '').trim();
      if (!text || day.milestones.includes(text)) return false;
      day.milestones.push(text);
      save();
      return true;
    },
    /** @param {string} id */
    hasMilestone(id) {
      check();
      return day.milestones.includes(String(id ?? '').trim());
    },
    /** @param {string} [name] */
    recordAiDone(name = 'AI') {
      const t = check();
      const key = String(name ?? '').trim() || 'AI';
      const last = lastAiAt.get(key);
      if (last !== undefined && t - last < AI_DEBOUNCE_MS) return;
      lastAiAt.set(key, t);
      day.aiRounds[key] = (day.aiRounds[key] || 0) + 1;
      day.lastAt = t;
      save();
    },
    /** @returns {StatsSnapshot} */
    getSnapshot() {
      const t = check();
      trim(t);
      const rounds = Object.entries(day.aiRounds).sort((a, b) => b[1] - a[1]);
      const aiTotal = rounds.reduce((sum, [, v]) => sum + v, 0);
      /** @type {StatsSnapshot} */
      const snap = {
        date: day.date, keys: day.keys, clicks: day.clicks, liveKpm: window.length, peakKpm: day.peakKpm,
        pets: day.pets, strikes: day.strikes, focusMins: day.focusMins, streakDays: day.streakDays || 1,
        milestones: [...day.milestones], aiTotal, topAi: rounds.length ? rounds[0][0] : '待触发',
        aiRounds: Object.fromEntries(rounds), badge: '',
      };
      snap.badge = computeBadge({ ...snap, totalTokens: 0 });
      return snap;
    },
    flush() {
      check();
      save();
    },
  };
}

/** @typedef {ReturnType<typeof createStatsTracker>} StatsTracker */
