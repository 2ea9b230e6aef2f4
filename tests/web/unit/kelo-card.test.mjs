// The day's figures without a page: formatters, the statistics tracker (storage, clock and
// timers given by the test), badges, achievements and the share caption.
process.env.TZ = 'Asia/Shanghai';

import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  buildShareCaption, computeBadge, computeKeloAchievements, createStatsTracker, estimateAiOutputChars,
  estimateTypedChars, formatChineseWords, formatCompactCount, formatDollars, formatFocus, formatHours, formatTokens,
  localMidnight, setGroupingLocale, stripEmoji, todayKey,
} from '../../../web/stats/day-stats.js';

setGroupingLocale('en-US');

/** A Storage with the parts the tracker uses; `writes` counts setItem calls. */
function memoryStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    writes: 0,
    get length() { return map.size; },
    key(i) { return [...map.keys()][i] ?? null; },
    getItem(k) { return map.has(k) ? map.get(k) : null; },
    setItem(k, v) { this.writes += 1; map.set(k, String(v)); },
    removeItem(k) { map.delete(k); },
  };
}

/** A clock and a timer queue the test drives. */
function rig(startMs, initial) {
  const storage = memoryStorage(initial);
  let now = startMs;
  const timers = [];
  const tracker = createStatsTracker({
    storage,
    now: () => now,
    setTimer: (fn, ms) => { const t = { fn, at: now + ms }; timers.push(t); return t; },
    clearTimer: (t) => { const i = timers.indexOf(t); if (i >= 0) timers.splice(i, 1); },
  });
  return {
    storage, tracker,
    advance(ms) {
      now += ms;
      for (const t of [...timers]) if (t.at <= now) { timers.splice(timers.indexOf(t), 1); t.fn(); }
    },
    get now() { return now; },
    day(key) { return JSON.parse(storage.getItem(`mizzlet.stats.${key}`)); },
  };
}

const at = (y, m, d, h = 10, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s).getTime();

test('formatters', () => {
  const cases = [
    [formatTokens, [2_500_000_000], '2.50B'], [formatTokens, [1_000_000], '1.00M'], [formatTokens, [12_345], '12.3K'],
    [formatTokens, [1_234], '1.23K'], [formatTokens, [999], '999'], [formatTokens, ['x'], '0'],
    [estimateTypedChars, [0], 0], [estimateTypedChars, [1], 1], [estimateTypedChars, [2500], 1000],
    [estimateAiOutputChars, [-5], 0], [estimateAiOutputChars, [1], 1], [estimateAiOutputChars, [1000], 800],
    [formatChineseWords, [0], '0 字'], [formatChineseWords, [123_456], '12.3万字'], [formatChineseWords, [12_345], '1.23万字'],
    [formatChineseWords, [12_345, true], '1.2万字'], [formatChineseWords, [2_345, true], '2.3千字'],
    [formatChineseWords, [2_345], '2,345 字'], [formatChineseWords, [-3], '0 字'],
    [formatCompactCount, [12_345], '12.3K'], [formatCompactCount, [9_999], '9,999'],
    [formatDollars, [150.4], '$150'], [formatDollars, [12.34], '$12.3'], [formatDollars, [3.15], '$3.15'],
    [formatDollars, [0.0123], '$0.012'], [formatDollars, [0], '$0'],
    [formatHours, [2.25], '2.3h'], [formatHours, [0.5], '30m'], [formatHours, [0.001], '1m'],
    [formatFocus, [120], '2h'], [formatFocus, [90], '1.5h'], [formatFocus, [59.6], '1h'], [formatFocus, [12], '12m'],
    [stripEmoji, ['Kelo 架构师 ⚡'], 'Kelo 架构师'], [stripEmoji, ['🐾 '], ''], [stripEmoji, ['a  ☕\uFE0F b'], 'a b'],
  ];
  for (const [fn, args, want] of cases) assert.equal(fn(...args), want, `${fn.name}(${args.join(', ')})`);
  assert.equal(todayKey(new Date(2024, 0, 5, 23, 59)), '2024-01-05');
  assert.equal(localMidnight(at(2024, 5, 10, 0, 30)), at(2024, 5, 10, 0, 0));
});

test('the streak across midnight and gaps', () => {
  const today = '2024-05-10';
  const cases = [
    { name: 'yesterday 4', streak: { lastDate: '2024-05-09', days: 4 }, want: 5 },
    { name: 'two days ago', streak: { lastDate: '2024-05-08', days: 4 }, want: 1 },
    { name: 'today', streak: { lastDate: today, days: 4 }, want: 4 },
    { name: 'in the future', streak: { lastDate: '2024-05-12', days: 3 }, want: 3 },
    { name: 'unreadable date', streak: { lastDate: 'soon', days: 3 }, want: 3 },
    { name: 'no record, 3 earlier days', days: ['2024-05-07', '2024-05-08', '2024-05-09'], want: 4 },
    { name: 'no record, a gap', days: ['2024-05-07', '2024-05-09'], want: 2 },
    { name: 'days 0 is no record', streak: { lastDate: '2024-05-09', days: 0 }, days: ['2024-05-09'], want: 2 },
    { name: 'the day record is larger', streak: { lastDate: '2024-05-09', days: 1 }, record: { streakDays: 9 }, want: 9 },
  ];
  for (const c of cases) {
    const initial = {};
    if (c.streak) initial['mizzlet.streak.v1'] = JSON.stringify(c.streak);
    for (const d of c.days || []) initial[`mizzlet.stats.${d}`] = JSON.stringify({ date: d, keys: 1 });
    if (c.record) initial[`mizzlet.stats.${today}`] = JSON.stringify({ date: today, ...c.record });
    const r = rig(at(2024, 5, 10), initial);
    assert.equal(r.tracker.getSnapshot().streakDays, c.want, c.name);
    assert.equal(r.storage.writes, 0, 'opening writes nothing');
    r.tracker.flush();
    assert.deepEqual(JSON.parse(r.storage.getItem('mizzlet.streak.v1')), { lastDate: today, days: c.want }, c.name);
  }

  // Crossing midnight: the pending save lands in the old day, the new day starts fresh.
  const r = rig(at(2024, 5, 10, 23, 59, 50), { 'mizzlet.streak.v1': JSON.stringify({ lastDate: '2024-05-09', days: 2 }) });
  r.tracker.recordKey();
  r.tracker.recordKey();
  r.advance(15_000);
  const snap = r.tracker.getSnapshot();
  assert.equal(snap.date, '2024-05-11');
  assert.equal(snap.keys, 0);
  assert.equal(snap.liveKpm, 0, 'the minute window is emptied');
  assert.equal(snap.streakDays, 4);
  assert.equal(r.day('2024-05-10').keys, 2);
});

test('the day record: a malformed one counts as none; at most 7 are kept', () => {
  const initial = { 'mizzlet.stats.2024-05-10': '{"keys": 3', 'other.key': 'x' };
  for (let d = 1; d <= 8; d += 1) initial[`mizzlet.stats.2024-04-0${d}`] = '{}';
  const r = rig(at(2024, 5, 10), initial);
  assert.equal(r.tracker.getSnapshot().keys, 0);
  r.tracker.flush();
  const kept = [...r.storage.map.keys()].filter((k) => k.startsWith('mizzlet.stats.')).sort();
  assert.equal(kept.length, 7);
  assert.ok(kept.includes('mizzlet.stats.2024-05-10'));
  assert.equal(kept[0], 'mizzlet.stats.2024-04-03', 'the oldest went first');
  assert.ok(r.storage.map.has('other.key'));

  // A stored record is cleaned up as it loads.
  const loaded = rig(at(2024, 5, 10), {
    'mizzlet.stats.2024-05-10': JSON.stringify({ keys: 12.7, clicks: -4, focusMs: 60_000, focusMins: 3, milestones: ['a', ' a ', '', 7, 'b'], aiRounds: { Codex: 2 } }),
  });
  const s = loaded.tracker.getSnapshot();
  assert.deepEqual([s.keys, s.clicks, s.focusMins, s.milestones, s.aiTotal, s.topAi], [12, 0, 3, ['a', 'b'], 2, 'Codex']);
});

test('keys per minute: the peak stays, the live figure falls after a minute', () => {
  const r = rig(at(2024, 5, 10));
  let last;
  for (let i = 0; i < 120; i += 1) {
    last = r.tracker.recordKey();
    r.advance(400);
  }
  assert.deepEqual(last, { keys: 120, peakKpm: 120, peakRefreshed: true });
  assert.equal(r.tracker.getSnapshot().liveKpm, 120);
  r.advance(60_000);
  const snap = r.tracker.getSnapshot();
  assert.equal(snap.peakKpm, 120);
  assert.equal(snap.liveKpm, 0);
  // A slower minute does not refresh the peak.
  assert.equal(r.tracker.recordKey().peakRefreshed, false);
});

test('saving: one write 900 ms after a burst; milestones and AI rounds at once; flush now', () => {
  const r = rig(at(2024, 5, 10));
  r.tracker.recordKey();
  r.tracker.recordClick();
  r.tracker.recordPet();
  r.advance(899);
  assert.equal(r.storage.writes, 0);
  r.advance(1);
  assert.equal(r.storage.writes, 2, 'the streak and the day, once');
  assert.equal(r.day('2024-05-10').pets, 1);
  r.advance(5000);
  assert.equal(r.storage.writes, 2, 'no second save without a change');
  assert.equal(r.tracker.recordMilestone('  first-hour '), true);
  assert.equal(r.tracker.recordMilestone('first-hour'), false);
  assert.equal(r.tracker.recordMilestone('  '), false);
  assert.equal(r.tracker.hasMilestone(' first-hour'), true);
  assert.deepEqual(r.day('2024-05-10').milestones, ['first-hour']);
  r.tracker.recordStrike();
  r.tracker.flush();
  assert.equal(r.day('2024-05-10').strikes, 1);
});

test('AI rounds: one per tool within 25 s, names trimmed', () => {
  const r = rig(at(2024, 5, 10));
  r.tracker.recordAiDone('Codex');
  r.advance(20_000);
  r.tracker.recordAiDone(' Codex ');
  r.tracker.recordAiDone('Claude Code');
  r.advance(5_000);
  r.tracker.recordAiDone('Codex');
  r.tracker.recordAiDone('');
  r.tracker.recordAiDone();
  assert.deepEqual(r.day('2024-05-10').aiRounds, { Codex: 2, 'Claude Code': 1, AI: 1 });
  const snap = r.tracker.getSnapshot();
  assert.equal(snap.aiTotal, 4);
  assert.equal(snap.topAi, 'Codex');
  assert.equal(snap.badge, '人机合一中 ✨');
});

test('focus: each step held to 0..5 minutes', () => {
  const r = rig(at(2024, 5, 10));
  const steps = [[600_000, 5], [-1000, 5], [0, 5], ['x', 5], [59_999, 5], [1, 6]];
  for (const [delta, mins] of steps) assert.equal(r.tracker.recordFocusMs(delta), mins, `after ${delta}`);
});

test('nothing is written while the page does not yet know whether this is a first run', () => {
  const storage = memoryStorage();
  let known = false;
  const tracker = createStatsTracker({ storage, now: () => at(2024, 5, 10), writable: () => known, setTimer: () => 1, clearTimer: () => {} });
  tracker.recordMilestone('m');
  tracker.flush();
  assert.equal(storage.map.size, 0);
  known = true;
  tracker.flush();
  assert.equal(JSON.parse(storage.getItem('mizzlet.stats.2024-05-10')).milestones[0], 'm');
});

test('storage that throws leaves the figures in memory', () => {
  const broken = { length: 0, key: () => null, getItem() { throw new Error('denied'); }, setItem() { throw new Error('full'); }, removeItem() {} };
  const tracker = createStatsTracker({ storage: broken, now: () => at(2024, 5, 10), setTimer: () => 1, clearTimer: () => {} });
  tracker.recordKey();
  tracker.flush();
  assert.equal(tracker.getSnapshot().keys, 1);
});

test('badges', () => {
  const cases = [
    [{ totalTokens: 60e6 }, 'Token 焚烧炉 🔥'], [{ totalTokens: 10e6 }, '赛博包工头 👑'],
    [{ totalTokens: 5, strikes: 3 }, '把宠敲罢工了 💢'], [{ aiTotal: 1, peakKpm: 260 }, '把宠敲罢工了 💢'],
    [{ totalTokens: 1e6 }, 'Kelo 架构师 ⚡'], [{ aiTotal: 1, keys: 5000 }, 'Kelo 架构师 ⚡'],
    [{ aiTotal: 2 }, '人机合一中 ✨'], [{ totalTokens: 100_000 }, '人机合一中 ✨'], [{ aiTotal: 1 }, '热身写码中 ☕'],
    [{ totalTokens: 10 }, '佛系陪伴中 🐾'], [{ strikes: 3 }, '把宠敲罢工了 💢'], [{ peakKpm: 160 }, '手速小马达 ⚡'],
    [{ focusMins: 180 }, '高能输出达人 🌟'], [{ keys: 1000 }, '专注码字中 ✨'], [{ clicks: 200 }, '稳步推进中 ☕'],
    [{}, '佛系陪伴中 🐾'],
  ];
  for (const [input, badge] of cases) assert.equal(computeBadge(input), badge, JSON.stringify(input));
});

test('achievements: 2,000,000 tokens, 100,000 out, 1,500,000 cached, 2,000 keys', () => {
  const ach = computeKeloAchievements({ totalTokens: 2_000_000, outputTokens: 100_000, cacheTokens: 1_500_000, inputTokens: 0, keys: 2000, aiTurns: 3 });
  assert.equal(ach.badge, 'Kelo 架构师 ⚡');
  assert.equal(ach.primary.tag, '知识吞吐');
  assert.equal(ach.primary.emphasis, '4 本《三体》');
  assert.equal(ach.headlineFull, '共写 8.1万字 · ≈ 4 本《三体》');
  assert.deepEqual(ach.perspectives.map((p) => p.id), ['scale', 'words', 'eng', 'time', 'roi', 'leverage']);
  assert.equal(ach.apiUsd, 3.15, 'input taken as 400,000');
  assert.deepEqual([ach.apiCny, ach.coffees, ach.cacheHitPct, ach.leverage, ach.savedWorkdays], [23, 2, 75, 100, 1]);
  assert.deepEqual(ach.cards.map((c) => c.value), ['≈ 8.1万字', '≈ 8.3h', '≈ $3.15']);
  assert.equal(ach.cards[0].posterSub, '手 800 字 + AI 8.0万字 · ≈ 5,609 行');
  assert.equal(ach.stagePlaque, '⚡ 人机杠杆 ×100 · 手打 1 字撬动 AI 写 100 字');
});

test('the perspective index wraps both ways', () => {
  const input = { totalTokens: 2_000_000, outputTokens: 100_000, cacheTokens: 1_500_000, keys: 2000 };
  const count = computeKeloAchievements(input).perspectives.length;
  const cases = [[-1, count - 1], [count, 0], [count + 2, 2], [2.9, 2], [-count - 1, count - 1], [NaN, 0]];
  for (const [index, active] of cases) {
    const ach = computeKeloAchievements({ ...input, perspectiveIndex: index });
    assert.equal(ach.activeIndex, active, `index ${index}`);
    assert.equal(ach.primary, ach.perspectives[active]);
    assert.equal(ach.compactLine, ach.primary.compact);
  }
});

test('an empty day, a keys-only day and a quiet day', () => {
  const empty = computeKeloAchievements({});
  assert.equal(empty.badge, '佛系陪伴中 🐾');
  assert.deepEqual(empty.perspectives.map((p) => p.id), ['idle']);
  assert.deepEqual(empty.cards.map((c) => c.value), ['待触发', '待触发', '待触发']);
  assert.equal(empty.hasWork, false);
  assert.equal(empty.stagePlaque, '🐾 桌宠已就位 · 100% 纯本地隐私统计');

  const typed = computeKeloAchievements({ keys: 3000, peakKpm: 80, clicks: 120, focusMins: 20, streakDays: 3 });
  assert.deepEqual(typed.perspectives.map((p) => p.id), ['hand-essay', 'hand-code', 'hand-speed', 'office-focus']);
  assert.equal(typed.perspectives[1].suffix, '（≈ 2.7 屏）');
  assert.equal(typed.cards[2].value, '第 3 天');

  const quiet = computeKeloAchievements({ clicks: 300, focusMins: 20 });
  assert.equal(quiet.primary.id, 'office-companion');
  assert.equal(quiet.headlineFull, '今日桌面专注 · 专注 20m · 点击 300 次');
});

test('share captions', () => {
  const withAi = buildShareCaption({
    stats: { keys: 2000, aiTotal: 5, peakKpm: 90 },
    aiUsage: { total_tokens: 2_000_000, output_tokens: 100_000, cache_tokens: 1_500_000, input_tokens: 0, total_turns: 3 },
    perspectiveIndex: 0,
  }).split('\n');
  assert.equal(withAi.length, 3);
  assert.equal(withAi[0], '今日 Kelo Coding 战报 🐾【Kelo 架构师 ⚡】');
  assert.equal(withAi[1], '手敲 2,000 键（约 800 字）撬动 2.00M Token（共写 8.1万字 · ≈ 4 本《三体》），换来 共写约 8.08万字 · 约 5,609 行产出 · 估省手写 8.3h · 等效算力 $3.15！');
  assert.match(withAi[2], /^开源 3D 桌面键鼠宠 Mizzlet：https:\/\//);

  const keysOnly = buildShareCaption({ stats: { keys: 250, peakKpm: 40, clicks: 1200, streakDays: 2 }, aiUsage: null }).split('\n');
  assert.equal(keysOnly[1], '亲手敲击 250 键（约 100 字，峰值 40 KPM）（鼠标 1,200 次 · 陪伴第 2 天），手打约 100 字 · 折合约 7 行代码！');

  const quiet = buildShareCaption({ stats: { focusMins: 75 }, aiUsage: null }).split('\n');
  assert.equal(quiet[1], '今天有桌宠温柔陪伴：专注 1.3h！');

  const nothing = buildShareCaption({ stats: null, aiUsage: null }).split('\n');
  assert.equal(nothing.length, 2);
  assert.equal(nothing[0], '今天由 3D 桌面键鼠宠陪我一起专注办公与写码 🐾');
});
