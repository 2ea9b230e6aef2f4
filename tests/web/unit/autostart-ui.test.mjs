// The start-at-login controller's rules that a page cannot easily reach: a page function that
// throws instead of rejecting, and the order in which the texts for a refusal are chosen.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  createAutostartController, formatAutostartBlockReason, formatAutostartError, normalizeAutostartState,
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
    [blocked({ blockReason: 'dmg_volume', blockMessage: '别的' }), 'zh', '请先将 Mizzlet 拖入「应用程序」文件夹后再开启开机自启动'],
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
  assert.equal(formatAutostartError({ code: 'x', state: OFF }), '切换开机自启动失败，请检查系统登录项设置后重试');
  assert.equal(formatAutostartError({ code: ' temp_directory ', message: 'm' }, 'en'),
    'Mizzlet is running from a temporary directory. Please install or move it to a permanent folder first');
});
