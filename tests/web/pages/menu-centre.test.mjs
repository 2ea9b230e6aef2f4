// The control centre and the permission guide on their own, each with a scripted native side:
// what a snapshot shows, what each control sends, pasting and dropping, the start-at-login
// switch, and the guide's check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, waitFor } from './harness.mjs';
import { openBusPage } from './menu-support.mjs';
import { encodePetShareCode, normalizePetBlueprint } from '../../../web/shared/pet-blueprint.js';
import { APP_VERSION } from '../../../web/shared/version.js';

const suite = pageSuite();

const HOSTILE = '<img src=x onerror="window.__owned=1">';

/** A snapshot as the pet page writes it, with `over` on top. */
function snapshot(over = {}) {
  return {
    appVersion: APP_VERSION, skin: 'capybara', scale: 1, canSizeDown: true, canSizeUp: true,
    toggles: { keyboard: true, privacy: false, sfx: false, peek: false, ai: true, lock: false, breakReminder: true },
    encourage: { mode: 'gentle', breakReminder: true }, customThemeName: '', customPets: [], activeCustomPetId: '',
    menuMoreOpen: false, menuSkinsOpen: false, menuImportOpen: false, menuAiToolsOpen: false, menuImportHint: '',
    menuImportHintErr: false, aiCount: 0, aiWorkingOnly: false, aiItems: [], aiTools: [], updateInfo: null,
    permission: true, ...over,
  };
}

/**
 * The control centre with a native side that answers `get_pet_menu_state` with `state` and
 * the start-at-login commands with `autostart` (a function of the call, or a fixed answer).
 */
async function withCentre({ state = snapshot(), autostart, answers = {} } = {}, body) {
  const calls = [];
  const answer = async (cmd, args) => {
    if (cmd === 'get_pet_menu_state') return { value: state };
    if (cmd in answers) return answers[cmd](args);
    if (cmd === 'get_autostart_state' || cmd === 'set_autostart_enabled') {
      return autostart ? autostart(cmd, args) : { value: { supported: true, enabled: false, canEnable: true } };
    }
    return null;
  };
  const { page, context, problems } = await openBusPage(suite.browser, suite.server.base, { path: 'pet-menu.html', label: 'pet-menu', calls, answer });
  try {
    await page.waitForFunction(() => window.__MIZZLET_MENU_DEBUG);
    await page.waitForFunction(() => document.getElementById('app-version').textContent !== '');
    const sent = () => calls.filter((c) => c.cmd === 'dispatch_pet_menu_action').map((c) => c.args.payload);
    const closes = () => calls.filter((c) => c.cmd === 'close_pet_menu').length;
    await body(page, { calls, sent, closes, apply: (s) => page.evaluate((x) => window.__MIZZLET_MENU_DEBUG.applyState(x), s) });
    assert.equal(await page.evaluate(() => window.__owned), undefined, 'no text from outside ran as markup');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
}

test('a snapshot as the control centre shows it; names from outside stay text', async () => {
  const state = snapshot({
    scale: 0.35, canSizeDown: false, skin: 'doll',
    customPets: [{ id: 'p1', name: HOSTILE, color: '#ff0000' }, { id: 'p2', name: 'Mochi', color: 'url(http://x)' }],
    activeCustomPetId: 'p1', customThemeName: HOSTILE,
    aiCount: 2, aiWorkingOnly: false,
    aiItems: [
      { id: 'codex', name: 'Codex', state: 'attention', detail: HOSTILE },
      { id: 'claude', name: 'Claude Code', state: 'working', detail: '运行中…' },
    ],
    updateInfo: { available: true, version: '2.0.0' },
  });
  await withCentre({ state }, async (page) => {
    const text = (sel) => page.textContent(sel);
    assert.equal(await text('#scale-value'), '35%');
    assert.equal(await page.isDisabled('[data-act="size-down"]'), true);
    assert.equal(await page.isDisabled('[data-act="size-up"]'), false);
    // A workshop pet in use lights no skin; the collapsed picker shows five skins, "more" and the pet.
    assert.equal(await page.locator('[data-skin].active').count(), 0);
    assert.equal(await page.locator('.skin-grid [data-skin]:visible').count(), 5);
    assert.equal((await text('.skin-more-label')).trim(), '更多 +3');
    assert.equal(await page.locator('.custom-pet-chip').count(), 1);
    assert.equal(await text('.custom-pet-name'), HOSTILE);
    assert.equal(await page.getAttribute('.custom-pet-main', 'title'), `切换到工坊角色：${HOSTILE}`);
    assert.equal(await text('#theme-label'), `主题：${HOSTILE}`);
    assert.equal(await text('#theme-kbd'), '已应用');
    assert.equal(await page.evaluate(() => document.getElementById('menu-theme-reset').hidden), false, 'in the more section');
    assert.equal(await text('#ai-menu-count'), '2');
    assert.equal(await page.locator('#ai-active-list .ai-active-item').count(), 2);
    assert.equal(await page.getAttribute('#ai-active-list [data-ai-id="codex"]', 'title'), `Codex · ${HOSTILE}`);
    assert.equal(await text('#ai-tools-summary'), '监控子项 · 10/10');
    assert.equal(await text('#app-version'), `v${APP_VERSION}`);
    assert.equal(await page.getAttribute('#app-version', 'title'), '发现新版本 v2.0.0，点击立即升级');
    assert.equal(await text('#update-label'), '升级到 v2.0.0');
    // The shortcuts read Ctrl, and the cards are widgets.
    assert.equal(await text('#quit-kbd'), 'Ctrl+Shift+Q');
    assert.equal(await text('#peek-kbd'), 'Ctrl+Shift+H');
    assert.equal(await text('[data-act="quota-widget"] strong'), 'AI 额度组件');

    // Expanding: seven skins and both pets; the pet bar lists them by name only as text.
    await page.click('#skin-more-btn');
    assert.equal(await page.locator('.skin-grid [data-skin]:visible').count(), 7);
    assert.equal(await page.locator('.custom-pet-chip').count(), 2);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelectorAll('.custom-pet-dot')[1]).backgroundColor), 'rgb(56, 189, 248)');
    assert.equal((await text('#skin-collapse-btn')).trim(), '收起角色（共 9 个）');
  });
});

test('what each control sends, and which ones leave the window open', async () => {
  await withCentre({}, async (page, { sent, closes }) => {
    const cases = [
      { sel: '[data-skin="cat"]', action: { act: 'skin', skin: 'cat' }, closes: true },
      { sel: '[data-act="keyboard"]', action: { act: 'keyboard' }, closes: true },
      { sel: '[data-act="size-up"]', action: { act: 'size-up' }, closes: false },
      { sel: '[data-encourage-mode="off"]', action: { act: 'encourage-mode', mode: 'off' }, closes: false },
      { sel: '[data-act="toggle-more"]', action: { act: 'toggle-more', open: true }, closes: false },
      { sel: '[data-act="obs-copy"]', action: { act: 'obs-copy' }, closes: true },
      { sel: '[data-act="quit"]', action: { act: 'quit' }, closes: true },
    ];
    for (const c of cases) {
      const before = closes();
      await page.click(c.sel);
      await waitFor(c.sel, () => sent().length > 0 && JSON.stringify(sent().at(-1)) === JSON.stringify(c.action));
      assert.equal(closes() - before, c.closes ? 1 : 0, c.sel);
    }
    // The mode is shown at once, and the break reminder is greyed outside "gentle".
    assert.equal(await page.getAttribute('[data-encourage-mode="off"]', 'aria-checked'), 'true');
    assert.equal(await page.evaluate(() => document.getElementById('encourage-break-btn').classList.contains('is-muted')), true);
    // A double click on the percentage resets the size and keeps the window.
    const before = closes();
    await page.dblclick('#scale-value');
    await waitFor('size-reset', () => sent().some((a) => a.act === 'size-reset'));
    // Escape hides the window.
    await page.keyboard.press('Escape');
    await waitFor('escape', () => closes() > before);
    assert.ok(!sent().some((a) => a.act === 'autostart'));
  });
});

test('switching a tool off takes it out of the active list before the pet page answers', async () => {
  const state = snapshot({
    aiCount: 1, aiItems: [{ id: 'codex', name: 'Codex', state: 'working', detail: 'x' }], menuAiToolsOpen: true,
  });
  await withCentre({ state }, async (page, { sent, apply }) => {
    await page.click('.ai-tool-chip[data-ai-id="codex"]');
    assert.equal(await page.locator('#ai-active-list .ai-active-item').count(), 0);
    assert.equal(await page.textContent('#ai-tools-summary'), '监控子项 · 9/10');
    await waitFor('sent', () => sent().some((a) => a.act === 'ai-tool-toggle' && a.aiId === 'codex'));
    // The monitor off hides the whole group, items or not.
    await apply(snapshot({ toggles: { ai: false }, aiItems: state.aiItems, aiCount: 1 }));
    assert.equal(await page.isHidden('#ai-menu-list'), true);
  });
});

test('pasting and dropping: a bad paste stays with its hint, a share code or a .json file goes to the pet', async () => {
  const code = encodePetShareCode(normalizePetBlueprint({ name: 'Mochi' }));
  await withCentre({}, async (page, { sent, closes }) => {
    await page.click('#ws-import-toggle');
    await page.click('[data-act="import-submit"]');
    assert.equal(await page.textContent('#ws-imp-hint'), '请先粘贴工坊链接、分享文案或 JSON，或点右侧「读剪贴板 / 选文件」');
    await page.fill('#ws-imp-text', 'just some words');
    await page.press('#ws-imp-text', 'Enter');
    assert.equal(await page.textContent('#ws-imp-hint'), '未识别到有效的 Mizzlet 角色链接 (#pet=mz1...) 或 JSON，请重新复制');
    assert.equal(await page.evaluate(() => document.getElementById('ws-imp-hint').classList.contains('is-err')), true);
    assert.equal(closes(), 0);
    assert.ok(!sent().some((a) => a.act === 'workshop-import-text'));

    await page.fill('#ws-imp-text', `  看看我的宠物 https://example.invalid/#pet=${code}  `);
    await page.click('[data-act="import-submit"]');
    await waitFor('import', () => sent().some((a) => a.act === 'workshop-import-text'));
    assert.deepEqual(sent().at(-1), { act: 'workshop-import-text', text: `看看我的宠物 https://example.invalid/#pet=${code}` });
    await waitFor('closed', () => closes() === 1);
    assert.equal(await page.isHidden('#workshop-import-panel'), true);

    // Dropping: a picture is ignored, a .json file is read and sent; the page stays.
    const drop = (name, text) => page.evaluate(([n, t]) => {
      const data = new DataTransfer();
      data.items.add(new File([t], n, { type: 'application/octet-stream' }));
      const event = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    }, [name, text]);
    assert.equal(await drop('photo.PNG', 'binary'), true);
    assert.equal(await drop('pet.mizzlet-pet.JSON', '{"name":"Drop"}'), true);
    await waitFor('dropped', () => sent().some((a) => a.fileName));
    assert.deepEqual(sent().filter((a) => a.fileName), [{ act: 'workshop-import-text', text: '{"name":"Drop"}', fileName: 'pet.mizzlet-pet.JSON' }]);
    assert.match(page.url(), /pet-menu\.html$/);
  });
});

test('the height the page asks for fits its content', async () => {
  await withCentre({}, async (page, { calls }) => {
    await waitFor('resize', () => calls.some((c) => c.cmd === 'resize_pet_menu'));
    const content = await page.evaluate(() => {
      const m = document.getElementById('menu');
      return Math.max(m.scrollHeight, m.getBoundingClientRect().height);
    });
    const asked = calls.filter((c) => c.cmd === 'resize_pet_menu').at(-1).args.height;
    assert.equal(asked, Math.ceil(content + 38));
    await page.click('[data-act="toggle-more"]');
    await waitFor('taller', () => calls.filter((c) => c.cmd === 'resize_pet_menu').at(-1).args.height > asked);
  });
});

test('start at login: a refused switch-on shows the notice and stays off; a click while busy does nothing', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  const seen = [];
  const autostart = async (cmd) => {
    seen.push(cmd);
    if (cmd === 'get_autostart_state') return { value: { supported: true, enabled: false, canEnable: true } };
    await held;
    return { error: { code: 'temp_directory', message: 'whatever', messageEn: 'x', state: { supported: true, enabled: false, canEnable: false, blockReason: 'temp_directory' } } };
  };
  await withCentre({ autostart }, async (page) => {
    await page.click('#menu-autostart');
    await waitFor('switching', () => seen.includes('set_autostart_enabled'));
    await page.click('#menu-autostart');
    assert.equal(seen.filter((c) => c === 'set_autostart_enabled').length, 1);
    release();
    await page.waitForFunction(() => !document.getElementById('autostart-notice').hidden);
    assert.equal(await page.textContent('#autostart-notice'), '当前正从系统临时目录运行，请先将 Mizzlet 安装或移动到固定目录后再开启开机自启动');
    assert.equal(await page.getAttribute('#autostart-notice', 'class'), 'autostart-notice is-warn');
    assert.equal(await page.getAttribute('#menu-autostart', 'aria-checked'), 'false');
  });
});

test('the permission guide: a check that reads the devices tells the pet window and closes; a refused one asks for a new login', async () => {
  for (const granted of [true, false]) {
    const calls = [];
    const answer = async (cmd) => (cmd === 'accessibility_trusted' ? { value: granted } : null);
    const { page, context, problems } = await openBusPage(suite.browser, suite.server.base, {
      path: 'perm-guide.html', label: 'perm-guide', calls, answer, viewport: { width: 352, height: 292 },
    });
    try {
      // The card tells the Linux fact and the command; nothing of another system's settings.
      const card = await page.textContent('.card');
      for (const word of ['Wayland', '/dev/input', 'input']) assert.ok(card.includes(word), word);
      for (const word of ['系统设置', '访达', '输入监控', 'X11']) assert.ok(!card.includes(word), word);
      // Everything fits the window: no part of the card is cut off.
      assert.equal(await page.evaluate(() => {
        const c = document.querySelector('.card');
        return c.scrollHeight <= c.clientHeight && document.getElementById('pg-command').scrollWidth <= document.getElementById('pg-command').clientWidth;
      }), true);
      await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', {
        value: { writeText: async (text) => { window.__copied = text; } },
      }));
      await page.click('#pg-open');
      await page.waitForFunction(() => window.__copied !== undefined);
      assert.equal(await page.evaluate(() => window.__copied), 'sudo usermod -aG input "$USER"');
      assert.match(await page.textContent('#pg-hint'), /已复制命令.*注销并重新登录/);

      await page.click('#pg-recheck');
      if (granted) {
        await waitFor('closed', () => calls.some((c) => c.cmd === 'close_permission_guide'));
        const emitted = calls.find((c) => c.cmd === 'event:emit_to');
        assert.deepEqual(emitted.args, { target: 'main', event: 'pet-permission', payload: { accessibility: true } });
        assert.ok(calls.indexOf(emitted) < calls.findIndex((c) => c.cmd === 'close_permission_guide'));
      } else {
        await page.waitForFunction(() => document.getElementById('pg-recheck').classList.contains('is-warn'));
        assert.equal(await page.textContent('#pg-recheck'), '重新检测');
        assert.equal(await page.evaluate(() => document.getElementById('pg-recheck').disabled), false);
        assert.match(await page.textContent('#pg-hint'), /注销并重新登录/);
        // Checking again really asks again; a restart of the program would not change its groups.
        await page.click('#pg-recheck');
        await waitFor('second check', () => calls.filter((c) => c.cmd === 'accessibility_trusted').length === 2);
        assert.ok(!calls.some((c) => c.cmd === 'relaunch_app' || c.cmd === 'close_permission_guide' || c.cmd === 'event:emit_to'));
      }
      // The head moves the window; the close button closes it.
      await page.mouse.move(60, 20);
      await page.mouse.down();
      await page.mouse.up();
      // The call reaches the fake native side after the press: waited for, not looked at once.
      await waitFor('the drag asked for', () => calls.some((c) => c.cmd === 'window:start_dragging'));
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  }
});

