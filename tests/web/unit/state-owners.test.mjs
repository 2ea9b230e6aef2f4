// The pet page's state record in parts by owner, and the functions through which the other
// concerns change a part: each does exactly its change and touches no other part.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPageState } from '../../../web/pet-page/page-state.js';
import { bounce, clearOverlays, grooveToKey, nodToKey, takePuffTurn } from '../../../web/pet-page/frame-rules.js';
import { forgetKeys, noteButton, notePointer, releaseButtons } from '../../../web/pet-page/pet-reactions.js';
import { countClick } from '../../../web/pet-page/stage/stage-press.js';
import { leavePeek, notePeekToggle, startPeekListening } from '../../../web/pet-page/stage/peek-mode.js';
import { chooseCustomPet, chooseSkin } from '../../../web/pet-page/live-mount.js';
import {
  setAiMonitoring, setDisabledAiTools, setKeyboardShown, setSoundOn, showImportHint,
} from '../../../web/pet-page/menu/menu-commands.js';
import { restoreWorkshop } from '../../../web/pet-page/menu/imports.js';
import { setMonitor, setScaleTarget } from '../../../web/pet-page/stage/stage.js';
import { setAppVersion } from '../../../web/pet-page/update-state.js';
import {
  animateBarUntil, celebrateAi, dismissAiTool, setAgentEntry, setShield, takeAiStatuses,
} from '../../../web/pet-page/hud/ai-statuses.js';

const PARTS = ['anim', 'input', 'stage', 'peek', 'prefs', 'pet', 'workshop', 'ai', 'agents', 'menu', 'update', 'shell'];

/** A deep copy of the record's plain values (sets and maps as lists), to compare parts. */
const snapshot = (S) => JSON.parse(JSON.stringify(S, (_k, v) => (v instanceof Set || v instanceof Map ? [...v] : v)));

/** Runs `change` on a fresh record and returns the parts it changed. */
function changedParts(change) {
  const S = createPageState(0);
  const before = snapshot(S);
  change(S);
  const after = snapshot(S);
  return { S, parts: PARTS.filter((p) => JSON.stringify(before[p]) !== JSON.stringify(after[p])) };
}

test('the record has one part per owner and nothing outside them', () => {
  assert.deepEqual(Object.keys(createPageState(0)).sort(), [...PARTS].sort());
});

test('each owner function changes its own part only', () => {
  const blueprint = { id: 'bp-1', name: 'b' };
  const cases = [
    ['clearOverlays', (S) => { S.anim.hearts.push({ t: 0 }); clearOverlays(S.anim); }, []],
    ['bounce', (S) => bounce(S.anim), ['anim']],
    ['nodToKey', (S) => nodToKey(S.anim, 5, 0.5, () => 0.1), ['anim']],
    ['grooveToKey', (S) => grooveToKey(S.anim, 5, -0.5, () => 0.1), ['anim']],
    ['takePuffTurn', (S) => takePuffTurn(S.anim, 10, 420), ['anim']],
    ['forgetKeys', (S) => forgetKeys(S.input), []],
    ['releaseButtons', (S) => { S.input.mouseLeft = true; releaseButtons(S.input); }, []],
    ['noteButton', (S) => noteButton(S.input, 'right', true, 9), ['input']],
    ['notePointer', (S) => notePointer(S.input, 9, { x: 0.5, y: -0.5 }), ['input']],
    ['countClick', (S) => countClick(S.input, 'head', 9, 950), ['input']],
    ['leavePeek', (S) => { leavePeek(S.peek); }, []],
    ['startPeekListening', (S) => startPeekListening(S.peek), ['peek']],
    ['notePeekToggle', (S) => notePeekToggle(S.peek, 3), ['peek']],
    ['chooseCustomPet', (S) => chooseCustomPet(S.pet, /** @type {any} */ (blueprint)), ['pet']],
    ['chooseSkin', (S) => chooseSkin(S.pet, 0), ['pet']],
    ['setKeyboardShown', (S) => setKeyboardShown(S.prefs, false), ['prefs']],
    ['setAiMonitoring', (S) => setAiMonitoring(S.prefs, false), ['prefs']],
    ['setDisabledAiTools', (S) => setDisabledAiTools(S.prefs, new Set(['codex'])), ['prefs']],
    ['setSoundOn', (S) => setSoundOn(S.prefs, true), ['prefs']],
    ['showImportHint', (S) => showImportHint(S.menu, 'hint'), ['menu']],
    ['restoreWorkshop', (S) => restoreWorkshop(S.workshop, { customTheme: null, customPets: [/** @type {any} */ (blueprint)] }), ['workshop']],
    ['setMonitor', (S) => setMonitor(S.stage, { x: 0, y: 0, w: 10, h: 10 }), ['stage']],
    ['setScaleTarget', (S) => setScaleTarget(S.stage, 0.8), ['stage']],
    ['setAppVersion', (S) => setAppVersion(S.update, '9.9.9', 'x'), ['update']],
    ['celebrateAi', (S) => celebrateAi(S.ai, 5, 100), ['ai']],
    ['setAgentEntry', (S) => setAgentEntry(S.ai, 'codex', { id: 'codex', state: 'working' }), ['ai']],
    ['takeAiStatuses', (S) => takeAiStatuses(S.ai, new Map(), [{ id: 'codex', state: 'working' }],
      { enabled: true, disabledTools: new Set(), baseline: false, at: 5 }), ['ai']],
    ['dismissAiTool', (S) => { S.ai.statuses = [{ id: 'codex', state: 'working' }]; dismissAiTool(S.ai, new Map(), 'codex'); }, ['ai']],
    ['animateBarUntil', (S) => animateBarUntil(S.ai, 5), ['ai']],
    ['setShield', (S) => setShield(S.ai, true), ['ai']],
  ];
  for (const [name, change, parts] of cases) assert.deepEqual(changedParts(change).parts, parts, name);
});

test('what the owner functions set', () => {
  const S = createPageState(0);
  S.anim.hearts.push({ x: 0, y: 0, vx: 0, vy: 0, t: 0, size: 1, rot: 0 });
  S.anim.wasStriking = true;
  clearOverlays(S.anim);
  assert.deepEqual([S.anim.hearts, S.anim.stars, S.anim.puffs, S.anim.wasStriking], [[], [], [], false]);

  bounce(S.anim);
  bounce(S.anim);
  assert.equal(S.anim.hop, 1.15, 'a bounce tops out a little over a full hop');

  // A key without a side nods on the other side than the last one.
  nodToKey(S.anim, 100, 0, () => 0.9);
  assert.equal(S.anim.rhythmSide, -1);
  nodToKey(S.anim, 120, 0, () => 0.1);
  assert.deepEqual([S.anim.rhythmSide, S.anim.earKick], [1, 1]);
  assert.deepEqual(S.anim.recentKeys, [100, 120]);

  assert.equal(takePuffTurn(S.anim, 1000, 420), true);
  assert.equal(takePuffTurn(S.anim, 1420, 420), false, 'one burst per throttle');
  assert.equal(takePuffTurn(S.anim, 1421, 420), true);

  noteButton(S.input, 'left', true, 50);
  assert.deepEqual([S.input.mouseLeft, S.input.mouseRight, S.input.lastInput, S.input.lastMouseMove], [true, false, 50, 50]);
  noteButton(S.input, 'left', false, 60);
  assert.deepEqual([S.input.mouseLeft, S.input.lastInput], [false, 50], 'a release is no new input');
  notePointer(S.input, 70, { x: 0.25, y: 0 });
  assert.deepEqual([S.input.lastMouseMove, S.input.screenPtr, S.input.screenPtrAt], [70, { x: 0.25, y: 0 }, 70]);

  assert.equal(startPeekListening(S.peek), true);
  assert.equal(startPeekListening(S.peek), false, 'already listening');
  S.peek.side = 'left';
  S.peek.popped = true;
  S.peek.prePeekPos = { x: 1, y: 2 };
  leavePeek(S.peek);
  assert.deepEqual([S.peek.side, S.peek.popped, S.peek.prePeekPos], [null, false, null]);

  chooseCustomPet(S.pet, /** @type {any} */ ({ id: 'bp-2' }));
  assert.equal(S.pet.activeCustomPetId, 'bp-2');
  chooseCustomPet(S.pet, null);
  assert.deepEqual([S.pet.activeCustomPet, S.pet.activeCustomPetId], [null, null]);

  setAppVersion(S.update, '', 'fallback');
  assert.equal(S.update.appVersion, 'fallback');
  setAppVersion(S.update, '2.0.0', 'fallback');
  assert.equal(S.update.appVersion, '2.0.0');
});
