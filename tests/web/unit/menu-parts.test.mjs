// The pure parts of the menus: the skin picker's layout, the AI tool catalogue and its stored
// switches, and the start-at-login controller with its texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { computeSkinPickerLayout } from '../../../web/centre/skin-picker.js';
import {
  AI_DISABLED_TOOLS_KEY, AI_TOOLS_CATALOG, buildAiToolsMenuEntries, filterEnabledAiStatuses, getAiToolMeta,
  loadDisabledAiTools, saveDisabledAiTools, toggleDisabledAiTool,
} from '../../../web/shared/ai-tools.js';
import {
  createAutostartController, formatAutostartError, normalizeAutostartState, resolveAutostartLocale,
} from '../../../web/centre/autostart-ui.js';

const SKIN_IDS = ['cat', 'didi', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara'];
const pets = (n) => Array.from({ length: n }, (_, i) => ({ id: `p${i}`, name: `P${i}` }));

test('skin picker layout', () => {
  const cases = [
    {
      what: 'collapsed, the last skin active: four first skins, the active one, more',
      input: { activeSkin: 'capybara' },
      skins: ['cat', 'didi', 'doll', 'usagi', 'capybara'], pets: [], hidden: 2, more: true, bar: false, span: 'normal',
    },
    {
      what: 'collapsed, the first skin active: the first five',
      input: { activeSkin: 'cat' },
      skins: ['cat', 'didi', 'doll', 'usagi', 'hellokitty'], pets: [], hidden: 2, more: true, bar: false, span: 'normal',
    },
    {
      what: 'collapsed with a workshop pet in use: five skins and that pet',
      input: { activeSkin: 'capybara', customPets: pets(2), activeCustomPetId: 'p1' },
      skins: ['cat', 'didi', 'doll', 'usagi', 'hellokitty'], pets: ['p1'], hidden: 3, more: true, bar: false, span: 'normal',
    },
    {
      what: 'expanded: all seven, the last alone in its row',
      input: { activeSkin: 'cat', expanded: true },
      skins: SKIN_IDS, pets: [], hidden: 0, more: false, bar: true, span: 'full',
    },
    {
      what: 'six choices: nothing to toggle, whatever the flag says',
      input: { activeSkin: 'cat', expanded: true, skinIds: SKIN_IDS.slice(0, 6) },
      skins: SKIN_IDS.slice(0, 6), pets: [], hidden: 0, more: false, bar: false, span: 'normal',
    },
    {
      what: 'five skins and a pet fit in six',
      input: { activeSkin: 'cat', skinIds: SKIN_IDS.slice(0, 5), customPets: pets(1) },
      skins: SKIN_IDS.slice(0, 5), pets: ['p0'], hidden: 0, more: false, bar: false, span: 'half',
    },
  ];
  for (const c of cases) {
    const ids = c.input.skinIds ?? SKIN_IDS;
    const layout = computeSkinPickerLayout({ ...c.input, skinIds: ids });
    assert.deepEqual(layout.visibleSkinIndices.map((i) => ids[i]), c.skins, c.what);
    assert.deepEqual(layout.visibleCustomPets.map((p) => p.id), c.pets, c.what);
    assert.equal(layout.hiddenCount, c.hidden, c.what);
    assert.equal(layout.showInlineMore, c.more, c.what);
    assert.equal(layout.showCollapseBar, c.bar, c.what);
    assert.equal(layout.lastRowSpan, c.span, c.what);
  }
});

/** A Storage of our own, so nothing of the machine is read. */
function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
    map,
  };
}

test('the AI tool catalogue and the switched-off tools', () => {
  assert.deepEqual(AI_TOOLS_CATALOG.map((t) => t.id),
    ['orca', 'antigravity', 'claude', 'codex', 'workbuddy', 'trae', 'devin', 'deepseek_harness', 'doubao', 'doubao_work']);
  assert.deepEqual(getAiToolMeta('  cline '), { id: 'cline', name: 'cline', shortName: 'cline', color: '#d89655' });
  assert.equal(getAiToolMeta('').name, 'AI');

  // Unreadable stored lists load as the empty set; blank ids never count.
  for (const stored of ['not json', '{"a":1}', '42', 'null']) {
    assert.deepEqual(loadDisabledAiTools(memoryStorage({ [AI_DISABLED_TOOLS_KEY]: stored })), new Set(), stored);
  }
  assert.deepEqual(loadDisabledAiTools(memoryStorage({ [AI_DISABLED_TOOLS_KEY]: '[" codex ", "", 7, "trae"]' })), new Set(['codex', 'trae']));
  const store = memoryStorage();
  saveDisabledAiTools(new Set(['codex', ' ']), store);
  assert.equal(store.map.get(AI_DISABLED_TOOLS_KEY), '["codex"]');
  saveDisabledAiTools(new Set([]), store);
  assert.equal(store.map.has(AI_DISABLED_TOOLS_KEY), false);

  const start = new Set(['codex']);
  assert.deepEqual(toggleDisabledAiTool(start, ' codex '), { disabledSet: new Set(), enabled: true });
  assert.deepEqual(toggleDisabledAiTool(start, 'trae'), { disabledSet: new Set(['codex', 'trae']), enabled: false });
  assert.deepEqual(toggleDisabledAiTool(start, '  '), { disabledSet: new Set(['codex']), enabled: true });
  assert.deepEqual(start, new Set(['codex']), 'the input set is not changed');

  const statuses = [
    { id: 'codex', name: 'Codex CLI', state: 'working', detail: 'tests', installed: true, throughput: 3 },
    { id: 'claude', name: 'Claude Code', state: 'attention', detail: 'confirm', installed: true },
  ];
  assert.equal(filterEnabledAiStatuses(statuses, new Set()), statuses);
  assert.deepEqual(filterEnabledAiStatuses(statuses, new Set(['codex']))[0],
    { id: 'codex', name: 'Codex CLI', state: 'idle', detail: '', installed: true, throughput: null });
  const entries = buildAiToolsMenuEntries(statuses, new Set(['claude']));
  assert.equal(entries.length, 10);
  assert.deepEqual(entries.find((e) => e.id === 'codex'),
    { id: 'codex', name: 'Codex CLI', shortName: 'Codex', color: '#6b9d7b', installed: true, enabled: true, state: 'working' });
  assert.deepEqual(entries.find((e) => e.id === 'claude'),
    { id: 'claude', name: 'Claude Code', shortName: 'Claude', color: '#d47e63', installed: true, enabled: false, state: 'idle' });
  assert.deepEqual(entries.find((e) => e.id === 'orca'),
    { id: 'orca', name: 'Orca', shortName: 'Orca', color: '#569f87', installed: false, enabled: true, state: 'idle' });
});

test('start-at-login texts and states', () => {
  for (const [tag, locale] of [['en_GB', 'en'], ['EN-us', 'en'], ['en', 'en'], ['fr', 'zh'], ['', 'zh'], ['eng', 'zh']]) {
    assert.equal(resolveAutostartLocale(tag), locale, tag);
  }
  assert.equal(resolveAutostartLocale({ languages: ['en-AU'] }), 'en');
  assert.deepEqual(normalizeAutostartState({ enabled: true }), {
    supported: false, enabled: false, launchedByAutostart: false, canEnable: false, blockReason: null, blockMessage: null, blockMessageEn: null,
  });
  assert.equal(normalizeAutostartState({ supported: true, blockReason: '   ' }).canEnable, true);
  assert.equal(formatAutostartError({ code: 'temp_directory', message: 'other' }),
    '当前正从系统临时目录运行，请先将 Mizzlet 安装或移动到固定目录后再开启开机自启动');
  assert.equal(formatAutostartError({ code: 'verify_failed', message: '校验失败', messageEn: 'verify failed' }, 'en'), 'verify failed');
  assert.equal(formatAutostartError({ code: 'verify_failed', message: '校验失败', messageEn: 'verify failed' }), '校验失败');
  assert.equal(formatAutostartError('  '), '切换开机自启动失败，请检查 ~/.config/autostart 目录后重试');
});

test('start-at-login controller: one read for two refreshes, busy refuses, a failed switch-on stays off', async () => {
  const calls = [];
  let release;
  const invoke = (cmd, args) => {
    calls.push(cmd);
    if (cmd === 'get_autostart_state') {
      return calls.filter((c) => c === 'get_autostart_state').length > 1
        ? Promise.reject(new Error('read failed'))
        : new Promise((resolve) => { release = () => resolve({ supported: true, enabled: false, canEnable: true }); });
    }
    return Promise.reject(new Error(`cannot ${args.enabled}`));
  };
  const changes = [];
  const c = createAutostartController({ invoke, isDesktop: true, locale: 'zh', onChange: (s) => changes.push(s) });
  const a = c.refresh();
  const b = c.refresh();
  release();
  assert.equal(await a, await b);
  assert.equal(calls.length, 1);

  const first = c.setEnabled(true);
  const second = await c.setEnabled(true);
  assert.equal(second.busy, true);
  const result = await first;
  assert.equal(result.ok, false);
  assert.equal(result.state.enabled, false, 'no report of it on: shown off');
  assert.deepEqual(result.state.notice, { kind: 'error', text: 'cannot true' });
  assert.deepEqual(calls, ['get_autostart_state', 'set_autostart_enabled', 'get_autostart_state']);

  const outside = createAutostartController({ isDesktop: false, locale: 'en' });
  const refused = await outside.setEnabled(true);
  assert.equal(refused.message, 'Launch at Login is only available in the desktop app');
  assert.equal(refused.state.supported, false);
});
