// @ts-check
// What the pet says on its own: cheers for finished AI work, typing milestones and speed records,
// break reminders after long focus, one greeting a day and a thank-you for head pats. Pure logic
// with injected storage, clock and randomness; the page (encourage.js) feeds it context and turns
// its answers into bubbles. Everything is written for zero disturbance: the quiet gate below says
// no far more often than yes.
//
// One clock: every time the engine keeps comes from its own `now()` (the wall clock unless the
// caller gives another). The page hands in durations only (time since the last key, uptime),
// never times of its own high-resolution clock, so the two can never be mixed.

/**
 * @typedef {{getItem(key: string): string | null, setItem(key: string, value: string): void}} EncourageStorage
 * @typedef {'gentle' | 'ai_only' | 'off'} EncourageMode
 * @typedef {{mode: EncourageMode, breakReminder: boolean}} EncouragePrefs
 * @typedef {{date: string, milestones: string[]}} EncourageDaily
 * @typedef {{activeStartAt: number, lastActivityAt: number, accumulatedMs: number, nextReminderMs: number}} FocusSession
 * @typedef {{
 *   kind?: string, isObs?: boolean, shield?: boolean, privacy?: boolean, dragging?: boolean, menuOpen?: boolean,
 *   sleeping?: boolean, wokenByEvent?: boolean, idleSinceKeyMs?: number, hasExternalMessage?: boolean, skinId?: string,
 * }} EncourageContext
 * @typedef {{
 *   kind: 'ai_done' | 'milestone' | 'peak_kpm' | 'break' | 'greeting' | 'pet_combo',
 *   tone: 'cheer' | 'info', sender: string, text: string, durationMs: number,
 *   effect: 'celebrate' | 'happy' | 'hearts' | 'none',
 *   milestoneId?: string, threshold?: number, peakKpm?: number, focusMins?: number, streakDays?: number, combo?: number,
 * }} EncourageEvent
 * @typedef {{id: string, praise: readonly string[], tag: string,
 *   streakGreeting(timeHi: string, days: number): string, firstGreeting(timeHi: string): string}} Persona
 * @typedef {{
 *   storage?: EncourageStorage | null, now?: () => number, random?: () => number,
 *   typingQuietMs?: number, dailyCooldownMs?: number, aiCheerCooldownMs?: number, focusIdleResetMs?: number,
 *   breakReminderMs?: number, greetingUptimeMs?: number, petComboMin?: number, petPraiseChance?: number,
 *   onMilestoneRecorded?: (id: string) => void,
 * }} EncourageOptions
 */

export const ENCOURAGE_PREFS_KEY = 'mizzlet.encourage.prefs.v1';
export const ENCOURAGE_DAILY_KEY = 'mizzlet.encourage.daily.v1';
/** @type {readonly EncourageMode[]} */
export const ENCOURAGE_MODES = Object.freeze(/** @type {EncourageMode[]} */ (['gentle', 'ai_only', 'off']));
export const KEY_MILESTONES = Object.freeze([500, 1500, 3000, 6000, 10000]);
export const PEAK_KPM_MIN_THRESHOLD = 120;
export const TYPING_QUIET_MS = 2000;
export const DAILY_COOLDOWN_MS = 480_000;
export const AI_CHEER_COOLDOWN_MS = 90_000;
export const FOCUS_IDLE_RESET_MS = 300_000;
export const BREAK_REMINDER_MINS = 50;
export const BREAK_REMINDER_MS = BREAK_REMINDER_MINS * 60_000;
export const GREETING_UPTIME_MS = 10_000;
export const PET_COMBO_MIN = 3;
export const PET_PRAISE_CHANCE = 0.45;
export const PET_BURST_DEBOUNCE_MS = 4000;

// The time since the last activity that a break check may add on top of the measured focus:
// enough to cover the gap between two ticks, never a pause.
const BREAK_IDLE_GRACE_MS = 15_000;
const AI_WORDS_PER_TOKEN = 0.8;

/** @type {Readonly<Record<string, Persona>>} */
export const PERSONA_LINES = Object.freeze({
  capybara: {
    id: 'capybara',
    praise: ['别急，慢慢来，有我陪着稳得很 🍊', '头顶小橘子稳稳的，今天的你也稳得很 🍊', '摸摸头充个电，深呼吸继续从容推进 🍊'],
    streakGreeting: (hi, days) => `${hi}～陪伴第 ${days} 天啦，别急慢慢来，有我陪着稳得很 🍊`,
    firstGreeting: (hi) => `${hi}～有水豚噜噜陪着，今天一切都会稳稳的 🍊`,
    tag: '🍊',
  },
  rilakkuma: {
    id: 'rilakkuma',
    praise: ['辛苦啦～要不要偷偷放松 1 分钟 🍯', '慢慢来也没关系，你已经做得很好啦 🍯', '给你一点焦糖甜度，累了就靠一会儿 🍯'],
    streakGreeting: (hi, days) => `${hi}～陪伴第 ${days} 天啦，今天也要松弛又顺利 🍯`,
    firstGreeting: (hi) => `${hi}～辛苦啦，今天由轻松熊陪你松弛推进 🍯`,
    tag: '🍯',
  },
  usagi: {
    id: 'usagi',
    praise: ['YAHA! 今天也超级厉害的！！', 'UNA! 能量满格，冲鸭冲鸭 ✨', 'YAHA! 摸头充能成功，今天一定超顺！！'],
    streakGreeting: (hi, days) => `YAHA! ${hi}～陪伴第 ${days} 天啦，今天也超元气 ✨`,
    firstGreeting: (hi) => `YAHA! ${hi}～今天也要超级顺利呀！！`,
    tag: '⚡',
  },
  hellokitty: {
    id: 'hellokitty',
    praise: ['认真专注的你超闪亮的 🎀', '蝴蝶结给你加满好运，今天也很棒哦 🎀', '被温柔摸头啦，你也要好好夸夸自己呀 🎀'],
    streakGreeting: (hi, days) => `${hi}～陪伴第 ${days} 天啦，认真专注的你超闪亮 🎀`,
    firstGreeting: (hi) => `${hi}～认真专注的你超闪亮的，今天顺顺利利 🎀`,
    tag: '🎀',
  },
  default: {
    id: 'default',
    praise: ['认真投入的你超棒的，我会一直陪着你 ✨', '摸摸头收到啦，今天也在稳步发光呢 🐾', '不管多忙，有我守在键盘边陪你一起 💫'],
    streakGreeting: (hi, days) => `${hi}，陪伴第 ${days} 天啦，今天也要顺顺利利 ✨`,
    firstGreeting: (hi) => `${hi}，今天也由我陪你顺顺利利 ✨`,
    tag: '✨',
  },
});

/** @type {Readonly<Record<number, (tag: string) => string>>} */
const KEY_MILESTONE_TEXTS = Object.freeze({
  500: (tag) => `手感渐入佳境！今天已经敲满 500 键啦 ${tag}`,
  1500: (tag) => `稳步推进中，今日突破 1,500 键，节奏很棒 ${tag}`,
  3000: (tag) => `高能输出中！今天已经敲满 3,000 键啦 ${tag}`,
  6000: (tag) => `今日 6,000 键达成！稳稳的创作节奏，太厉害了 ${tag}`,
  10000: (tag) => `一万键达成！！今天的你闪闪发光，记得好好犒劳自己 ${tag}`,
});

/** @param {unknown} skinId @returns {Persona} the persona of a skin; workshop pets and the rest share "default" */
export function getPersonaProfile(skinId) {
  const id = String(skinId ?? '').trim().toLowerCase();
  return Object.hasOwn(PERSONA_LINES, id) ? PERSONA_LINES[id] : PERSONA_LINES.default;
}

/** @param {number} hour local hour 0..23 */
export function timeOfDayGreeting(hour) {
  if (hour >= 5 && hour < 12) return '早安';
  if (hour >= 12 && hour < 14) return '午安';
  if (hour >= 14 && hour < 18) return '下午好';
  if (hour >= 18 && hour < 23) return '晚上好';
  return '夜深了，辛苦啦';
}

/** @param {number} n a whole number @returns {string} with "," between thousands, whatever the locale */
const withSeparators = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

/** How many characters an AI wrote, as the cheer says it. @param {number} n characters */
export function formatAiWords(n) {
  if (n >= 10_000) return `${(n / 10_000).toFixed(1)} 万字`;
  if (n >= 1000) return `${withSeparators(Math.round(n / 100) * 100)} 字`;
  if (n >= 100) return `${Math.round(n / 50) * 50} 字`;
  return `${Math.round(n)} 字`;
}

/** @param {number} threshold @param {string} tag */
export function keyMilestoneText(threshold, tag) {
  const text = KEY_MILESTONE_TEXTS[threshold];
  return text ? text(tag) : `今天已经敲满 ${threshold} 键啦 ${tag}`;
}

/** @param {unknown} v @returns {number} the whole part of a non-negative finite number, else 0 */
const whole = (v) => {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
};

/** @param {unknown} v */
const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/** @param {unknown} mode @returns {mode is EncourageMode} */
const isMode = (mode) => typeof mode === 'string' && /** @type {readonly string[]} */ (ENCOURAGE_MODES).includes(mode);

/** @param {unknown} raw stored JSON text, or nothing @returns {EncouragePrefs} */
export function normalizePrefs(raw) {
  /** @type {unknown} */
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  const rec = isRecord(value) ? /** @type {Record<string, unknown>} */ (value) : {};
  return {
    mode: isMode(rec.mode) ? rec.mode : 'gentle',
    breakReminder: typeof rec.breakReminder === 'boolean' ? rec.breakReminder : true,
  };
}

/** @param {unknown} list @returns {string[]} trimmed, without empty texts and duplicates */
function cleanMilestones(list) {
  if (!Array.isArray(list)) return [];
  /** @type {string[]} */
  const out = [];
  for (const item of list) {
    if (typeof item !== 'string') continue;
    const id = item.trim();
    if (id && !out.includes(id)) out.push(id);
  }
  return out;
}

/** @param {number} ms @returns {string} the local date "YYYY-MM-DD" */
function localDate(ms) {
  const d = new Date(ms);
  const p = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** @returns {EncourageStorage | null} */
function pageStorage() {
  try {
    return /** @type {EncourageStorage | null} */ (globalThis.localStorage ?? null);
  } catch {
    return null;
  }
}

/** @param {unknown} v @param {number} fallback */
const option = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : fallback);

/** @param {EncourageOptions} [options] */
export function createEncourageEngine(options = {}) {
  const storage = options.storage !== undefined ? options.storage : pageStorage();
  const now = options.now ?? (() => Date.now());
  const random = options.random ?? Math.random;
  const typingQuietMs = option(options.typingQuietMs, TYPING_QUIET_MS);
  const dailyCooldownMs = option(options.dailyCooldownMs, DAILY_COOLDOWN_MS);
  const aiCheerCooldownMs = option(options.aiCheerCooldownMs, AI_CHEER_COOLDOWN_MS);
  const focusIdleResetMs = option(options.focusIdleResetMs, FOCUS_IDLE_RESET_MS);
  const breakReminderMs = Math.max(1, option(options.breakReminderMs, BREAK_REMINDER_MS));
  const breakReminderMins = breakReminderMs / 60_000;
  const greetingUptimeMs = option(options.greetingUptimeMs, GREETING_UPTIME_MS);
  const petComboMin = option(options.petComboMin, PET_COMBO_MIN);
  const petPraiseChance = option(options.petPraiseChance, PET_PRAISE_CHANCE);
  const onMilestoneRecorded = options.onMilestoneRecorded ?? (() => {});

  /** @param {string} key */
  const read = (key) => {
    try {
      return storage ? storage.getItem(key) : null;
    } catch {
      return null;
    }
  };
  /** @param {string} key @param {unknown} value */
  const write = (key, value) => {
    try {
      storage?.setItem(key, JSON.stringify(value));
    } catch {
      // A full or refused store: the engine goes on from memory.
    }
  };

  let prefs = normalizePrefs(read(ENCOURAGE_PREFS_KEY));

  /** @param {string} date @returns {EncourageDaily} the stored record of that date; another date's is empty */
  function readDaily(date) {
    let value = null;
    try {
      value = JSON.parse(read(ENCOURAGE_DAILY_KEY) ?? 'null');
    } catch {
      value = null;
    }
    if (isRecord(value) && value.date === date) return { date, milestones: cleanMilestones(value.milestones) };
    return { date, milestones: [] };
  }
  let daily = readDaily(localDate(now()));

  /** @param {number} t @returns {EncourageDaily} today's record, read again when the day changed */
  function today(t) {
    const date = localDate(t);
    if (date !== daily.date) {
      daily = readDaily(date);
      write(ENCOURAGE_DAILY_KEY, daily);
    }
    return daily;
  }

  /** Records ids; every id reaches the callback, also one recorded before. @param {number} t @param {string[]} ids */
  function record(t, ids) {
    const d = today(t);
    let changed = false;
    for (const id of ids) {
      if (!d.milestones.includes(id)) {
        d.milestones.push(id);
        changed = true;
      }
    }
    if (changed) write(ENCOURAGE_DAILY_KEY, d);
    for (const id of ids) {
      try {
        onMilestoneRecorded(id);
      } catch {
        // The statistics are the tracker's business; a failure there must not silence the pet.
      }
    }
  }

  let lastDailyEmitAt = 0;
  let lastAiCheerAt = 0;
  let lastPetDrawAt = 0;
  let petLineCursor = 0;
  /** @type {FocusSession} */
  let focus = { activeStartAt: 0, lastActivityAt: 0, accumulatedMs: 0, nextReminderMs: breakReminderMs };

  /** @param {number} t */
  function startFocus(t) {
    focus = { activeStartAt: t, lastActivityAt: t, accumulatedMs: 0, nextReminderMs: breakReminderMs };
  }
  /** Ends a stretch whose last activity is too old. @param {number} t @returns {boolean} whether it ended now */
  function endIdleFocus(t) {
    if (focus.lastActivityAt && t - focus.lastActivityAt > focusIdleResetMs) {
      focus = { activeStartAt: 0, lastActivityAt: 0, accumulatedMs: 0, nextReminderMs: breakReminderMs };
      return true;
    }
    return false;
  }

  /** @param {EncourageContext} [context] */
  function canEmit(context = {}) {
    const kind = context.kind || 'daily';
    if (prefs.mode === 'off') return false;
    if (prefs.mode === 'ai_only' && kind !== 'ai_done') return false;
    if (kind === 'break' && !prefs.breakReminder) return false;
    if (context.isObs || context.shield || context.privacy || context.dragging || context.menuOpen) return false;
    if (context.sleeping && !context.wokenByEvent) return false;
    if (context.hasExternalMessage) return false;
    const t = now();
    if (kind === 'ai_done') return !(lastAiCheerAt > 0 && t - lastAiCheerAt < aiCheerCooldownMs);
    const idle = context.idleSinceKeyMs;
    if (typeof idle === 'number' && Number.isFinite(idle) && idle < typingQuietMs) return false;
    if (lastDailyEmitAt > 0 && t - lastDailyEmitAt < dailyCooldownMs) return false;
    return true;
  }

  /** @param {Partial<EncouragePrefs>} patch */
  function setPrefs(patch) {
    const next = { ...prefs };
    if (isMode(patch?.mode)) next.mode = patch.mode;
    if (typeof patch?.breakReminder === 'boolean') next.breakReminder = patch.breakReminder;
    prefs = next;
    write(ENCOURAGE_PREFS_KEY, prefs);
    return { ...prefs };
  }

  return {
    now,
    getPrefs: () => ({ ...prefs }),
    setPrefs,
    /** @param {unknown} mode */
    setMode: (mode) => setPrefs({ mode: /** @type {EncourageMode} */ (mode) }),
    /** @param {unknown} enabled */
    setBreakReminder: (enabled) => setPrefs({ breakReminder: /** @type {boolean} */ (enabled) }),
    canEmit,

    /**
     * @param {{toolName?: string, todayRounds?: number, outputTokens?: number, outputChars?: number,
     *   skinId?: string, hasExternalMessage?: boolean}} event
     * @param {EncourageContext} [context]
     * @returns {EncourageEvent | null}
     */
    onAiDone(event, context = {}) {
      const external = Boolean(event?.hasExternalMessage || context.hasExternalMessage);
      if (!canEmit({ ...context, kind: 'ai_done', hasExternalMessage: external })) return null;
      const tool = String(event?.toolName ?? '').trim() || 'AI';
      const rounds = whole(event?.todayRounds);
      const givenChars = Number(event?.outputChars);
      const tokens = Number(event?.outputTokens);
      const chars = givenChars > 0 ? givenChars : tokens > 0 ? Math.max(1, Math.round(tokens * AI_WORDS_PER_TOKEN)) : 0;
      // A space only where a Latin name meets the Chinese text: "Codex 搞定啦" but "豆包搞定啦".
      const who = /[A-Za-z0-9]$/.test(tool) ? `${tool} ` : tool;
      let text;
      if (chars >= 80 && rounds >= 2) text = `${who}刚帮你搞定了约 ${formatAiWords(chars)}，今天第 ${rounds} 轮啦 ✨`;
      else if (chars >= 80) text = `${who}刚帮你搞定了约 ${formatAiWords(chars)}，快去验收成果吧 ✨`;
      else if (rounds >= 2) text = `${who}搞定啦，今天第 ${rounds} 轮协同达成 🎉`;
      else text = `${who}搞定啦，快去验收成果吧 🎉`;
      lastAiCheerAt = now();
      return { kind: 'ai_done', tone: 'cheer', sender: tool, text, durationMs: 5200, effect: 'celebrate' };
    },

    /**
     * @param {{keys?: number, peakKpm?: number, milestones?: string[], peakKpmRefreshed?: boolean, skinId?: string}} snapshot
     * @param {EncourageContext} [context]
     * @returns {EncourageEvent | null}
     */
    checkMilestones(snapshot, context = {}) {
      const t = now();
      const keys = whole(snapshot?.keys);
      const peak = whole(snapshot?.peakKpm);
      const known = new Set([...today(t).milestones, ...cleanMilestones(snapshot?.milestones)]);
      const persona = getPersonaProfile(snapshot?.skinId ?? context.skinId);
      const open = KEY_MILESTONES.filter((n) => keys >= n && !known.has(`keys:${n}`));
      if (open.length > 0) {
        const target = Math.max(...open);
        if (!canEmit({ ...context, kind: 'milestone' })) return null;
        // Every threshold up to the target at once: a jump gives one message, never the lower ones later.
        record(t, KEY_MILESTONES.filter((n) => n <= target).map((n) => `keys:${n}`));
        lastDailyEmitAt = t;
        return {
          kind: 'milestone', milestoneId: `keys:${target}`, threshold: target, tone: 'cheer', sender: '',
          text: keyMilestoneText(target, persona.tag), durationMs: 5200, effect: 'happy',
        };
      }
      if (snapshot?.peakKpmRefreshed !== false && peak >= PEAK_KPM_MIN_THRESHOLD && !known.has('peak_kpm')) {
        if (!canEmit({ ...context, kind: 'peak_kpm' })) return null;
        record(t, ['peak_kpm']);
        lastDailyEmitAt = t;
        return {
          kind: 'peak_kpm', peakKpm: peak, tone: 'cheer', sender: '',
          text: `刚才手速飙到 ${peak} KPM！灵感在线的感觉真棒 ⚡`, durationMs: 5000, effect: 'happy',
        };
      }
      return null;
    },

    /** @param {number} [t] @returns {{deltaMs: number, accumulatedMs: number, focusMins: number, rested: boolean}} */
    recordActivity(t = now()) {
      const answer = (/** @type {number} */ deltaMs, /** @type {boolean} */ rested) => ({
        deltaMs, accumulatedMs: focus.accumulatedMs, focusMins: Math.floor(focus.accumulatedMs / 60_000), rested,
      });
      if (!focus.lastActivityAt) {
        startFocus(t);
        return answer(0, false);
      }
      if (t <= focus.lastActivityAt) return answer(0, false);
      const gap = t - focus.lastActivityAt;
      if (gap > focusIdleResetMs) {
        startFocus(t);
        return answer(0, true);
      }
      focus.accumulatedMs += gap;
      focus.lastActivityAt = t;
      return answer(gap, false);
    },

    /** @param {{skinId?: string}} [_info] @param {EncourageContext} [context] @returns {EncourageEvent | null} */
    checkFocusBreak(_info = {}, context = {}) {
      const t = now();
      if (endIdleFocus(t) || !focus.lastActivityAt) return null;
      const effective = focus.accumulatedMs + Math.min(BREAK_IDLE_GRACE_MS, Math.max(0, t - focus.lastActivityAt));
      if (effective < focus.nextReminderMs) return null;
      // Refused: the mark stays, so the reminder comes as soon as the gate opens.
      if (!canEmit({ ...context, kind: 'break' })) return null;
      const minutes = Math.max(breakReminderMins, breakReminderMins * Math.floor(effective / breakReminderMs));
      while (focus.nextReminderMs <= effective) focus.nextReminderMs += breakReminderMs;
      lastDailyEmitAt = t;
      const text = minutes <= breakReminderMins
        ? `已经专注 ${minutes} 分钟啦，起来喝口水、眨眨眼歇一下吧 💧`
        : `已经连续专注 ${minutes} 分钟啦，起身伸个懒腰、喝口水歇一下吧 💧`;
      return { kind: 'break', focusMins: minutes, tone: 'info', sender: '', text, durationMs: 7000, effect: 'none' };
    },

    /** The user took the break the bubble asked for. @param {number} [t] */
    acknowledgeBreak(t = now()) {
      if (focus.lastActivityAt) startFocus(t);
    },

    /**
     * @param {{skinId?: string, streakDays?: number, milestones?: string[], uptimeMs?: number}} info
     * @param {EncourageContext} [context]
     * @returns {EncourageEvent | null}
     */
    checkDailyGreeting(info, context = {}) {
      const t = now();
      if (today(t).milestones.includes('greeting') || cleanMilestones(info?.milestones).includes('greeting')) return null;
      const uptime = Number(info?.uptimeMs);
      if (!(uptime >= greetingUptimeMs)) return null;
      if (!canEmit({ ...context, kind: 'greeting' })) return null;
      const streak = Math.max(1, whole(info?.streakDays));
      const persona = getPersonaProfile(info?.skinId ?? context.skinId);
      const hi = timeOfDayGreeting(new Date(t).getHours());
      const text = streak >= 2 ? persona.streakGreeting(hi, streak) : persona.firstGreeting(hi);
      record(t, ['greeting']);
      lastDailyEmitAt = t;
      return {
        kind: 'greeting', milestoneId: 'greeting', streakDays: streak, tone: 'cheer', sender: '', text,
        durationMs: 5200, effect: 'hearts',
      };
    },

    /** @param {{combo?: number, skinId?: string}} info @param {EncourageContext} [context] @returns {EncourageEvent | null} */
    onPetHead(info, context = {}) {
      const combo = whole(info?.combo);
      if (combo < petComboMin) return null;
      if (!canEmit({ ...context, kind: 'pet_combo' })) return null;
      const t = now();
      if (lastPetDrawAt > 0 && t - lastPetDrawAt < PET_BURST_DEBOUNCE_MS) return null;
      lastPetDrawAt = t;
      if (!(random() < petPraiseChance)) return null;
      const persona = getPersonaProfile(info?.skinId ?? context.skinId);
      const text = persona.praise[petLineCursor % persona.praise.length];
      petLineCursor += 1;
      lastDailyEmitAt = t;
      return { kind: 'pet_combo', combo, tone: 'cheer', sender: '', text, durationMs: 4200, effect: 'hearts' };
    },

    /** @returns {FocusSession} */
    getFocusSession() {
      endIdleFocus(now());
      return { ...focus };
    },
    getState() {
      const t = now();
      endIdleFocus(t);
      const d = today(t);
      return {
        prefs: { ...prefs }, daily: { date: d.date, milestones: [...d.milestones] },
        lastDailyEmitAt, lastAiCheerAt, focusSession: { ...focus },
      };
    },
  };
}

/** @typedef {ReturnType<typeof createEncourageEngine>} EncourageEngine */
