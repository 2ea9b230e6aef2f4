// The AI part of the pet page's record on its own: a new list from the monitor merged with the
// agents' entries, what counts as a new finish or a new wait, the celebration it starts, the
// user's dismissal, and the shield. Every function changes the `ai` part only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPageState } from '../../../web/pet-page/page-state.js';
import { CELEBRATE_MS } from '../../../web/pet-page/hud/ai-status-rules.js';
import {
  celebrateAi, dismissAiTool, idleRawStatuses, NEVER, setAgentEntry, setShield, takeAiStatuses,
} from '../../../web/pet-page/hud/ai-statuses.js';

const working = (id) => ({ id, name: id, state: 'working', detail: 'x' });
const done = (id) => ({ id, name: id, state: 'attention', detail: '已完成' });
const waiting = (id) => ({ id, name: id, state: 'attention', detail: '等待确认' });
const on = (at, extra = {}) => ({ enabled: true, disabledTools: new Set(), baseline: false, at, ...extra });

/** A fresh `ai` part and the keys last seen, after a first (baseline) list of working tools. */
function seeded() {
  const ai = createPageState(0).ai;
  const keys = new Map();
  takeAiStatuses(ai, keys, [working('codex'), working('claude')], on(0, { baseline: true }));
  return { ai, keys };
}

test('a new list: what finished or newly waits, and the celebration it starts', () => {
  /** @type {[string, unknown[], Record<string, unknown>, {done: string[], waiting: boolean, celebrating: boolean}][]} */
  const cases = [
    ['still working', [working('codex'), working('claude')], {}, { done: [], waiting: false, celebrating: false }],
    ['one finished', [done('codex'), working('claude')], {}, { done: ['codex'], waiting: false, celebrating: true }],
    ['both finished in one update', [done('codex'), done('claude')], {}, { done: ['codex', 'claude'], waiting: false, celebrating: true }],
    ['one waits for the user', [waiting('codex')], {}, { done: [], waiting: true, celebrating: false }],
    ['a baseline list only learns', [done('codex')], { baseline: true }, { done: [], waiting: false, celebrating: false }],
    ['a switched-off tool reads idle', [done('codex')], { disabledTools: new Set(['codex']) }, { done: [], waiting: false, celebrating: false }],
    ['with the monitor off nothing celebrates', [done('codex')], { enabled: false }, { done: ['codex'], waiting: false, celebrating: false }],
    ['not a list', 'nonsense', {}, { done: [], waiting: false, celebrating: false }],
  ];
  for (const [name, list, over, want] of cases) {
    const { ai, keys } = seeded();
    const got = takeAiStatuses(ai, keys, list, on(5000, over));
    assert.deepEqual(got.doneTools.map((t) => t.id), want.done, name);
    assert.equal(got.newlyWaiting, want.waiting, name);
    assert.equal(ai.celebrateUntil === 5000 + CELEBRATE_MS, want.celebrating, name);
    if (over.enabled === false) assert.equal(ai.celebrateUntil, NEVER, name);
    assert.deepEqual(ai.rawStatuses, Array.isArray(list) ? list : [], name);
  }
});

test('a finish is news once: the same finish in the next list, or after leaving and coming back, is not', () => {
  const { ai, keys } = seeded();
  assert.equal(takeAiStatuses(ai, keys, [done('codex')], on(1000)).doneTools.length, 1);
  assert.equal(takeAiStatuses(ai, keys, [done('codex')], on(2000)).doneTools.length, 0);
  assert.equal(takeAiStatuses(ai, keys, [], on(3000)).doneTools.length, 0);
  assert.equal(takeAiStatuses(ai, keys, [done('codex')], on(4000)).doneTools.length, 0);
  assert.equal(ai.celebrateAt, 1000);
});

test('agents\' entries replace a tool of their id and end with the agent', () => {
  const { ai, keys } = seeded();
  setAgentEntry(ai, 'codex', done('codex'));
  setAgentEntry(ai, 'helper', working('helper'));
  takeAiStatuses(ai, keys, [working('codex')], on(1000));
  assert.deepEqual(ai.statuses.map((s) => `${s.id}:${s.state}`), ['codex:attention', 'helper:working']);
  setAgentEntry(ai, 'helper', null);
  takeAiStatuses(ai, keys, [working('codex')], on(2000));
  assert.deepEqual(ai.statuses.map((s) => s.id), ['codex']);
});

test('the user dismisses a tool: idle in both lists, its agent entry gone, idle for the next comparison', () => {
  const { ai, keys } = seeded();
  setAgentEntry(ai, 'codex', waiting('codex'));
  takeAiStatuses(ai, keys, [working('codex'), working('claude')], on(1000));
  dismissAiTool(ai, keys, 'codex');
  assert.equal(ai.agentStatuses.has('codex'), false);
  assert.deepEqual(ai.statuses.map((s) => s.state), ['idle', 'working']);
  assert.deepEqual(ai.rawStatuses.map((s) => s.state), ['idle', 'working']);
  assert.equal(keys.get('codex'), 'idle');
  // Waiting again after the dismissal is news again.
  assert.equal(takeAiStatuses(ai, keys, [waiting('codex')], on(2000)).newlyWaiting, true);
});

test('switching the monitor off shows every tool idle; the shield says when it went up', () => {
  const { ai } = seeded();
  assert.deepEqual(idleRawStatuses(ai).map((s) => [s.id, s.state, s.detail, s.throughput]),
    [['codex', 'idle', '', null], ['claude', 'idle', '', null]]);
  assert.equal(setShield(ai, true), true);
  assert.equal(setShield(ai, true), false);
  assert.equal(ai.passwordShield, true);
  assert.equal(setShield(ai, false), false);
  assert.equal(ai.passwordShield, false);
  celebrateAi(ai, 10, 100);
  assert.deepEqual([ai.celebrateAt, ai.celebrateUntil], [10, 110]);
});
