// The pet page's run modes, its storage rules and the choices start-up takes from storage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createNativeAccess, createPrefs, detectRunMode, forcedPerfTier } from '../../../web/shared/page-env.js';
import {
  chooseStartScale, chooseStartSkin, createPageState, readStoredPreferences, DEFAULT_SKIN_INDEX,
} from '../../../web/pet-page/page-state.js';
import { skinIndexOf } from '../../../web/shared/skins.js';
import { APP_VERSION } from '../../../web/shared/version.js';

/** A Storage over a Map that records writes; `broken` makes every call throw. */
function memoryStorage(entries = {}, { broken = false } = {}) {
  const map = new Map(Object.entries(entries));
  const writes = [];
  const guard = () => { if (broken) throw new Error('storage refused'); };
  return {
    map,
    writes,
    getItem: (k) => { guard(); return map.has(k) ? map.get(k) : null; },
    setItem: (k, v) => { guard(); writes.push(['set', k, v]); map.set(k, String(v)); },
    removeItem: (k) => { guard(); writes.push(['remove', k]); map.delete(k); },
    key: (i) => { guard(); return [...map.keys()][i] ?? null; },
    get length() { guard(); return map.size; },
  };
}

test('run modes: OBS by path or query, shell by the page interface', () => {
  const cases = [
    ['/obs', '', false, true],
    ['/obs/', '', true, true],
    ['/', '?obs=1', false, true],
    ['/index.html', '?obs=0', false, false],
    ['/obsolete', '', false, false],
    ['/index.html', '', true, false],
  ];
  for (const [pathname, search, shell, obs] of cases) {
    assert.deepEqual(detectRunMode({ pathname, search }, shell), { obs, shell }, pathname + search);
  }
  assert.equal(forcedPerfTier('?perf=low'), 'low');
  assert.equal(forcedPerfTier('?perf=high&obs=1'), 'high');
  assert.equal(forcedPerfTier('?perf=medium'), null);
});

test('without a page interface every command resolves to nothing and no event arrives', async () => {
  const { invoke, listen } = createNativeAccess(null);
  assert.equal(await invoke('resize_window', { scale: 1 }), undefined);
  const unlisten = await listen('pet-input', () => assert.fail('no event without the shell'));
  assert.equal(typeof unlisten, 'function');

  // With one, a call that throws at once still comes back as a rejection.
  const shell = { invoke: () => { throw new TypeError('no JSON form'); }, listen: async () => () => {} };
  await assert.rejects(createNativeAccess(shell).invoke('x'), TypeError);
});

test('storage: only our keys are written, older ones only removed, a read-only store writes nothing', () => {
  const storage = memoryStorage({ 'tovrin.scale': '0.8' });
  const prefs = createPrefs(storage, { writable: true });
  prefs.set('mizzlet.skin', 'cat');
  prefs.set('tovrin.skin', 'cat');
  prefs.set('other.key', 'x');
  prefs.remove('tovrin.scale');
  prefs.remove('other.key');
  assert.deepEqual(storage.writes, [['set', 'mizzlet.skin', 'cat'], ['remove', 'tovrin.scale']]);
  prefs.view.setItem('vandrel.skin', 'doll');
  assert.equal(storage.map.has('vandrel.skin'), false);

  const obsStorage = memoryStorage();
  const obs = createPrefs(obsStorage, { writable: false });
  obs.set('mizzlet.skin', 'cat');
  obs.remove('mizzlet.skin');
  obs.view.setItem('mizzlet.stats.2024-01-01', '{}');
  assert.deepEqual(obsStorage.writes, []);

  // A store that throws reads as empty and never reaches the caller.
  const broken = createPrefs(memoryStorage({}, { broken: true }), { writable: true });
  assert.equal(broken.get('mizzlet.skin'), null);
  assert.doesNotThrow(() => broken.set('mizzlet.skin', 'cat'));
  assert.equal(broken.hasEarlierInstall(), false);
  assert.equal(broken.view.length, 0);
  assert.equal(createPrefs(null, { writable: true }).firstOf(['mizzlet.skin']), null);
});

test('an earlier install is any key of ours or of an earlier version', () => {
  const cases = [
    [{}, false],
    [{ 'unrelated': '1' }, false],
    [{ 'mizzlet.sfx': '0' }, true],
    [{ 'tovrin.anything': '' }, true],
    [{ 'vandrel.scale': '1' }, true],
  ];
  for (const [entries, earlier] of cases) {
    assert.equal(createPrefs(memoryStorage(entries), { writable: true }).hasEarlierInstall(), earlier, JSON.stringify(entries));
  }
});

test('start-up skin: saved, legacy, first run, upgrade and OBS', () => {
  const idx = (id) => skinIndexOf(id);
  const cases = [
    // [what, saved, earlierInstall, obs, skin, stored]
    ['first run', null, false, false, 'capybara', 'capybara'],
    ['upgrade without a skin key', null, true, false, 'didi', 'didi'],
    ['OBS first run', null, false, true, 'capybara', null],
    ['OBS with an earlier install', null, true, true, 'capybara', null],
    ['saved built-in skin', { key: 'mizzlet.skin', value: 'doll' }, true, false, 'doll', null],
    ['legacy key, used not copied', { key: 'tovrin.skin', value: 'didi' }, true, false, 'didi', null],
    ['unknown saved skin', { key: 'mizzlet.skin', value: 'dragon' }, true, false, 'capybara', 'capybara'],
    ['unknown skin in OBS', { key: 'mizzlet.skin', value: 'dragon' }, true, true, 'capybara', null],
  ];
  for (const [what, saved, earlierInstall, obs, skin, store] of cases) {
    assert.deepEqual(chooseStartSkin({ saved, earlierInstall, obs }), { skinIndex: idx(skin), store }, what);
  }
  assert.equal(DEFAULT_SKIN_INDEX, idx('capybara'));
});

test('start-up scale: a stored number, clamped, else the automatic one', () => {
  const cases = [[null, 0.65], ['abc', 0.65], ['0', 0.65], ['5', 2], ['0.1', 0.35], ['0.8', 0.8]];
  for (const [stored, scale] of cases) assert.equal(chooseStartScale(stored, 0.65), scale, String(stored));
});

test('stored preferences: fallbacks, switches, theme and workshop pets', () => {
  const pets = Array.from({ length: 30 }, (_, i) => ({ id: `p${i}`, name: `pet ${i}` }));
  const read = (entries) => readStoredPreferences(createPrefs(memoryStorage(entries), { writable: true }));

  const fresh = read({});
  assert.equal(fresh.skin, null);
  assert.equal(fresh.scale, null);
  assert.equal(fresh.aiEnabled, true);
  assert.equal(fresh.sfxEnabled, false);
  assert.equal(fresh.theme, null);
  assert.deepEqual(fresh.customPets, []);

  assert.deepEqual(read({ 'tovrin.skin': 'didi', 'mizzlet.skin': '' }).skin, { key: 'tovrin.skin', value: 'didi' });
  assert.equal(read({ 'mizzlet.scale': '', 'vandrel.scale': '0.8' }).scale, '0.8');
  const monitor = [
    [{ 'mizzlet.aiMonitor': '' }, true], [{ 'mizzlet.aiMonitor': '1' }, true], [{ 'mizzlet.aiMonitor': '0' }, false],
    [{ 'tovrin.aiMonitor': '0' }, false], [{ 'mizzlet.aiMonitor': '', 'tovrin.aiMonitor': '0' }, true],
  ];
  for (const [entries, on] of monitor) assert.equal(read(entries).aiEnabled, on, JSON.stringify(entries));
  assert.equal(read({ 'mizzlet.sfx': '1' }).sfxEnabled, true);
  assert.equal(read({ 'mizzlet.theme': '{"accessory":"crown"}' }).theme?.accessory, 'crown');
  assert.equal(read({ 'mizzlet.theme': '{broken' }).theme, null);

  const many = read({ 'mizzlet.customPets': JSON.stringify(pets), 'mizzlet.activeCustomPetId': 'p3' });
  assert.equal(many.customPets.length, 24);
  assert.equal(many.activeCustomPet?.name, 'pet 3');
  assert.equal(read({ 'mizzlet.customPets': JSON.stringify(pets), 'mizzlet.activeCustomPetId': 'p29' }).activeCustomPet, null);
  for (const bad of ['{"not":"a list"}', '[broken', '42']) {
    assert.deepEqual(read({ 'mizzlet.customPets': bad }).customPets, [], bad);
  }
});

test('the state record starts as the page expects', () => {
  const S = createPageState(1234);
  assert.equal(S.input.lastInput, 1234);
  assert.equal(S.pet.skinIndex, DEFAULT_SKIN_INDEX);
  assert.equal(S.anim.blinkTimer, 2.5);
  assert.equal(S.stage.uiScale, 1);
  assert.equal(S.stage.uiScaleTarget, undefined);
  assert.equal(S.update.appVersion, APP_VERSION);
  assert.ok(S.input.pressed instanceof Set && S.ai.agentStatuses instanceof Map);
});
