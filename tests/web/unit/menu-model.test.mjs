// The pet menu's model alone: what the control centre shows and what the tray and the bridge
// are told, worked out from a page record built in the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPageState, skinIdAt } from '../../../web/pet-page/page-state.js';
import { activeAiStatuses, buildMenuSnapshot, traySyncStates } from '../../../web/pet-page/menu/menu-model.js';
import { APP_VERSION } from '../../../web/shared/version.js';

/** The menu's parts of a fresh record, the other parts as its read-only view. */
function partsOf(S) {
  return { prefs: S.prefs, menu: S.menu, view: { ai: S.ai, stage: S.stage, update: S.update, pet: S.pet, peek: S.peek,
    workshop: S.workshop, shell: S.shell } };
}
const calm = { mode: 'gentle', breakReminder: true };
const detail = (s) => `detail of ${s.id}`;

test('the shown AI statuses count working and waiting tools, none with the monitor off', () => {
  const S = createPageState(0);
  S.ai.statuses = [{ id: 'a', state: 'working' }, { id: 'b', state: 'idle' }, { id: 'c', state: 'attention' }, null];
  assert.deepEqual(activeAiStatuses(S.prefs, S.ai).map((s) => s.id), ['a', 'c']);
  S.prefs.aiEnabled = false;
  assert.deepEqual(activeAiStatuses(S.prefs, S.ai), []);
});

test('the snapshot mirrors the switches, the panels and the other parts', () => {
  const S = createPageState(0);
  Object.assign(S.prefs, { showKeyboard: false, privacy: true, sfxEnabled: true, locked: true, aiEnabled: true });
  Object.assign(S.menu, { moreOpen: true, importOpen: true, importHint: '不对', importHintErr: true });
  S.peek.side = 'left';
  S.ai.statuses = [{ id: 'codex', name: 'Codex', state: 'working' }, { id: 'claude', state: 'working' }];
  S.workshop.customTheme = /** @type {any} */ ({ name: '夜' });
  S.workshop.customPets = /** @type {any} */ ([{ id: 'p1', name: '团子', colors: { primary: '#f00' } }, { id: 'p2', name: 'x' }]);
  S.shell.permission = true;
  const snap = buildMenuSnapshot(partsOf(S), calm, detail);
  assert.deepEqual(snap.toggles, { keyboard: false, privacy: true, sfx: true, peek: true, ai: true, lock: true, breakReminder: true });
  assert.deepEqual(snap.encourage, calm);
  assert.equal(snap.appVersion, APP_VERSION);
  assert.equal(snap.skin, skinIdAt(S.pet.skinIndex));
  assert.deepEqual([snap.menuMoreOpen, snap.menuSkinsOpen, snap.menuImportOpen, snap.menuAiToolsOpen], [true, false, true, false]);
  assert.deepEqual([snap.menuImportHint, snap.menuImportHintErr], ['不对', true]);
  assert.equal(snap.customThemeName, '夜');
  assert.deepEqual(snap.customPets, [{ id: 'p1', name: '团子', color: '#f00' }, { id: 'p2', name: 'x', color: '#38bdf8' }]);
  assert.deepEqual([snap.aiCount, snap.aiWorkingOnly], [2, true]);
  assert.deepEqual(snap.aiItems[0], { id: 'codex', name: 'Codex', state: 'working', detail: 'detail of codex' });
  assert.equal(snap.aiItems[1].name, 'claude', 'a tool without a name shows its id');
  assert.equal(snap.permission, true);
  S.ai.statuses.push({ id: 'x', state: 'attention' });
  assert.equal(buildMenuSnapshot(partsOf(S), calm, detail).aiWorkingOnly, false, 'a waiting tool is not "working only"');
});

test('the size buttons stop at the ends of the scale', () => {
  /** @type {[number | undefined, boolean, boolean][]} */
  const cases = [[undefined, true, true], [1, true, true], [0.36, true, true], [0.355, false, true], [1.99, true, true], [1.995, true, false]];
  for (const [target, down, up] of cases) {
    const S = createPageState(0);
    S.stage.uiScaleTarget = target;
    const snap = buildMenuSnapshot(partsOf(S), calm, detail);
    assert.deepEqual([snap.scale, snap.canSizeDown, snap.canSizeUp], [target ?? 1, down, up], `scale ${target}`);
  }
});

test('the tray and the bridge are told the switches, the skin and an available update', () => {
  const S = createPageState(0);
  S.stage.uiScaleTarget = 0.8;
  S.peek.side = 'right';
  S.update.info = { available: true, version: '9.9.9' };
  let { bridge, tray } = traySyncStates(partsOf(S), '开机启动', '更新到 9.9.9');
  assert.equal(bridge.skin, skinIdAt(S.pet.skinIndex));
  assert.deepEqual([tray.scale, tray.peeking, tray.autostartLabel, tray.updateVersion, tray.updateLabel],
    [0.8, true, '开机启动', '9.9.9', '更新到 9.9.9']);
  S.pet.activeCustomPet = /** @type {any} */ ({ id: 'p1' });
  S.update.info = { available: false, version: '9.9.9' };
  ({ bridge, tray } = traySyncStates(partsOf(S), '开机启动', null));
  assert.deepEqual([bridge.skin, bridge.customPet, tray.skin, tray.updateVersion], ['custom', { id: 'p1' }, skinIdAt(S.pet.skinIndex), null]);
  // The agents' last skin switch the page applied goes to the bridge only.
  assert.equal(bridge.skinSwitch, 0);
  S.pet.skinSwitch = 7;
  ({ bridge, tray } = traySyncStates(partsOf(S), '开机启动', null));
  assert.equal(bridge.skinSwitch, 7);
  assert.ok(!('skinSwitch' in tray));
});
