// The daily poster's texts and settings without a page: the summary line, the skin record of a
// workshop pet, the stored poster theme and the perspective counter.
process.env.TZ = 'Asia/Shanghai';

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { computeKeloAchievements, setGroupingLocale } from '../../../web/stats/day-stats.js';
import { PAYOFF_KEY, POSTER_THEME_KEY, attachKeloStats, posterSkin, posterSummary } from '../../../web/pet-page/hud/stats-hooks.js';

setGroupingLocale('en-US');

const stats = (over) => ({
  date: '2026-12-14', keys: 0, clicks: 0, liveKpm: 0, peakKpm: 0, pets: 0, strikes: 0, focusMins: 0, streakDays: 1,
  milestones: [], aiTotal: 0, topAi: '', aiRounds: {}, badge: '', ...over,
});
const handWords = (keys) => computeKeloAchievements({ keys }).handWordsText;

test('the summary line', () => {
  const rows = [
    [stats({ focusMins: 12 }), null, '2026-12-14 · 专注 12m · 0 键 · 峰值 0 KPM'],
    [stats({ focusMins: 12, clicks: 1234, keys: 12_345, peakKpm: 88 }), { total_tokens: 1_234_567 },
      '2026-12-14 · 1.23M Token · 12,345 键（约 4,938 字） · 峰值 88 KPM'],
    [stats({ focusMins: 3, clicks: 1234, keys: 5 }), { total_tokens: 0 }, '2026-12-14 · 专注 3m · 点击 1,234 次 · 5 键（约 2 字） · 峰值 0 KPM'],
    [stats({ clicks: 7 }), {}, '2026-12-14 · 点击 7 次 · 0 键 · 峰值 0 KPM'],
    [stats({ keys: 40_000, peakKpm: 300 }), null, '2026-12-14 · 40,000 键（约 1.60万字） · 峰值 300 KPM'],
  ];
  for (const [s, usage, text] of rows) assert.equal(posterSummary(s, usage, handWords(s.keys)), text);
  assert.equal(posterSummary(stats({ keys: 3 }), null, ''), '2026-12-14 · 3 键 · 峰值 0 KPM', 'no words text, no brackets');
});

test('a workshop pet on the poster', () => {
  const builtIn = { id: 'cat', name: '小黑', tag: '黑猫', accent: { main: '#2b2b33', soft: '#ecebf3', line: '#4a4a58', text: '#1c1c22', glow: 'x' } };
  assert.equal(posterSkin(null, builtIn), builtIn);
  const pet = { name: '团子', colors: { primary: '#111111', secondary: '#222222', accent: '#333333', outline: '#444444' } };
  assert.deepEqual(posterSkin(/** @type {any} */ (pet), builtIn), {
    id: 'custom', name: '团子', tag: '团子 · 3D 创意工坊',
    accent: { main: '#333333', soft: '#222222', line: '#444444', text: '#444444', glow: '56,189,248' },
  });
  assert.deepEqual(posterSkin(/** @type {any} */ ({ name: '', colors: {} }), builtIn), {
    id: 'custom', name: '自创工坊宠', tag: '自创工坊宠 · 3D 创意工坊',
    accent: { main: '#38bdf8', soft: '#e0f2fe', line: '#2b211a', text: '#1e293b', glow: '56,189,248' },
  });
});

function memoryStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    get length() { return map.size; },
    key: (i) => [...map.keys()][i] ?? null,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => { map.set(k, String(v)); },
    removeItem: (k) => { map.delete(k); },
  };
}

/** The poster settings of a page whose dark-scheme query answers `dark` (undefined: no media queries). */
function poster(initial, dark, media = '(prefers-color-scheme: dark)') {
  const storage = memoryStorage(initial);
  const concerns = {
    onUserKey() {}, onUserClick() {}, onUserPat() {}, recordStrike() {}, onAiDone() {},
    buildDailyPoster() {}, exportKeloCard() {}, statsSnapshot() {},
  };
  const win = {
    addEventListener() {},
    ...(dark === undefined ? {} : { matchMedia: () => ({ matches: dark, media }) }),
  };
  const kelo = attachKeloStats({
    concerns, win, shell: false, invoke: async () => null, storage, writable: () => true, getPetCanvas: () => null,
    getSkinId: () => 'cat', appVersion: '1', now: () => new Date(2026, 11, 14, 10).getTime(),
    closeMenu() {}, drawFrame() {}, getCustomPet: () => null, getSkin: () => null, getThemeName: () => '',
  });
  return { ...kelo, storage };
}

test('poster theme: an override is stored and wins, then the stored one, then the system scheme', () => {
  const rows = [
    [{}, false, null, 'light'],
    [{}, true, null, 'dark'],
    [{}, undefined, null, 'dark'],
    [{}, false, null, 'dark', 'not all'],
    [{ [POSTER_THEME_KEY]: 'dark' }, false, null, 'dark'],
    [{ [POSTER_THEME_KEY]: 'sepia' }, false, null, 'light'],
    [{ [POSTER_THEME_KEY]: 'dark' }, false, 'light', 'light'],
  ];
  for (const [initial, dark, override, expected, media] of rows) {
    const p = poster(initial, dark, media);
    assert.equal(p.resolvePosterTheme(override), expected, JSON.stringify({ initial, dark, override, media }));
  }
  const p = poster({}, true);
  p.resolvePosterTheme('light');
  assert.equal(p.storage.getItem(POSTER_THEME_KEY), 'light');
  assert.equal(p.resolvePosterTheme(null), 'light', 'later posters stay light whatever the system says');
});

test('the perspective counter only grows', () => {
  const rows = [[null, 0], ['abc', 0], ['-3', 0], ['2.7', 2], ['5', 5]];
  for (const [stored, expected] of rows) {
    const p = poster(stored === null ? {} : { [PAYOFF_KEY]: stored });
    assert.equal(p.resolvePayoffIndex(false), expected, String(stored));
    assert.equal(p.resolvePayoffIndex(true), expected + 1);
    assert.equal(p.storage.getItem(PAYOFF_KEY), String(expected + 1));
  }
});

/** A 2D canvas that draws nothing, so the poster renders in node; its data URL names the canvas size. */
function quietCanvas() {
  const image = (w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(Math.max(0, w * h * 4)) });
  const known = {
    measureText: (text) => ({ width: String(text).length * 8 }),
    createLinearGradient: () => ({ addColorStop() {} }),
    createRadialGradient: () => ({ addColorStop() {} }),
    createPattern: () => ({}),
    getImageData: (_x, _y, w, h) => image(w, h),
    createImageData: (w, h) => image(w, h),
  };
  const ctx = new Proxy(known, { get: (t, p) => (p in t ? t[p] : () => {}), set: (t, p, v) => { t[p] = v; return true; } });
  const canvas = { width: 300, height: 150, getContext: () => ctx };
  canvas.toDataURL = () => `data:image/png;base64,${canvas.width}x${canvas.height}`;
  return canvas;
}

/** The poster trigger in a page with a shell: every call it makes lands in `log`; timers wait for `runTimers`. */
function shellPoster({ fail = false, usage = { total_tokens: 2_000_000, total_turns: 3 } } = {}) {
  const log = [];
  const timers = [];
  const concerns = {
    onUserKey() {}, onUserClick() {}, onUserPat() {}, recordStrike() {}, onAiDone() {},
    buildDailyPoster() {}, exportKeloCard() {}, statsSnapshot() {},
    maybePromptStar: (reason) => log.push(`star:${reason}`),
  };
  const win = { addEventListener() {}, setTimeout: (fn, ms) => timers.push({ fn, ms }) };
  const kelo = attachKeloStats({
    concerns, win, shell: true, storage: memoryStorage(), writable: () => true, getPetCanvas: () => null,
    getSkinId: () => 'cat', appVersion: '1', now: () => new Date(2026, 11, 14, 10).getTime(),
    invoke: async (cmd, args) => {
      log.push(cmd);
      if (cmd === 'get_daily_ai_usage') return { ...usage, since: args.sinceMs };
      if (cmd === 'open_kelo_card_window') {
        log.push(args);
        if (fail) throw new Error('no window');
      }
      return null;
    },
    closeMenu: () => log.push('closeMenu'), drawFrame: () => log.push('drawFrame'),
    getCustomPet: () => null, getSkin: () => null, getThemeName: () => '',
  });
  const runTimers = () => {
    for (const t of timers.splice(0)) {
      log.push(`timer:${t.ms}`);
      t.fn();
    }
  };
  return { ...kelo, concerns, log, runTimers };
}

test('building the poster: menu closed first, a fresh frame, the card window, and a star chance 2400 ms later', async (t) => {
  globalThis.document = { createElement: () => quietCanvas() };
  t.after(() => { delete globalThis.document; });

  const ok = shellPoster();
  const result = await ok.concerns.buildDailyPoster('dark', true);
  const [card] = ok.log.filter((e) => typeof e === 'object');
  assert.deepEqual(ok.log.filter((e) => typeof e === 'string'),
    ['closeMenu', 'get_daily_ai_usage', 'drawFrame', 'open_kelo_card_window'], 'in this order');
  assert.equal(result.dataUrl, 'data:image/png;base64,960x600');
  assert.deepEqual(result.aiUsage, { total_tokens: 2_000_000, total_turns: 3, since: new Date(2026, 11, 14).getTime() });
  assert.deepEqual(Object.keys(result).sort(), ['aiUsage', 'angleLabel', 'caption', 'dataUrl', 'filename', 'ok', 'posterTheme']);
  assert.deepEqual([result.ok, result.filename, result.posterTheme], [true, 'Mizzlet-Report-2026-12-14.png', 'dark']);
  assert.match(result.angleLabel, /^2\/\d+$/, 'advanced once');
  assert.match(result.caption, /^今日 Kelo Coding 战报/);
  assert.deepEqual(card, {
    data: result.dataUrl, filename: result.filename, date: '2026-12-14', summary: '2026-12-14 · 2.00M Token · 0 键 · 峰值 0 KPM',
    caption: result.caption, posterTheme: 'dark', angleLabel: result.angleLabel,
  });
  assert.ok(!ok.log.includes('star:delight'), 'not at once');
  ok.runTimers();
  assert.deepEqual(ok.log.slice(-2), ['timer:2400', 'star:delight']);

  const given = shellPoster();
  const mock = { total_tokens: 5 };
  assert.deepEqual((await given.concerns.exportKeloCard(mock)).aiUsage, mock);
  assert.ok(!given.log.includes('get_daily_ai_usage'), 'a given usage is not asked for');

  const failed = shellPoster({ fail: true });
  const warned = [];
  t.mock.method(console, 'warn', (...args) => warned.push(args.map(String).join(' ')));
  const answer = await failed.concerns.buildDailyPoster(null, false);
  assert.equal(answer.ok, true, 'answered all the same');
  assert.deepEqual(warned, ['open_kelo_card_window failed Error: no window']);
  failed.runTimers();
  assert.ok(!failed.log.includes('star:delight'), 'no star chance after a failure');
});
