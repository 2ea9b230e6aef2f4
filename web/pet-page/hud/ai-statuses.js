// @ts-check
// The AI part of the pet page's record and its rules: the tools' statuses as the monitor and the
// agents report them, the celebration of a finished round, a dismissal by the user, the bar's
// animation window and the privacy shield. Each function changes the `ai` part only; ai-hud.js
// shows the result and node tests the rules.
import { CELEBRATE_MS, diffAiStatuses, mergeAiStatuses } from './ai-status-rules.js';

/** @typedef {import('../../shared/types.js').AiState} AiState */
/** @typedef {import('./ai-status-rules.js').AiToolStatus} AiToolStatus */
/** @typedef {import('./ai-status-rules.js').StatusKey} StatusKey */

/** A time that never came. */
export const NEVER = -1e9;

/** A celebration of `ms` from `at`. @param {AiState} ai @param {number} at @param {number} ms */
export function celebrateAi(ai, at, ms) {
  ai.celebrateAt = at;
  ai.celebrateUntil = at + ms;
}

/** An agent's own progress entry under `id`; null when the agent ended. @param {AiState} ai @param {string} id @param {Record<string, unknown> | null} entry */
export function setAgentEntry(ai, id, entry) {
  if (entry) ai.agentStatuses.set(id, entry);
  else ai.agentStatuses.delete(id);
}

/**
 * Takes a new list from the monitor: merged with the agents' entries and without the tools the
 * user switched off, compared with the states last seen (`keys`; a `baseline` list only teaches
 * them). A finished round starts a celebration at `at` while the monitor is on; with the monitor
 * off no celebration goes on. Answers what finished and whether a tool newly waits.
 * @param {AiState} ai @param {Map<string, StatusKey>} keys @param {unknown} rawList
 * @param {{enabled: boolean, disabledTools: Set<string>, baseline: boolean, at: number}} o
 * @returns {{doneTools: AiToolStatus[], newlyWaiting: boolean}}
 */
export function takeAiStatuses(ai, keys, rawList, { enabled, disabledTools, baseline, at }) {
  ai.rawStatuses = Array.isArray(rawList) ? [...rawList] : [];
  const list = mergeAiStatuses(ai.rawStatuses, ai.agentStatuses, disabledTools);
  const { doneTools, newlyWaiting } = diffAiStatuses(keys, list, { baseline });
  ai.statuses = list;
  if (!enabled) ai.celebrateUntil = NEVER;
  else if (doneTools.length > 0) celebrateAi(ai, at, CELEBRATE_MS);
  return { doneTools, newlyWaiting };
}

/** The monitor's last list with every tool idle, for when the monitor is switched off. @param {AiState} ai */
export const idleRawStatuses = (ai) => (Array.isArray(ai.rawStatuses) ? ai.rawStatuses : []).map((s) => ({
  .../** @type {object} */ (s), state: 'idle', detail: '', throughput: null,
}));

/**
 * The user marked `id` as handled: its agent entry goes, it shows idle in both lists and counts
 * as idle for the next comparison.
 * @param {AiState} ai @param {Map<string, StatusKey>} keys @param {string} id
 */
export function dismissAiTool(ai, keys, id) {
  ai.agentStatuses.delete(id);
  /** @param {any} s */
  const idle = (s) => (s && s.id === id ? { ...s, state: 'idle', detail: '' } : s);
  ai.rawStatuses = ai.rawStatuses.map(idle);
  ai.statuses = ai.statuses.map(idle);
  keys.set(id, 'idle');
}

/** The bar animates until `until`. @param {AiState} ai @param {number} until */
export function animateBarUntil(ai, until) {
  ai.barAnimUntil = until;
}

/**
 * The privacy shield over password fields. @param {AiState} ai @param {boolean} active
 * @returns {boolean} whether it just went up
 */
export function setShield(ai, active) {
  const next = active === true;
  if (next === ai.passwordShield) return false;
  ai.passwordShield = next;
  return next;
}
