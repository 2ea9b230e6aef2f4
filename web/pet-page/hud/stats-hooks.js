// @ts-check
// The pet page's side of the day's statistics: it feeds the one tracker from what the user did
// (keys, clicks, pats, strikes, finished AI rounds; focus time comes from the encouragement
// engine, encourage.js) and builds the daily poster for the card window. Chained in front of
// whatever the page's concerns already do.

import {
  buildShareCaption, computeKeloAchievements, createStatsTracker, formatTokens, grouped, localMidnight,
} from '../../stats/day-stats.js';
import { renderKeloCardDataUrl } from '../../stats/poster.js';

/** @typedef {import('../../stats/day-stats.js').StatsStorage} StatsStorage */
/** @typedef {import('../../stats/day-stats.js').DailyAiUsage} DailyAiUsage */
/** @typedef {import('../../stats/day-stats.js').StatsSnapshot} StatsSnapshot */

export const POSTER_THEME_KEY = 'mizzlet.posterTheme';
export const PAYOFF_KEY = 'mizzlet.payoffIdx';
// The card window has opened; a moment later the star prompt may ask for a star.
const STAR_CHANCE_DELAY_MS = 2400;
const CUSTOM_PET_NAME = '自创工坊宠';

/**
 * @typedef {{
 *   onUserKey(label: string): void, onUserClick(): void, onUserPat(): void, recordStrike(): void,
 *   onAiDone(toolName: string): void,
 *   buildDailyPoster(theme: 'light' | 'dark' | null, nextAngle: boolean): Promise<unknown> | void,
 *   exportKeloCard(usage: unknown): Promise<unknown> | void, statsSnapshot(): unknown,
 *   maybePromptStar?: (reason: 'milestone' | 'delight') => void,
 * }} StatsConcerns
 * @typedef {{id: string, name: string, tag: string, accent: {main: string, soft: string, line: string, text: string, glow: string}}} PosterSkin
 * @typedef {{ok: true, filename: string, dataUrl: string, aiUsage: DailyAiUsage | null, caption: string,
 *   posterTheme: 'light' | 'dark', angleLabel: string}} PosterResult
 */

/**
 * The summary line under the card's title.
 * @param {StatsSnapshot} stats @param {DailyAiUsage | null} usage
 * @param {string} handWordsText the typed words as the achievements say them ('' for none)
 */
export function posterSummary(stats, usage, handWordsText) {
  const total = Number(usage?.total_tokens) || 0;
  let text = `${stats.date} · `;
  if (total > 0) text += `${formatTokens(total)} Token · `;
  else {
    if (stats.focusMins > 0) text += `专注 ${stats.focusMins}m · `;
    if (stats.clicks > 0) text += `点击 ${grouped(stats.clicks)} 次 · `;
  }
  text += `${grouped(stats.keys)} 键`;
  if (stats.keys > 0 && handWordsText) text += `（约 ${handWordsText}）`;
  return `${text} · 峰值 ${stats.peakKpm} KPM`;
}

/**
 * The skin as the poster shows it: a workshop pet's own colours, else the built-in entry.
 * @param {import('../../shared/types.js').PetBlueprint | null} customPet
 * @param {PosterSkin | null | undefined} builtIn
 * @returns {PosterSkin | null}
 */
export function posterSkin(customPet, builtIn) {
  if (!customPet) return builtIn ?? null;
  const name = customPet.name || CUSTOM_PET_NAME;
  const colors = customPet.colors ?? {};
  return {
    id: 'custom', name, tag: `${name} · 3D 创意工坊`,
    accent: {
      main: colors.accent || '#38bdf8', soft: colors.secondary || '#e0f2fe', line: colors.outline || '#2b211a',
      text: colors.outline || '#1e293b', glow: '56,189,248',
    },
  };
}

/** @param {unknown} v @returns {v is DailyAiUsage} */
const isUsage = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * @param {{concerns: StatsConcerns, win: Window, shell: boolean,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   storage: StatsStorage | null, writable: () => boolean, getPetCanvas: () => HTMLCanvasElement | null,
 *   getSkinId: () => string, appVersion: string, now?: () => number,
 *   closeMenu: () => void, drawFrame: () => void, getCustomPet: () => import('../../shared/types.js').PetBlueprint | null,
 *   getSkin: () => PosterSkin | null, getThemeName: () => string}} options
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

  // Whether this run set a new daily typing peak: a peak from an earlier run today is old news.
  let peakRefreshed = false;
  const chain = /** @type {<K extends keyof StatsConcerns>(name: K, before: (...args: Parameters<NonNullable<StatsConcerns[K]>>) => void) => void} */ (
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
  chain('onUserKey', () => {
    if (tracker.recordKey().peakRefreshed) peakRefreshed = true;
  });
  chain('onUserClick', () => tracker.recordClick());
  chain('onUserPat', () => tracker.recordPet());
  chain('recordStrike', () => tracker.recordStrike());
  chain('onAiDone', (name) => tracker.recordAiDone(name));
  concerns.buildDailyPoster = (theme, next) => generateKeloCard(null, theme, next);
  concerns.exportKeloCard = (usage) => generateKeloCard(isUsage(usage) ? usage : null, null, false);
  concerns.statsSnapshot = () => tracker.getSnapshot();

  /** @param {'light' | 'dark' | null | undefined} override @returns {'light' | 'dark'} */
  function resolvePosterTheme(override) {
    if (override === 'light' || override === 'dark') {
      write(POSTER_THEME_KEY, override);
      return override;
    }
    const stored = read(POSTER_THEME_KEY);
    if (stored === 'light' || stored === 'dark') return stored;
    // Light only when the system is known not to be dark.
    let query = null;
    try {
      query = win.matchMedia?.('(prefers-color-scheme: dark)') ?? null;
    } catch {
      query = null;
    }
    return query && query.media !== 'not all' && !query.matches ? 'light' : 'dark';
  }

  /** @param {boolean} advance @returns {number} the perspective counter, grown by one when asked */
  function resolvePayoffIndex(advance) {
    const stored = Number(read(PAYOFF_KEY));
    let index = Number.isFinite(stored) && stored > 0 ? Math.floor(stored) : 0;
    if (advance) {
      index += 1;
      write(PAYOFF_KEY, String(index));
    }
    return index;
  }

  /**
   * @param {DailyAiUsage | null} mockAiUsage @param {'light' | 'dark' | null} posterThemeOverride
   * @param {boolean} advanceAngle @returns {Promise<PosterResult>}
   */
  async function generateKeloCard(mockAiUsage, posterThemeOverride, advanceAngle) {
    options.closeMenu();
    const stats = tracker.getSnapshot();
    const sinceMs = localMidnight(now());
    /** @type {DailyAiUsage | null} */
    let usage = null;
    if (mockAiUsage) usage = mockAiUsage;
    else if (options.shell) {
      try {
        const answer = await invoke('get_daily_ai_usage', { sinceMs });
        usage = isUsage(answer) ? answer : null;
      } catch {
        usage = null;
      }
    }
    const posterTheme = resolvePosterTheme(posterThemeOverride);
    const index = resolvePayoffIndex(advanceAngle);
    const ach = computeKeloAchievements({
      keys: stats.keys, clicks: stats.clicks, peakKpm: stats.peakKpm, pets: stats.pets, strikes: stats.strikes,
      focusMins: stats.focusMins, streakDays: stats.streakDays,
      aiTurns: Math.max(Number(usage?.total_turns) || 0, stats.aiTotal), totalTokens: usage?.total_tokens,
      inputTokens: usage?.input_tokens, outputTokens: usage?.output_tokens, cacheTokens: usage?.cache_tokens,
      perspectiveIndex: index,
    });
    const count = ach.perspectives.length;
    const angleLabel = count > 1 ? `${ach.activeIndex + 1}/${count}` : '';
    // The 3D canvas is copied below in this same task: it must hold a frame drawn just now.
    try {
      options.drawFrame();
    } catch (e) {
      console.warn('poster frame', e);
    }
    const customPet = options.getCustomPet();
    const dataUrl = renderKeloCardDataUrl({
      stats, aiUsage: usage, skin: posterSkin(customPet, options.getSkin()), petCanvas: options.getPetCanvas(),
      themeName: customPet ? '' : options.getThemeName() || '', appVersion: options.appVersion, posterTheme,
      perspectiveIndex: ach.activeIndex,
    });
    const filename = `Mizzlet-Report-${stats.date}.png`;
    const caption = buildShareCaption({ stats, aiUsage: usage, perspectiveIndex: ach.activeIndex });
    if (options.shell) {
      try {
        await invoke('open_kelo_card_window', {
          data: dataUrl, filename, date: stats.date, summary: posterSummary(stats, usage, ach.handWordsText),
          caption, posterTheme, angleLabel,
        });
        win.setTimeout(() => concerns.maybePromptStar?.('delight'), STAR_CHANCE_DELAY_MS);
      } catch (e) {
        console.warn('open_kelo_card_window failed', e);
      }
    }
    return { ok: true, filename, dataUrl, aiUsage: usage, caption, posterTheme, angleLabel };
  }

  const flush = () => tracker.flush();
  win.addEventListener('pagehide', flush);
  win.addEventListener('beforeunload', flush);
  return { tracker, generateKeloCard, resolvePosterTheme, resolvePayoffIndex, peakRefreshed: () => peakRefreshed };
}
