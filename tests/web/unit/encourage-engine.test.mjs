// The encouragement engine without a page: a clock, a random source and a storage the test drives.
process.env.TZ = 'Asia/Shanghai';

import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  ENCOURAGE_DAILY_KEY, ENCOURAGE_PREFS_KEY, createEncourageEngine, formatAiWords, getPersonaProfile, normalizePrefs,
} from '../../../web/pet-page/hud/encourage-engine.js';

const MIN = 60_000;
const at = (h, m = 0, day = 14) => new Date(2026, 11, day, h, m, 0, 0).getTime();

function memoryStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => { map.set(k, String(v)); },
    json: (k) => JSON.parse(map.get(k)),
  };
}

/** An engine on a driven clock; `draws` is the queue of random numbers it will get. */
function rig({ start = at(10), storage = memoryStorage(), draws = [], ...options } = {}) {
  let now = start;
  const recorded = [];
  const engine = createEncourageEngine({
    storage,
    now: () => now,
    random: () => {
      assert.ok(draws.length > 0, 'no random draw expected here');
      return draws.shift();
    },
    onMilestoneRecorded: (id) => recorded.push(id),
    ...options,
  });
  return {
    engine, storage, recorded, draws,
    get now() { return now; },
    advance(ms) { now += ms; },
    set(ms) { now = ms; },
  };
}

test('preferences fall back field by field and are stored as set', () => {
  const rows = [
    [null, { mode: 'gentle', breakReminder: true }],
    ['not json', { mode: 'gentle', breakReminder: true }],
    ['[]', { mode: 'gentle', breakReminder: true }],
    ['"off"', { mode: 'gentle', breakReminder: true }],
    ['{"mode":"loud","breakReminder":false}', { mode: 'gentle', breakReminder: false }],
    ['{"mode":"ai_only","breakReminder":"no"}', { mode: 'ai_only', breakReminder: true }],
    ['{"mode":"off","breakReminder":false}', { mode: 'off', breakReminder: false }],
  ];
  for (const [stored, expected] of rows) {
    assert.deepEqual(normalizePrefs(stored), expected, String(stored));
    const storage = memoryStorage(stored === null ? {} : { [ENCOURAGE_PREFS_KEY]: stored });
    assert.deepEqual(rig({ storage }).engine.getPrefs(), expected, `engine over ${stored}`);
  }

  const { engine, storage } = rig();
  assert.deepEqual(engine.setPrefs({ mode: 'ai_only', breakReminder: 'yes' }), { mode: 'ai_only', breakReminder: true });
  assert.deepEqual(engine.setMode('nonsense'), { mode: 'ai_only', breakReminder: true });
  assert.deepEqual(engine.setBreakReminder(false), { mode: 'ai_only', breakReminder: false });
  assert.deepEqual(storage.json(ENCOURAGE_PREFS_KEY), { mode: 'ai_only', breakReminder: false });
  assert.deepEqual(rig({ storage }).engine.getPrefs(), { mode: 'ai_only', breakReminder: false }, 'survives a restart');
});

test('the quiet gate', () => {
  const calm = { idleSinceKeyMs: 60_000 };
  const rows = [
    [{}, calm, true],
    [{}, { ...calm, kind: 'ai_done' }, true],
    [{ mode: 'off' }, { ...calm, kind: 'ai_done' }, false],
    [{ mode: 'ai_only' }, { ...calm, kind: 'ai_done' }, true],
    [{ mode: 'ai_only' }, { ...calm, kind: 'milestone' }, false],
    [{ mode: 'ai_only' }, calm, false],
    [{ breakReminder: false }, { ...calm, kind: 'break' }, false],
    [{ breakReminder: false }, { ...calm, kind: 'greeting' }, true],
    ...['isObs', 'shield', 'privacy', 'dragging', 'menuOpen', 'hasExternalMessage'].map((flag) =>
      [{}, { ...calm, kind: 'ai_done', [flag]: true }, false]),
    [{}, { ...calm, sleeping: true }, false],
    [{}, { ...calm, sleeping: true, wokenByEvent: true }, true],
    [{}, { idleSinceKeyMs: 1999 }, false],
    [{}, { idleSinceKeyMs: 2000 }, true],
    [{}, { idleSinceKeyMs: 0, kind: 'ai_done' }, true],
    [{}, {}, true],
  ];
  for (const [prefs, context, expected] of rows) {
    const { engine } = rig();
    engine.setPrefs(prefs);
    assert.equal(engine.canEmit(context), expected, JSON.stringify({ prefs, context }));
  }
});

test('focus breaks after 50 and 100 minutes; a pause over 5 minutes starts over; a taken break restarts', () => {
  const r = rig();
  const { engine } = r;
  const work = (minutes) => {
    for (let i = 0; i < minutes; i++) {
      r.advance(MIN);
      engine.recordActivity(r.now);
    }
  };
  assert.deepEqual(engine.recordActivity(r.now), { deltaMs: 0, accumulatedMs: 0, focusMins: 0, rested: false });
  work(49);
  assert.equal(engine.checkFocusBreak({}, {}), null, '49 minutes');
  // Idle time counts at most 15 s on top of the measured focus.
  r.advance(4 * MIN);
  assert.equal(engine.checkFocusBreak({}, {}), null, '49 minutes and a 4 minute pause');
  assert.deepEqual(engine.recordActivity(r.now), { deltaMs: 4 * MIN, accumulatedMs: 53 * MIN, focusMins: 53, rested: false });
  assert.equal(engine.checkFocusBreak({}, { shield: true }), null, 'the gate refuses');
  const first = engine.checkFocusBreak({}, {});
  assert.equal(first?.text, '已经专注 50 分钟啦，起来喝口水、眨眨眼歇一下吧 💧', 'the mark stayed while the gate refused');
  assert.deepEqual({ kind: first.kind, tone: first.tone, focusMins: first.focusMins, durationMs: first.durationMs, effect: first.effect },
    { kind: 'break', tone: 'info', focusMins: 50, durationMs: 7000, effect: 'none' });
  assert.equal(engine.checkFocusBreak({}, {}), null, 'once per mark');

  work(46);
  assert.equal(engine.checkFocusBreak({}, {}), null, '99 minutes');
  work(1);
  assert.equal(engine.checkFocusBreak({}, {})?.text, '已经连续专注 100 分钟啦，起身伸个懒腰、喝口水歇一下吧 💧');

  r.advance(5 * MIN + 1);
  assert.equal(engine.checkFocusBreak({}, {}), null, 'the stretch ended');
  assert.equal(engine.getFocusSession().lastActivityAt, 0);
  engine.recordActivity(r.now);
  work(49);
  assert.equal(engine.checkFocusBreak({}, {}), null, 'counting again from zero');

  // The time since the last activity counts up to 15 s: the gap between two ticks, never a pause.
  const grace = rig();
  grace.engine.recordActivity(grace.now);
  for (let i = 0; i < 49; i++) {
    grace.advance(MIN);
    grace.engine.recordActivity(grace.now);
  }
  grace.advance(50_000);
  grace.engine.recordActivity(grace.now);
  grace.advance(9_999);
  assert.equal(grace.engine.checkFocusBreak({}, {}), null, '49:59.999');
  grace.advance(1);
  assert.equal(grace.engine.checkFocusBreak({}, {})?.focusMins, 50, '49:50 of activity and 10 s since');

  const gap = rig();
  gap.engine.recordActivity(gap.now);
  gap.advance(5 * MIN + 1);
  assert.deepEqual(gap.engine.recordActivity(gap.now), { deltaMs: 0, accumulatedMs: 0, focusMins: 0, rested: true });
  assert.deepEqual(gap.engine.recordActivity(gap.now - 1), { deltaMs: 0, accumulatedMs: 0, focusMins: 0, rested: false }, 'no time travel');

  work(1);
  assert.ok(engine.checkFocusBreak({}, {}), '50 minutes of the new stretch');
  work(30);
  engine.acknowledgeBreak(r.now);
  assert.equal(engine.getFocusSession().accumulatedMs, 0);
  work(49);
  assert.equal(engine.checkFocusBreak({}, {}), null, '49 minutes after the break');
  work(1);
  assert.equal(engine.checkFocusBreak({}, {})?.focusMins, 50, 'the next reminder 50 minutes after the break');
});

test('the daily greeting: not too early, once a day, streak and time-of-day texts', () => {
  const r = rig({ start: at(9) });
  const info = { skinId: 'capybara', streakDays: 1, milestones: [], uptimeMs: 9999 };
  assert.equal(r.engine.checkDailyGreeting(info, {}), null, 'the first 10 s');
  const hi = r.engine.checkDailyGreeting({ ...info, uptimeMs: 10_000 }, {});
  assert.equal(hi?.text, '早安～有水豚噜噜陪着，今天一切都会稳稳的 🍊');
  assert.deepEqual([hi.kind, hi.milestoneId, hi.streakDays, hi.effect], ['greeting', 'greeting', 1, 'hearts']);
  assert.deepEqual(r.recorded, ['greeting']);
  r.advance(60 * MIN);
  assert.equal(r.engine.checkDailyGreeting({ ...info, uptimeMs: 1e7 }, {}), null, 'once a day');
  assert.equal(rig({ start: at(11), storage: r.storage }).engine.checkDailyGreeting({ ...info, uptimeMs: 1e7 }, {}), null,
    'also after a restart');
  r.set(at(9, 0, 15));
  assert.equal(r.engine.checkDailyGreeting({ ...info, streakDays: 2.7, uptimeMs: 1e7 }, {})?.text,
    '早安～陪伴第 2 天啦，别急慢慢来，有我陪着稳得很 🍊', 'the next day, a streak of 2');
  assert.equal(rig().engine.checkDailyGreeting({ ...info, uptimeMs: 1e7, milestones: ['greeting'] }, {}), null,
    'the tracker already has it');

  const hours = [[4, '夜深了，辛苦啦'], [5, '早安'], [11, '早安'], [12, '午安'], [13, '午安'], [14, '下午好'], [17, '下午好'],
    [18, '晚上好'], [22, '晚上好'], [23, '夜深了，辛苦啦'], [0, '夜深了，辛苦啦']];
  for (const [hour, word] of hours) {
    const text = rig({ start: at(hour, 30) }).engine.checkDailyGreeting({ skinId: 'cat', streakDays: 0, uptimeMs: 1e5 }, {})?.text;
    assert.equal(text, `${word}，今天也由我陪你顺顺利利 ✨`, `hour ${hour}`);
  }
});

test('cool-downs: 90 s between AI cheers, 8 minutes between everyday messages, 2 s after typing', () => {
  const r = rig();
  const done = (name) => r.engine.onAiDone({ toolName: name, todayRounds: 1, outputTokens: 0 }, { idleSinceKeyMs: 0 });
  assert.ok(done('Codex'), 'an AI cheer needs no typing pause');
  r.advance(89_999);
  assert.equal(done('Claude Code'), null, 'two tools within 90 s: only the first');
  r.advance(1);
  assert.ok(done('Claude Code'));

  const m = rig();
  const snap = (keys) => ({ keys, peakKpm: 0, milestones: [], skinId: 'cat' });
  assert.equal(m.engine.checkMilestones(snap(600), { idleSinceKeyMs: 1999 }), null, 'still typing');
  assert.deepEqual(m.recorded, [], 'nothing recorded while the gate refuses');
  assert.equal(m.engine.checkMilestones(snap(600), { idleSinceKeyMs: 2000 })?.milestoneId, 'keys:500');
  m.advance(8 * MIN - 1);
  assert.equal(m.engine.checkMilestones(snap(1600), { idleSinceKeyMs: 1e6 }), null, 'within 8 minutes');
  assert.equal(m.engine.checkDailyGreeting({ uptimeMs: 1e6 }, { idleSinceKeyMs: 1e6 }), null, 'the greeting waits too');
  m.advance(1);
  assert.equal(m.engine.checkMilestones(snap(1600), { idleSinceKeyMs: 1e6 })?.milestoneId, 'keys:1500');
  m.advance(8 * MIN);
  assert.ok(m.engine.onAiDone({ toolName: 'Codex' }, {}));
  assert.ok(m.engine.checkDailyGreeting({ uptimeMs: 1e6 }, {}), 'an AI cheer leaves the everyday cool-down alone');
});

test('ai_only mode cheers finished AI work and nothing else', () => {
  const r = rig({ draws: [0] });
  r.engine.setMode('ai_only');
  r.engine.recordActivity(r.now);
  for (let i = 0; i < 60; i++) {
    r.advance(MIN);
    r.engine.recordActivity(r.now);
  }
  assert.equal(r.engine.checkFocusBreak({}, {}), null);
  assert.equal(r.engine.checkMilestones({ keys: 20_000, peakKpm: 300 }, {}), null);
  assert.equal(r.engine.checkDailyGreeting({ uptimeMs: 1e6 }, {}), null);
  assert.equal(r.engine.onPetHead({ combo: 5 }, { wokenByEvent: true }), null);
  assert.equal(r.draws.length, 1, 'no praise drawn');
  assert.deepEqual(r.recorded, []);
  assert.equal(r.engine.onAiDone({ toolName: 'Codex', todayRounds: 1 }, {})?.kind, 'ai_done');
});

test('a jump over several thresholds gives one message and never the lower ones later that day', () => {
  const r = rig();
  const snap = (keys) => ({ keys, peakKpm: 0, milestones: [], skinId: 'usagi' });
  assert.equal(r.engine.checkMilestones(snap(400), {}), null);
  const e = r.engine.checkMilestones(snap(3200), {});
  assert.deepEqual({ kind: e.kind, id: e.milestoneId, threshold: e.threshold, text: e.text, effect: e.effect, ms: e.durationMs },
    { kind: 'milestone', id: 'keys:3000', threshold: 3000, text: '高能输出中！今天已经敲满 3,000 键啦 ⚡', effect: 'happy', ms: 5200 });
  assert.deepEqual(r.recorded, ['keys:500', 'keys:1500', 'keys:3000']);
  for (let i = 0; i < 5; i++) {
    r.advance(10 * MIN);
    assert.equal(r.engine.checkMilestones(snap(3300 + i), {}), null, `tick ${i}`);
  }
  assert.deepEqual(r.storage.json(ENCOURAGE_DAILY_KEY), { date: '2026-12-14', milestones: ['keys:500', 'keys:1500', 'keys:3000'] });
  r.advance(10 * MIN);
  assert.equal(r.engine.checkMilestones(snap(6000), {})?.text, '今日 6,000 键达成！稳稳的创作节奏，太厉害了 ⚡');

  const tracked = rig();
  assert.equal(tracked.engine.checkMilestones({ keys: 1600, milestones: ['keys:1500'] }, {})?.milestoneId, 'keys:500',
    'the tracker\'s record counts as recorded');
  assert.deepEqual(tracked.recorded, ['keys:500']);
});

test('a typing peak is praised once, and only when this run set it', () => {
  const r = rig();
  assert.equal(r.engine.checkMilestones({ keys: 100, peakKpm: 150, peakKpmRefreshed: false }, {}), null);
  assert.equal(r.engine.checkMilestones({ keys: 100, peakKpm: 119, peakKpmRefreshed: true }, {}), null);
  const e = r.engine.checkMilestones({ keys: 100, peakKpm: 120.9, peakKpmRefreshed: true }, {});
  assert.deepEqual([e.kind, e.peakKpm, e.text, e.durationMs], ['peak_kpm', 120, '刚才手速飙到 120 KPM！灵感在线的感觉真棒 ⚡', 5000]);
  r.advance(10 * MIN);
  assert.equal(r.engine.checkMilestones({ keys: 100, peakKpm: 200 }, {}), null, 'once a day');
  assert.deepEqual(r.recorded, ['peak_kpm']);
});

test('a new day starts with no milestones', () => {
  const r = rig({ start: at(23, 50) });
  assert.ok(r.engine.checkMilestones({ keys: 600 }, {}));
  r.set(at(0, 10, 15));
  assert.deepEqual(r.engine.getState().daily, { date: '2026-12-15', milestones: [] });
  assert.deepEqual(r.storage.json(ENCOURAGE_DAILY_KEY), { date: '2026-12-15', milestones: [] }, 'the new day is stored');
  assert.equal(r.engine.checkMilestones({ keys: 600 }, {})?.milestoneId, 'keys:500');

  const old = memoryStorage({ [ENCOURAGE_DAILY_KEY]: JSON.stringify({ date: '2026-12-13', milestones: ['greeting', 'keys:500'] }) });
  assert.deepEqual(rig({ storage: old }).engine.getState().daily, { date: '2026-12-14', milestones: [] }, 'a stored old day is empty');
  const messy = memoryStorage({ [ENCOURAGE_DAILY_KEY]: JSON.stringify({ date: '2026-12-14', milestones: [' keys:500 ', '', 7, 'keys:500'] }) });
  assert.deepEqual(rig({ storage: messy }).engine.getState().daily.milestones, ['keys:500']);
});

test('AI cheer texts', () => {
  const rows = [
    [{ toolName: '豆包', todayRounds: 3, outputTokens: 0 }, '豆包搞定啦，今天第 3 轮协同达成 🎉'],
    [{ toolName: 'Codex', todayRounds: 1, outputTokens: 5000 }, 'Codex 刚帮你搞定了约 4,000 字，快去验收成果吧 ✨'],
    [{ toolName: ' Claude Code ', todayRounds: 1.9 }, 'Claude Code 搞定啦，快去验收成果吧 🎉'],
    [{ toolName: '  ' }, 'AI 搞定啦，快去验收成果吧 🎉'],
    [{ toolName: 'GPT5' }, 'GPT5 搞定啦，快去验收成果吧 🎉'],
    [{ toolName: 'Kiro', todayRounds: 2, outputTokens: 100 }, 'Kiro 刚帮你搞定了约 80 字，今天第 2 轮啦 ✨'],
    [{ toolName: 'Kiro', todayRounds: 2, outputTokens: 99 }, 'Kiro 搞定啦，今天第 2 轮协同达成 🎉'],
    [{ toolName: 'Cursor', outputTokens: 0.4 }, 'Cursor 搞定啦，快去验收成果吧 🎉'],
    [{ toolName: 'Trae', outputTokens: 5000, outputChars: 20_000 }, 'Trae 刚帮你搞定了约 2.0 万字，快去验收成果吧 ✨'],
    [{ toolName: 'GitHub Copilot', outputTokens: 1000, outputChars: -3 }, 'GitHub Copilot 刚帮你搞定了约 800 字，快去验收成果吧 ✨'],
  ];
  for (const [event, text] of rows) {
    const e = rig().engine.onAiDone(event, {});
    assert.equal(e?.text, text, JSON.stringify(event));
    assert.deepEqual([e.kind, e.tone, e.sender, e.durationMs, e.effect], ['ai_done', 'cheer', event.toolName.trim() || 'AI', 5200, 'celebrate']);
  }
  assert.equal(rig().engine.onAiDone({ toolName: 'Codex', hasExternalMessage: true }, {}), null, 'an agent is speaking');

  const words = [[0, '0 字'], [99, '99 字'], [100, '100 字'], [124, '100 字'], [125, '150 字'], [999, '1000 字'],
    [1000, '1,000 字'], [1249, '1,200 字'], [1250, '1,300 字'], [9999, '10,000 字'], [10_000, '1.0 万字'],
    [12_345, '1.2 万字'], [123_456, '12.3 万字']];
  for (const [n, text] of words) assert.equal(formatAiWords(n), text, String(n));
});

test('pet praise: lines in order, a chance per burst and a 4 s debounce', () => {
  const r = rig({ draws: [0.5, 0.3, 0.5, 0.3, 0.45, 0.44] });
  const pat = (combo, skinId = 'capybara') => r.engine.onPetHead({ combo, skinId }, { wokenByEvent: true, sleeping: true });
  assert.equal(pat(2), null, 'two pats are not a burst');
  assert.equal(r.draws.length, 6, 'nothing drawn');
  assert.equal(pat(3), null, 'a draw of 0.5 says nothing');
  r.advance(3999);
  assert.equal(pat(4), null, 'a second burst within 4 s draws nothing');
  assert.equal(r.draws.length, 5);
  r.advance(1);
  const first = pat(3);
  assert.deepEqual([first?.text, first.kind, first.combo, first.durationMs, first.effect],
    ['别急，慢慢来，有我陪着稳得很 🍊', 'pet_combo', 3, 4200, 'hearts']);
  r.advance(8 * MIN);
  assert.equal(pat(3), null, 'a draw of 0.5 says nothing');
  r.advance(4000);
  assert.equal(pat(3, ' Capybara ')?.text, '头顶小橘子稳稳的，今天的你也稳得很 🍊', 'the next successful praise, the second line');
  r.advance(8 * MIN);
  assert.equal(pat(3), null, 'a draw of exactly 0.45 says nothing');
  r.advance(4000);
  assert.equal(pat(3, 'usagi')?.text, 'YAHA! 摸头充能成功，今天一定超顺！！', 'one cursor for every persona');
});

test('personas by skin id', () => {
  const rows = [['capybara', '🍊'], [' RILAKKUMA ', '🍯'], ['usagi', '⚡'], ['hellokitty', '🎀'], ['cat', '✨'],
    ['didi', '✨'], ['custom', '✨'], ['', '✨'], [undefined, '✨'], ['constructor', '✨']];
  for (const [id, tag] of rows) assert.equal(getPersonaProfile(id).tag, tag, String(id));
});
