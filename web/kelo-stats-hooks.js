// @ts-check
// The pet page's side of the day's statistics: it feeds the one tracker from what the user did
// (keys, clicks, pats, strikes, finished AI rounds, focus time) and builds the daily poster for
// the card window. Chained in front of whatever the page's concerns already do.

import { buildShareCaption, computeKeloAchievements, createStatsTracker, formatChineseWords, formatTokens,
  estimateTypedChars, grouped, localMidnight, renderKeloCardDataUrl } from './kelo-card.js';

/** @typedef {import('./kelo-card.js').StatsStorage} StatsStorage */
/** @typedef {import('./kelo-card.js').DailyAiUsage} DailyAiUsage */
/** @typedef {import('./kelo-card.js').StatsSnapshot} StatsSnapshot */

export const POSTER_THEME_KEY = 'mizzlet.posterTheme';
export const PAYOFF_KEY = 'mizzlet.payoffIdx';
// Two inputs closer than this count the time between them as focus.
const FOCUS_GAP_MS = 60_000;

/**
 * @typedef {{
 *   onUserKey(label: string): void, onUserClick(): void, onUserPat(): void, recordStrike(): void,
 *   onAiDone(toolName: string): void, onActivity(kind: string): void,
 *   buildDailyPoster(theme: 'light' | 'dark' | null, nextAngle: boolean): Promise<unknown> | void,
 * }} StatsConcerns
 */

/**
 * The summary line under the card's title.
 * @param {StatsSnapshot} stats @param {DailyAiUsage | null} usage
 */
export function posterSummary(stats, usage) {
  const total = Number(usage?.total_tokens) || 0;
  let text = `${stats.date} · `;
  if (total > 0) text += `${formatTokens(total)} Token · `;
  else {
    if (stats.focusMins > 0) text += `专注 ${stats.focusMins}m · `;
    if (stats.clicks > 0) text += `点击 ${grouped(stats.clicks)} 次 · `;
  }
  text += `${grouped(stats.keys)} 键`;
  if (stats.keys > 0) text += `（约 ${formatChineseWords(estimateTypedChars(stats.keys), true)}）`;
  return `${text} · 峰值 ${stats.peakKpm} KPM`;
}

/**
 * @param {{concerns: StatsConcerns, win: Window, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   storage: StatsStorage | null, writable: () => boolean, getPetCanvas: () => HTMLCanvasElement | null,
 *   getSkinId: () => string, appVersion: string, now?: () => number}} options
 */
export function attachKeloStats(options) {
  const { concerns, win, invoke, storage } = options;
  const now = options.now || (() => Date.now());
  const tracker = createStatsTracker({ storage, now, writable: options.writable });

  /** @param {string} key */
  const read = (key) => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  /** @param {string} key @param {string} value */
  const write = (key, value) => {
    try {
      if (options.writable()) storage?.setItem(key, value);
    } catch {
      // Nothing kept: the next poster starts from the defaults.
    }
  };

  let lastActivity = 0;
  const chain = /** @type {<K extends keyof StatsConcerns>(name: K, before: (...args: Parameters<StatsConcerns[K]>) => void) => void} */ (
    (name, before) => {
      const after = /** @type {any} */ (concerns[name]);
      /** @type {any} */ (concerns)[name] = (/** @type {any[]} */ ...args) => {
        try {
          /** @type {any} */ (before)(...args);
        } catch (e) {
          console.warn('kelo stats', e);
        }
        return after(...args);
      };
    });
  chain('onUserKey', () => tracker.recordKey());
  chain('onUserClick', () => tracker.recordClick());
  chain('onUserPat', () => tracker.recordPet());
  chain('recordStrike', () => tracker.recordStrike());
  chain('onAiDone', (name) => tracker.recordAiDone(name));
  chain('onActivity', () => {
    const t = now();
    if (lastActivity && t - lastActivity <= FOCUS_GAP_MS) tracker.recordFocusMs(t - lastActivity);
    lastActivity = t;
  });
  /** @type {any} */ (concerns).buildDailyPoster = (/** @type {'light' | 'dark' | null} */ theme, /** @type {boolean} */ next) =>
    generateKeloCard(theme, next);

  /** @param {'light' | 'dark' | null} theme @param {boolean} nextAngle */
  async function generateKeloCard(theme, nextAngle) {
    const stats = tracker.getSnapshot();
    /** @type {DailyAiUsage | null} */
    let usage = null;
    try {
      usage = await invoke('get_daily_ai_usage', { sinceMs: localMidnight(now()) });
    } catch {
      usage = null;
    }
    let posterTheme = theme;
    if (posterTheme) write(POSTER_THEME_KEY, posterTheme);
    else {
      const stored = read(POSTER_THEME_KEY);
      posterTheme = stored === 'light' || stored === 'dark'
        ? stored
        : win.matchMedia?.('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
    }
    let index = Math.max(0, Math.floor(Number(read(PAYOFF_KEY)) || 0));
    if (nextAngle) {
      index += 1;
      write(PAYOFF_KEY, String(index));
    }
    const turns = Math.max(Number(usage?.total_turns) || 0, stats.aiTotal);
    const ach = computeKeloAchievements({
      keys: stats.keys, clicks: stats.clicks, peakKpm: stats.peakKpm, pets: stats.pets, strikes: stats.strikes,
      focusMins: stats.focusMins, streakDays: stats.streakDays, aiTurns: turns, totalTokens: usage?.total_tokens,
      inputTokens: usage?.input_tokens, outputTokens: usage?.output_tokens, cacheTokens: usage?.cache_tokens,
      perspectiveIndex: index,
    });
    const data = renderKeloCardDataUrl({
      stats, aiUsage: usage, skin: { id: options.getSkinId() }, petCanvas: options.getPetCanvas(),
      appVersion: options.appVersion, posterTheme, perspectiveIndex: index,
    });
    const count = ach.perspectives.length;
    await invoke('open_kelo_card_window', {
      data,
      filename: `Mizzlet-Report-${stats.date}.png`,
      date: stats.date,
      summary: posterSummary(stats, usage),
      caption: buildShareCaption({ stats, aiUsage: usage, perspectiveIndex: index }),
      posterTheme,
      angleLabel: count > 1 ? `${ach.activeIndex + 1}/${count}` : '',
    });
  }

  const flush = () => tracker.flush();
  win.addEventListener('pagehide', flush);
  win.addEventListener('beforeunload', flush);
  return { tracker, generateKeloCard };
}
