// @ts-check
// The pet page's side of the encouragement engine: it tells the engine what the page looks like
// right now (shield, menu, drag, sleep, a bubble of someone else), feeds it the user's activity,
// asks it on a 2.5 s tick and on pats and finished AI rounds, and shows what it answers in the
// speech bubble. The rules themselves live in encourage-engine.js.
//
// Clocks: the engine keeps wall-clock times of its own (`engine.now()`); from the page it only
// gets durations (time since the last key, time since the page loaded), measured on the page's
// own clock, so no time of one clock is ever compared with a time of the other.

import { createEncourageEngine } from './encourage-engine.js';
import { bounce } from '../frame-rules.js';

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('./encourage-engine.js').EncourageContext} EncourageContext */
/** @typedef {import('./encourage-engine.js').EncourageEvent} EncourageEvent */
/** @typedef {import('./encourage-engine.js').EncouragePrefs} EncouragePrefs */
/** @typedef {import('./encourage-engine.js').EncourageStorage} EncourageStorage */
/** @typedef {import('../../stats/day-stats.js').StatsTracker} StatsTracker */
/** @typedef {import('./pet-bubble.js').BubbleOptions} BubbleOptions */

export const ENCOURAGE_TICK_MS = 2500;
// Pointer moves come many times a second; for focus time one every few seconds is plenty.
const POINTER_ACTIVITY_MS = 5000;

/**
 * What the page's concerns record offers and takes for encouragement.
 * @typedef {{
 *   onActivity(kind: string): void, headPatMessage(combo: number): void,
 *   onAiCelebrate(info: {toolName: string, recentOutput: number, hasExternalMessage: boolean}): void,
 *   startPageTimers(): void, encourageState(): {mode: string, breakReminder: boolean}, setEncourageMode(mode: string): void,
 *   toggleBreakReminder(): void, setBreakReminder(on: boolean): void, acknowledgeBreak(): void,
 *   updateMenuState(): void,
 * }} EncourageConcerns
 */

/**
 * `anim` changes only through its owner's functions; `view` holds the parts of the page's record
 * the encouragement reads.
 * @param {{
 *   concerns: EncourageConcerns, anim: S['anim'],
 *   view: {ai: Readonly<S['ai']>, prefs: Readonly<S['prefs']>, menu: Readonly<S['menu']>, input: Readonly<S['input']>},
 *   win: Window, doc: Document, isObs: boolean,
 *   storage: EncourageStorage | null, tracker: StatsTracker | null, peakRefreshed: () => boolean,
 *   getSkinId: () => string, getLive: () => LivePet | null, isHeld: () => boolean, startedAtLogin: () => boolean,
 *   hud: {showPetBubble(options: BubbleOptions): void, hidePetBubble(): void, isPetBubbleVisible(): boolean,
 *     bubbleKind(): string | null, spawnAiHeadStars(n: number): void},
 *   loop: {wakeFrame(force?: boolean): void, spawnHearts(n: number): void},
 *   engineOptions?: import('./encourage-engine.js').EncourageOptions,
 * }} deps
 */
export function attachEncouragement(deps) {
  const { concerns, anim, view, win, doc, isObs, tracker, hud, loop } = deps;
  const pageNow = () => win.performance.now();
  const engine = createEncourageEngine({
    storage: deps.storage,
    onMilestoneRecorded: (id) => { tracker?.recordMilestone(id); },
    ...deps.engineOptions,
  });
  let lastPointerAt = 0;


  /** @param {EncourageContext} [overrides] @returns {EncourageContext} */
  function buildEncourageContext(overrides = {}) {
    return {
      isObs,
      shield: view.ai.passwordShield,
      privacy: view.prefs.privacy,
      dragging: deps.isHeld(),
      menuOpen: view.menu.open,
      sleeping: anim.sleep > 0.5,
      wokenByEvent: false,
      idleSinceKeyMs: pageNow() - view.input.lastKeyAt,
      hasExternalMessage: hud.isPetBubbleVisible() && hud.bubbleKind() === 'external',
      ...overrides,
    };
  }

  /** @param {EncourageEvent | null | undefined} event */
  function emitEncourageBubble(event) {
    if (!event || !event.text) return;
    hud.showPetBubble({
      text: event.text,
      sender: event.sender || '',
      tone: event.tone || 'info',
      durationMs: event.durationMs || 5200,
      kind: event.kind || 'encourage',
    });
    if (event.effect === 'happy') {
      if (anim.hearts.length < 10) loop.spawnHearts(3);
      hud.spawnAiHeadStars(5);
      const live = deps.getLive();
      if (live?.poke) live.poke('body', 0, 1);
      else bounce(anim);
    } else if (event.effect === 'hearts') {
      if (anim.hearts.length < 10) loop.spawnHearts(3);
      hud.spawnAiHeadStars(4);
    }
    loop.wakeFrame();
  }

  /** @param {{isPointerMove?: boolean}} [input] */
  function trackFocusActivity({ isPointerMove = false } = {}) {
    if (view.ai.passwordShield || isObs) return;
    const t = engine.now();
    if (isPointerMove) {
      if (lastPointerAt && t - lastPointerAt < POINTER_ACTIVITY_MS) return;
      lastPointerAt = t;
    }
    const step = engine.recordActivity(t);
    if (step.deltaMs > 0) tracker?.recordFocusMs(step.deltaMs);
  }

  /** @param {string} mode @returns {EncouragePrefs} */
  function setEncourageMode(mode) {
    const prefs = engine.setMode(mode);
    const kind = hud.bubbleKind();
    if (prefs.mode === 'off' && hud.isPetBubbleVisible() && kind && kind !== 'external') hud.hidePetBubble();
    concerns.updateMenuState();
    return prefs;
  }

  /** @param {boolean} enabled @returns {EncouragePrefs} */
  function setBreakReminder(enabled) {
    const prefs = engine.setBreakReminder(Boolean(enabled));
    if (!prefs.breakReminder && hud.isPetBubbleVisible() && hud.bubbleKind() === 'break') hud.hidePetBubble();
    concerns.updateMenuState();
    return prefs;
  }

  /** One look per tick; the first message found is the only one shown. */
  function tick() {
    if (doc.hidden) return;
    const skinId = deps.getSkinId();
    const context = buildEncourageContext({ skinId });
    let event = engine.checkFocusBreak({ skinId }, context);
    const snap = tracker?.getSnapshot() ?? null;
    if (!event && snap) {
      event = engine.checkMilestones({
        keys: snap.keys, peakKpm: snap.peakKpm, milestones: snap.milestones, peakKpmRefreshed: deps.peakRefreshed(), skinId,
      }, context);
    }
    // A run started at login greets nobody: the user has not sat down yet.
    if (!event && !deps.startedAtLogin()) {
      event = engine.checkDailyGreeting({
        skinId, streakDays: snap?.streakDays ?? 1, milestones: snap?.milestones ?? [], uptimeMs: pageNow(),
      }, context);
    }
    emitEncourageBubble(event);
  }

  const startTimersBefore = concerns.startPageTimers;
  Object.assign(concerns, {
    /** @param {string} kind */
    onActivity: (kind) => trackFocusActivity({ isPointerMove: kind === 'pointer' }),
    /** @param {number} combo */
    headPatMessage: (combo) => {
      const skinId = deps.getSkinId();
      emitEncourageBubble(engine.onPetHead({ combo, skinId }, buildEncourageContext({ skinId, wokenByEvent: true })));
    },
    /** @param {{toolName: string, recentOutput: number, hasExternalMessage: boolean}} info */
    onAiCelebrate: (info) => {
      const skinId = deps.getSkinId();
      const counted = tracker?.getSnapshot().aiRounds ?? {};
      const rounds = Object.hasOwn(counted, info.toolName) ? counted[info.toolName] : 0;
      emitEncourageBubble(engine.onAiDone({
        toolName: info.toolName, todayRounds: Math.max(1, rounds), outputTokens: info.recentOutput || 0, skinId,
        hasExternalMessage: info.hasExternalMessage,
      }, buildEncourageContext({ skinId, wokenByEvent: true })));
    },
    startPageTimers: () => {
      startTimersBefore();
      if (!isObs) win.setInterval(tick, ENCOURAGE_TICK_MS);
    },
    encourageState: () => engine.getPrefs(),
    setEncourageMode,
    toggleBreakReminder: () => { setBreakReminder(!engine.getPrefs().breakReminder); },
    setBreakReminder,
    acknowledgeBreak: () => engine.acknowledgeBreak(engine.now()),
  });

  return { engine, buildEncourageContext, emitEncourageBubble, trackFocusActivity, setEncourageMode, setBreakReminder, tick };
}
