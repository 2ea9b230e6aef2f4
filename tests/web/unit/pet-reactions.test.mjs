// The rules behind the pet's reactions that need no page: key labels and sides, the badge's
// place, the sound engine against a recording audio context, the AI status rules, peek docking,
// the agents' reaction table and the OBS stream's key and pointer mapping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  codeToLabel, keyBiasOf, keyBadgeText, keyBadgeFontPx, placeKeyBadge,
} from '../../../web/pet-page/key-labels.js';
import { buildKeyLayout, keyFor, legendOf } from '../../../web/engines/kit/family.js';
import { createSfxEngine } from '../../../web/pet-page/sfx.js';
import {
  isAiWaitingDetail, statusKey, mergeAiStatuses, diffAiStatuses, formatAiDetail, attentionBadge, describeToolRate,
  bubbleContent, computeAiPerf,
} from '../../../web/pet-page/hud/ai-status-rules.js';
import { dockPosition, undockPosition } from '../../../web/pet-page/stage/peek-mode.js';
import { MCP_REACTIONS, progressTone } from '../../../web/pet-page/mcp-reactions.js';
import { obsKeyFromHash, pointerTargets } from '../../../web/pet-page/obs-stream.js';
import { hitShapeFor, DEFAULT_LIVE_HIT } from '../../../web/pet-page/pet-reactions.js';
import { countClick, HEAD_COMBO_MS, pokeEffects, POKE_COMBO_MS } from '../../../web/pet-page/stage/stage-press.js';
import { createPageState } from '../../../web/pet-page/page-state.js';

test('browser key codes become the native labels', () => {
  const cases = [
    ['KeyA', 'a'], ['KeyZ', 'z'], ['Digit0', '0'], ['F5', 'f5'], ['F12', 'f12'], ['Escape', 'esc'], ['Backspace', 'del'],
    ['Enter', 'ret'], ['Space', 'space'], ['ShiftRight', 'shift'], ['MetaLeft', 'super'], ['ArrowUp', '↑'],
    ['Backquote', '`'], ['Backslash', '\\'], ['Quote', "'"], ['NumpadAdd', ''], ['F123', ''], ['Keya', ''], [undefined, ''],
    ['toString', ''],
  ];
  for (const [code, label] of cases) assert.equal(codeToLabel(code), label, String(code));
});

test('key sides, badge texts and sizes', () => {
  for (const l of ['`', '6', 'esc', 'g', 'b', 'shift', 'ctrl', 'alt', 'super']) assert.equal(keyBiasOf(l), -0.55, l);
  for (const l of ['7', '=', 'del', 'y', '\\', "'", 'ret', 'n', '/']) assert.equal(keyBiasOf(l), 0.55, l);
  for (const l of ['space', '←', 'f5', '']) assert.equal(keyBiasOf(l), 0, l);
  const texts = [['ret', '⏎'], ['shift', '⇧'], ['super', 'super'], ['del', '⌫'], ['q', 'Q'], ['[', '['], ['f11', 'f11'], ['←', '←']];
  for (const [label, text] of texts) assert.equal(keyBadgeText(label), text, label);
  assert.deepEqual(['Q', 'f5', 'f11', 'ctrl', 'space'].map(keyBadgeFontPx), [10, 9, 9, 8, 8]);
});

test('the Super keys reach a keycap on either side and read "super" there', () => {
  const keys = buildKeyLayout({ unit: 0.188, z0: 0.26, deskDx: 0.28 });
  for (const code of ['MetaLeft', 'MetaRight']) {
    const label = codeToLabel(code);
    const left = keyFor(keys, label, 'L'), right = keyFor(keys, label, 'R');
    assert.ok(left && right && left !== right, code);
    assert.equal(legendOf(label, true), 'super');
  }
  assert.ok(keys.every((k) => !legendOf(k.label, false).includes('⌘')));
});

test('the badge stays inside the viewport and rises at most 34 px', () => {
  assert.deepEqual(placeKeyBadge({ x: 100, y: 200, w: 20, h: 20, viewportW: 364, viewportH: 454 }), { left: 90, top: 190, lift: 34 });
  // Near the right and top edges: pushed in by 2 px, the lift shrinks to the room above.
  assert.deepEqual(placeKeyBadge({ x: 362, y: 10, w: 0, h: 0, viewportW: 364, viewportH: 454 }), { left: 342, top: 2, lift: 0 });
  assert.deepEqual(placeKeyBadge({ x: -40, y: 20, w: 30, h: 16, viewportW: 364, viewportH: 454 }), { left: 2, top: 12, lift: 10 });
});

/** An audio context that records the nodes and calls made on it. */
function recordingAudio() {
  const made = { contexts: 0, oscillators: [], sources: 0, filters: [], resumes: 0 };
  const param = () => ({ value: 0, calls: [], setValueAtTime(v, t) { this.calls.push(['set', v, t]); },
    linearRampToValueAtTime(v, t) { this.calls.push(['lin', v, t]); }, exponentialRampToValueAtTime(v, t) { this.calls.push(['exp', v, t]); } });
  const node = () => ({ connect() {} });
  class FakeAudio {
    constructor() { made.contexts++; this.currentTime = 10; this.sampleRate = 48000; this.state = 'suspended'; this.destination = {}; }
    resume() { made.resumes++; return Promise.resolve(); }
    createGain() { return { ...node(), gain: param() }; }
    createBuffer(ch, len) { const data = new Float32Array(len); return { length: len, getChannelData: () => data }; }
    createOscillator() {
      const o = { ...node(), type: '', frequency: param(), start(t) { o.startAt = t; }, stop(t) { o.stopAt = t; } };
      made.oscillators.push(o);
      return o;
    }
    createBufferSource() { made.sources++; return { ...node(), start() {} }; }
    createBiquadFilter() { const f = { ...node(), type: '', frequency: param(), Q: param() }; made.filters.push(f); return f; }
  }
  return { FakeAudio, made };
}

test('sounds: off until enabled, key sounds at most one per 42 ms, pitch by key', () => {
  const { FakeAudio, made } = recordingAudio();
  let t = 0;
  const sfx = createSfxEngine({ AudioContextType: FakeAudio, now: () => t, random: () => 0.5 });
  sfx.playKey('a');
  sfx.playAiDone();
  assert.equal(made.contexts, 0, 'nothing while off');
  sfx.setEnabled(true);
  assert.equal(made.contexts, 1);
  sfx.playKey('a');
  t = 41;
  sfx.playKey('b');
  assert.equal(made.oscillators.length, 1, 'the second key came 41 ms later');
  t = 42;
  sfx.playKey('b');
  t = 100;
  sfx.playKey('space');
  const [a, b, space] = made.oscillators;
  // 'a' is 97: 178 + (97 % 11) * 6 = 232; 'b' one step up; space is deep and longer.
  assert.deepEqual(a.frequency.calls[0], ['set', 232 * 1.18, 10]);
  assert.ok(Math.abs(b.frequency.calls[0][1] - 238 * 1.18) < 1e-9);
  assert.equal(space.frequency.calls[0][1], 132 * 1.18);
  assert.ok(Math.abs(space.stopAt - (10 + 0.055 + 0.015)) < 1e-9);
  assert.deepEqual(made.filters.map((f) => f.frequency.value), [1850 + (97 % 5) * 140, 1850 + (98 % 5) * 140, 950]);
  assert.ok(made.resumes >= 1, 'a suspended context is asked to resume');
  sfx.playAiDone();
  assert.equal(made.oscillators.length, 7, 'four chimes');
  sfx.setEnabled(false);
  sfx.playPet();
  assert.equal(made.oscillators.length, 7);
});

test('sounds: without audio support, or when the context cannot be made, silence and no throw', () => {
  const none = createSfxEngine({ AudioContextType: null });
  none.setEnabled(true);
  none.playKey('a');
  none.playPet();
  let tries = 0;
  class Broken { constructor() { tries++; throw new Error('no device'); } }
  const broken = createSfxEngine({ AudioContextType: /** @type {any} */ (Broken), now: () => tries * 100 });
  broken.setEnabled(true);
  broken.playKey('a');
  broken.playAiWait();
  assert.equal(tries, 4, 'tried again for the key and for each of the two tones');
});

test('waiting details and status keys', () => {
  for (const d of ['需要你确认：待确认', '等待批准', 'Needs PERMISSION', 'approve edit', 'Waiting for input']) {
    assert.equal(isAiWaitingDetail(d), true, d);
  }
  for (const d of ['已完成', 'done', '', null, 42]) assert.equal(isAiWaitingDetail(d), false, String(d));
  assert.equal(statusKey({ id: 'a', state: 'attention', detail: '等你确认' }), 'waiting');
  assert.equal(statusKey({ id: 'a', state: 'attention', detail: '搞定了' }), 'done');
  assert.equal(statusKey({ id: 'a', state: 'working' }), 'working');
  assert.equal(statusKey({ id: 'a', state: 'bogus' }), 'idle');
});

test('agent entries merge in place or at the end; switched-off tools read idle', () => {
  const raw = [{ id: 'codex', state: 'working', detail: 'x' }, { id: 'claude', state: 'attention', detail: 'y', throughput: { output_tps: 3 } }, 'junk'];
  const agents = new Map([['agent-1', { id: 'agent-1', state: 'working' }], ['codex', { id: 'codex', state: 'attention', detail: 'z' }]]);
  const list = mergeAiStatuses(raw, agents, new Set(['claude']));
  assert.deepEqual(list.map((s) => [s.id, s.state, s.detail]), [['codex', 'attention', 'z'], ['claude', 'idle', ''], ['agent-1', 'working', undefined]]);
  assert.equal(list[1].throughput, null);
  assert.deepEqual(mergeAiStatuses('nope', new Map(), new Set()), []);
});

test('what counts as a new finish', () => {
  const keys = new Map();
  const done = (id) => ({ id, state: 'attention', detail: '完成' });
  const wait = (id) => ({ id, state: 'attention', detail: '待确认' });
  const work = (id) => ({ id, state: 'working' });
  // The start-up list only teaches: a finish that happened before this run is not news.
  assert.deepEqual(diffAiStatuses(keys, [done('a'), work('b')], { baseline: true }), { doneTools: [], newlyWaiting: false });
  // The same finish again, and a tool that left the list and came back finished: nothing.
  assert.equal(diffAiStatuses(keys, [done('a')], { baseline: false }).doneTools.length, 0);
  assert.equal(diffAiStatuses(keys, [done('a'), done('b')], { baseline: false }).doneTools.map((s) => s.id).join(), 'b');
  // Two tools done in one update are two rounds.
  diffAiStatuses(keys, [work('a'), work('b')], { baseline: false });
  const both = diffAiStatuses(keys, [done('a'), done('b'), wait('c')], { baseline: false });
  assert.deepEqual(both.doneTools.map((s) => s.id), ['a', 'b']);
  assert.equal(both.newlyWaiting, true);
  assert.equal(diffAiStatuses(keys, [wait('c')], { baseline: false }).newlyWaiting, false);
});

test('pill texts: privacy masks the detail but a waiting tool still reads waiting', () => {
  const waiting = { id: 'a', state: 'attention', detail: 'Permission needed' };
  const finished = { id: 'b', state: 'attention', detail: '完成了' };
  assert.equal(formatAiDetail(waiting, false), 'Permission needed');
  assert.equal(formatAiDetail(waiting, true), '待处理');
  assert.equal(formatAiDetail({ id: 'c', state: 'working', detail: 'secret' }, true), '运行中…');
  assert.equal(formatAiDetail({ id: 'c', state: 'working', detail: '' }, false), '运行中…');
  assert.deepEqual(attentionBadge(waiting), { text: '待拍板', done: false });
  assert.deepEqual(attentionBadge(finished), { text: '已完成', done: true });
});

test('rate chips by output rate', () => {
  const cases = [
    [{ output_tps: 59.9 }, 'working', ['59.9', 'tok/s', 'tier-fast', '输出 59.9 tok/s（约 48 字/秒）']],
    [{ output_tps: 0.3 }, 'working', ['0.3', 'tok/s', 'tier-cool', '输出 0.3 tok/s（约 1 字/秒）']],
    [{ output_tps: 60 }, 'attention', ['60.0', 'tok/s', 'tier-blaze', '输出 60.0 tok/s（约 48 字/秒）']],
    [{ output_tps: 1500 }, 'working', ['1.5K', 'tok/s', 'tier-blaze', '输出 1.5K tok/s（约 1200 字/秒）']],
    [{ output_tps: 0, supported: true }, 'working', ['测速中', '', 'tier-warm', '等待首轮输出日志…']],
  ];
  for (const [throughput, state, [num, unit, tier, title]] of cases) {
    assert.deepEqual(describeToolRate({ id: 'x', state, throughput }), { num, unit, tier, warming: num === '测速中', title });
  }
  assert.equal(describeToolRate({ id: 'x', state: 'attention', throughput: { output_tps: 0, supported: true } }), null);
  assert.equal(describeToolRate({ id: 'x', state: 'working', throughput: null }), null);
});

test('bubble texts: the sender is cut from the front unless nothing would remain; privacy hides both', () => {
  const cases = [
    [['Claude Code 刚帮你搞定了…', 'Claude Code'], { text: '刚帮你搞定了…', sender: 'Claude Code' }],
    [['Codex：· 好了', ' Codex '], { text: '好了', sender: 'Codex' }],
    [['Codex', 'Codex'], { text: 'Codex', sender: 'Codex' }],
    [['<b>hi</b>', null], { text: '<b>hi</b>', sender: '' }],
  ];
  for (const [[text, sender], want] of cases) {
    const got = bubbleContent({ text, sender, privacy: false });
    assert.deepEqual({ text: got.text, sender: got.sender }, want, text);
    assert.equal(got.title, text);
  }
  assert.deepEqual(bubbleContent({ text: 'secret', sender: 'A', privacy: true }), { text: '收到一条新消息', sender: '', title: '收到一条新消息' });
});

test('the AI summary: the waiting mark only while the user leaves the computer alone', () => {
  const base = {
    enabled: true, now: 1000, celebrateAt: 0, celebrateUntil: -1e9, strike: 0, typing: false, mousing: false, busy: false, held: false,
    statuses: [{ id: 'a', state: 'attention', detail: '待确认' }, { id: 'b', state: 'attention', detail: 'ok' }, { id: 'c', state: 'working' }],
  };
  const perf = computeAiPerf(base);
  assert.deepEqual([perf.workingCount, perf.attentionCount, perf.waitingCount, perf.waiting, perf.celebrating], [1, 2, 1, true, false]);
  for (const k of ['typing', 'mousing', 'busy']) assert.equal(computeAiPerf({ ...base, [k]: true }).waiting, false, k);
  assert.equal(computeAiPerf({ ...base, strike: 0.3 }).waiting, false);
  const party = computeAiPerf({ ...base, celebrateUntil: 2000 });
  assert.deepEqual([party.celebrating, party.waiting], [true, false]);
  assert.equal(computeAiPerf({ ...base, celebrateUntil: 2000, held: true }).celebrating, false);
  assert.equal(computeAiPerf({ ...base, enabled: false }).attentionCount, 0);
});

test('docking at an edge and coming back', () => {
  const area = { x: 100, y: 0, w: 1600, h: 1000 };
  const size = { width: 364, height: 454 };
  assert.deepEqual(dockPosition(area, 'left', size, { x: 700, y: 900 }), { x: 100, y: 538 });
  assert.deepEqual(dockPosition(area, 'right', size, { x: 700, y: -50 }), { x: 1336, y: 8 });
  assert.deepEqual(dockPosition(area, 'right', size, null), { x: 1336, y: 518 });
  assert.deepEqual(dockPosition({ x: 0, y: 0, w: 800, h: 400 }, 'left', size, { x: 0, y: 200 }), { x: 0, y: 8 }, 'no room: 8 px from the top');
  assert.deepEqual(undockPosition(area, size, { x: 100, y: 300 }), { x: 128, y: 300 });
  assert.deepEqual(undockPosition(area, size, { x: 1400, y: 300 }), { x: 1312, y: 300 });
  assert.deepEqual(undockPosition(area, size, null), { x: 1312, y: 538 });
});

test('poke effects by part, agents\' reactions, progress tones', () => {
  const cases = [['ear', 1, 3, 1], ['tail', 1, 5, 0], ['paw', 2, 3, 3], ['desk', 1, 2, 0], ['mouse', 1, 2, 0], ['body', 1, 3, 0], ['body', 2, 6, 4]];
  for (const [part, combo, stars, hearts] of cases) assert.deepEqual(pokeEffects(part, combo), { stars, hearts }, `${part} ${combo}`);
  assert.deepEqual(Object.keys(MCP_REACTIONS).sort(), ['celebrate', 'ear_twitch', 'grumpy', 'happy', 'jump', 'pet', 'spin', 'tail_flick', 'wave']);
  assert.equal(progressTone({ state: 'working', detail: '待确认' }), 'info');
  assert.equal(progressTone({ state: 'attention', detail: 'needs approval' }), 'warn', 'waiting by the bar\'s rule, not only "待确认"');
  assert.equal(progressTone({ state: 'attention', detail: '完成' }), 'success');
  assert.equal(progressTone(null), 'success');
});

test('a live pet without a region of its own sends the default outline beside the HUD boxes', () => {
  const hud = [{ left: 20, top: 10, right: 120, bottom: 40 }];
  const noRegion = hitShapeFor({ live: /** @type {any} */ ({ id: 'cat' }), hiddenAtEdge: null, hudBoxes: hud, offX: 0, offY: 116, uiScale: 0.5 });
  assert.deepEqual(noRegion.ellipses, DEFAULT_LIVE_HIT.ellipses);
  assert.deepEqual(noRegion.rects, [...DEFAULT_LIVE_HIT.rects, [36, -216, 244, -148]]);
  assert.equal(noRegion.live, true);
  const own = hitShapeFor({ live: /** @type {any} */ ({ id: 'doll', hit: { ellipses: [[1, 2, 3, 4]], rects: [] } }), hiddenAtEdge: null, hudBoxes: [], offX: 0, offY: 0, uiScale: 1 });
  assert.deepEqual(own, { live: true, ellipses: [[1, 2, 3, 4]], rects: [] });
  const hidden = hitShapeFor({ live: /** @type {any} */ ({ id: 'cat' }), hiddenAtEdge: 'left', hudBoxes: [], offX: 0, offY: 0, uiScale: 1 });
  assert.deepEqual(hidden, { live: true, ellipses: [], rects: [[0, 64, 200, 450]] });
  assert.deepEqual(hitShapeFor({ live: null, hiddenAtEdge: null, hudBoxes: [], offX: 0, offY: 0, uiScale: 1 }), { live: false, ellipses: [], rects: [] });
});

test('OBS key from the fragment, pointer to gaze', () => {
  assert.equal(obsKeyFromHash('#key=a%2Bb&x=1'), 'a+b');
  assert.equal(obsKeyFromHash(''), '');
  assert.equal(obsKeyFromHash('#other=1'), '');
  const t = pointerTargets({ x: 1920, y: 0 }, { x: 0, y: 0, w: 1920, h: 1080 });
  assert.deepEqual(t, { mouseOffset: { x: 15, y: -9 }, screenPtr: { x: 1, y: -1 } });
  assert.deepEqual(pointerTargets({ x: -500, y: 540 }, { x: 0, y: 0, w: 1920, h: 1080 }).screenPtr, { x: -1, y: 0 });
});

test('clicks on one part in quick succession count up; another part or a pause starts again', () => {
  const input = createPageState(0).input;
  /** @type {[string, number, number, number][]} part, time, window, the count it answers */
  const clicks = [
    ['head', 1000, HEAD_COMBO_MS, 1],
    ['head', 1500, HEAD_COMBO_MS, 2],
    ['head', 2400, HEAD_COMBO_MS, 3],
    ['head', 2400 + HEAD_COMBO_MS, HEAD_COMBO_MS, 1],
    ['ear', 3400, POKE_COMBO_MS, 1],
    ['ear', 3400 + POKE_COMBO_MS - 1, POKE_COMBO_MS, 2],
    ['tail', 4600, POKE_COMBO_MS, 1],
    ['head', 4700, HEAD_COMBO_MS, 1],
  ];
  for (const [part, at, windowMs, want] of clicks) {
    assert.equal(countClick(input, part, at, windowMs), want, `${part} at ${at}`);
    assert.deepEqual([input.lastClickPart, input.lastClickAt, input.clickCombo], [part, at, want]);
  }
});
