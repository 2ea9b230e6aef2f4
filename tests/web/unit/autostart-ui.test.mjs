// The start-at-login controller's rules that a page cannot easily reach: a page function that
// throws instead of rejecting, the order in which the texts for a refusal are chosen, and the
// refusal table the page shares with the native side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import {
  AUTOSTART_COPY, createAutostartController, formatAutostartBlockReason, formatAutostartError, normalizeAutostartState,
} from '../../../web/centre/autostart-ui.js';

const OFF = { supported: true, enabled: false, canEnable: true };

test('a command function that throws leaves no read in flight and no switch busy', async () => {
  let throwing = true;
  const invoke = async (cmd) => (cmd === 'get_autostart_state' ? { ...OFF, enabled: true } : OFF);
  const controller = createAutostartController({
    invoke: (cmd, args) => {
      if (throwing) throw new Error('bridge gone');
      return invoke(cmd, args);
    },
    locale: 'zh',
  });
  const first = await controller.refresh();
  assert.equal(first.enabled, false);
  const failed = await controller.setEnabled(true);
  assert.equal(failed.ok, false);
  assert.equal(failed.state.busy, false);
  assert.equal(failed.state.enabled, false);
  assert.equal(failed.message, 'bridge gone');

  throwing = false;
  assert.equal((await controller.refresh()).enabled, true, 'the next read asks again');
  assert.equal((await controller.setEnabled(false)).ok, true);
});

test('texts for a refusal: our table first, then the native texts in the page language', () => {
  const blocked = (over) => normalizeAutostartState({ supported: true, canEnable: false, ...over });
  const cases = [
    [blocked({ blockReason: 'removable_media', blockMessage: '别的' }), 'zh', '当前正从可移动磁盘或挂载的镜像运行，请先将 Mizzlet 安装到固定目录后再开启开机自启动'],
    [blocked({ blockReason: 'autostart_unwritable' }), 'en', 'The autostart folder (~/.config/autostart) cannot be written. Please check its permissions and try again'],
    [blocked({ blockReason: 'elsewhere', blockMessage: '中文原因', blockMessageEn: 'English reason' }), 'en', 'English reason'],
    [blocked({ blockReason: 'elsewhere', blockMessage: '中文原因', blockMessageEn: 'English reason' }), 'zh', '中文原因'],
    [blocked({ blockReason: 'elsewhere', blockMessageEn: 'English reason' }), 'zh', 'English reason'],
    [blocked({ blockReason: 'elsewhere' }), 'en', 'Failed to update Launch at Login. Please check system login items and try again'],
    [normalizeAutostartState({ enabled: true }), 'zh', '仅桌面版支持开机自启动'],
    [normalizeAutostartState(OFF), 'zh', ''],
    [null, 'zh', ''],
  ];
  for (const [state, locale, text] of cases) assert.equal(formatAutostartBlockReason(state, locale), text, JSON.stringify(state));

  // An error record without texts falls back to its state's refusal.
  assert.equal(formatAutostartError({ code: 'x', state: { supported: true, canEnable: false, blockReason: 'invalid_path' } }, 'en'),
    'Unable to determine the current Mizzlet executable path. Please reinstall and try again');
  assert.equal(formatAutostartError({ code: 'x', state: { canEnable: false } }), '仅桌面版支持开机自启动');
  assert.equal(formatAutostartError({ code: 'x', state: OFF }), '切换开机自启动失败，请检查 ~/.config/autostart 目录后重试');
  assert.equal(formatAutostartError({ code: ' temp_directory ', message: 'm' }, 'en'),
    'Mizzlet is running from a temporary directory. Please install or move it to a permanent folder first');
});

test('the refusal codes and texts are the native side\'s, word for word', async () => {
  const source = await readFile(new URL('../../../src/autostart/block_reason.cpp', import.meta.url), 'utf8');
  /** @type {Record<string, [string, string]>} */
  const native = {};
  for (const m of source.matchAll(/const BlockReason k\w+\{([\s\S]*?)\};/g)) {
    const body = m[1].replace(/"\s*\n\s*"/g, '');
    const [code, zh, en] = [...body.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((t) => t[1]);
    native[code] = [zh, en];
  }
  const page = Object.fromEntries(Object.keys(AUTOSTART_COPY.zh.blockMessages).map((code) => [
    code, [AUTOSTART_COPY.zh.blockMessages[code], AUTOSTART_COPY.en.blockMessages[code]]]));
  assert.deepEqual(page, native);
  assert.deepEqual(Object.keys(native).sort(), ['autostart_unwritable', 'invalid_path', 'removable_media', 'temp_directory']);
});
