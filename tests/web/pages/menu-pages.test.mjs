// The pet page and the control centre on one fake native side: opening, the choices that come
// back as menu actions, the snapshots that follow them, the tray and bridge sync, and the pet
// command ids of the tray, the shortcut and other pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './harness.mjs';
import { openPetPage, advance } from './pet-page-support.mjs';
import { createMenuBus } from './menu-support.mjs';

const suite = pageSuite();

const invoked = (page, cmd) => page.evaluate((c) => window.__fakeShell.invoked(c).map((e) => e.args), cmd);
const debugState = (page) => page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
const petCommand = (page, id) => page.evaluate((i) => window.__fakeShell.emit('pet-command', i), id);
const lastTray = async (page) => (await invoked(page, 'sync_tray_state')).at(-1);

/** The pet page with the bus; `body(pet, bus)`; no page may report an error. */
async function withBus(options, body) {
  const bus = createMenuBus(suite.browser, suite.server.base);
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, { ...options, setup: bus.attachPet });
  try {
    await advance(page, 300);  // start-up's own syncs are out of the way
    await body(page, bus);
    await bus.settle();
    assert.deepEqual(problems, []);
    assert.deepEqual(bus.menu?.problems ?? [], []);
  } finally {
    await bus.close();
    await context.close();
  }
}

/** Clicks a control of the control centre and lets both pages act on it. */
async function click(bus, selector) {
  await bus.menu.page.click(selector);
  await bus.settle();
  await advance(bus.pet, 100);
  await bus.settle();
}

async function openFromTray(pet, bus) {
  await petCommand(pet, 'action:open-menu');
  await bus.settle();
  await bus.menu.page.waitForFunction(() => document.getElementById('scale-value').textContent !== '100%');
}

test('the tray opens the control centre; its choices reach the pet page and come back as state', async () => {
  await withBus({}, async (pet, bus) => {
    await openFromTray(pet, bus);
    const menu = bus.menu.page;
    // A new window reads the stored snapshot itself: no events for it.
    assert.deepEqual(bus.menuEvents, []);
    assert.equal(await menu.textContent('#scale-value'), '65%');
    assert.equal(await menu.getAttribute('[data-skin="capybara"]', 'aria-checked'), 'true');
    assert.equal(await menu.getAttribute('[data-toggle="keyboard"]', 'aria-checked'), 'true');
    assert.ok(bus.heights.length > 0 && bus.heights.every((h) => Number.isInteger(h) && h > 38), `${bus.heights}`);

    // Each choice: the pet page gets the act, changes, and (closed or not) reports the change.
    const cases = [
      { control: '[data-act="keyboard"]', act: 'keyboard', closes: true, check: (t) => t.keyboard === false },
      { control: '[data-act="sfx"]', act: 'sfx', closes: true, check: (t, s) => t.sfx === true && s.sfxEnabled === true },
      { control: '[data-act="lock"]', act: 'lock', closes: true, check: (t) => t.locked === true },
      { control: '[data-act="privacy"]', act: 'privacy', closes: true, check: (t) => t.privacy === true },
      { control: '[data-act="ai"]', act: 'ai', closes: true, check: (t) => t.aiEnabled === false },
      { control: '[data-act="size-up"]', act: 'size-up', closes: false, check: (t) => t.scale === 0.8 },
      { control: '[data-skin="doll"]', act: 'skin', closes: true, check: (t, s) => t.skin === 'doll' && s.skin === 'doll' },
    ];
    for (const c of cases) {
      if (!bus.visible) await openFromTray(pet, bus);
      // The reopening sent the fresh snapshot, then the opening, to the control centre.
      const before = bus.calls.length;
      await click(bus, c.control);
      // A resize of the window to its content may come at any moment (later under load): not the click's.
      const mine = bus.calls.slice(before).filter((x) => x.from === 'pet-menu' && x.cmd !== 'resize_pet_menu').map((x) => x.cmd);
      assert.equal(mine[0], 'dispatch_pet_menu_action', c.act);
      assert.equal(mine.includes('close_pet_menu'), c.closes, `${c.act}: ${mine}`);
      const action = bus.petEvents.filter((e) => e.event === 'pet-menu-action').at(-1);
      assert.equal(action.payload.act, c.act);
      await advance(pet, 100);
      assert.ok(c.check(await lastTray(pet), await debugState(pet)), `${c.act}: ${JSON.stringify(await lastTray(pet))}`);
      assert.equal(bus.visible, !c.closes, c.act);
    }
    // The stay-open choice was shown at once: the control centre got the new scale.
    assert.ok(bus.menuEvents.some((e) => e.event === 'pet-menu-state' && e.payload.scale === 0.8));
    // Every reopening delivered the snapshot first, then the opening.
    const order = bus.menuEvents.map((e) => e.event);
    for (let i = 0; i < order.length; i++) {
      if (order[i] === 'pet-menu-opened') assert.equal(order[i - 1], 'pet-menu-state');
    }
    assert.ok(order.filter((e) => e === 'pet-menu-opened').length >= 5);
    assert.deepEqual((await pet.evaluate(() => window.__fakeEngine.created)).at(-1), 'doll');

    // The control centre shows what the pet page now reports.
    await openFromTray(pet, bus);
    await bus.settle();
    assert.equal(await menu.getAttribute('[data-skin="doll"]', 'aria-checked'), 'true');
    assert.equal(await menu.getAttribute('[data-toggle="sfx"]', 'aria-checked'), 'true');
    assert.equal(await menu.isHidden('#ai-menu-list'), true, 'the monitor is off: no AI group');
  });
});

test("an agent's numbered skin switch: the next bridge sync shows its skin and echoes its number", async () => {
  await withBus({}, async (pet) => {
    const lastBridge = async () => (await invoked(pet, 'sync_bridge_state')).at(-1);
    // The number is noted with the skin at once, so no report shows one without the other.
    await petCommand(pet, 'agent-skin:doll:4');
    await advance(pet, 100);
    assert.deepEqual(await lastBridge(), { skin: 'doll', keyboard: true, theme: null, customPet: null, skinSwitch: 4 });
    // The user's own later choice keeps the last number; another window's unnumbered one too.
    await petCommand(pet, 'skin:cat');
    await advance(pet, 100);
    assert.deepEqual([(await lastBridge()).skin, (await lastBridge()).skinSwitch], ['cat', 4]);
    await petCommand(pet, 'agent-skin:usagi');
    await advance(pet, 100);
    assert.deepEqual([(await lastBridge()).skin, (await lastBridge()).skinSwitch], ['usagi', 4]);
  });
});

test('a closing by focus loss resets the panels of one opening, keeps the import panel', async () => {
  await withBus({}, async (pet, bus) => {
    await openFromTray(pet, bus);
    await click(bus, '[data-act="toggle-more"]');
    await click(bus, '#ws-import-toggle');
    assert.equal(bus.snapshot.menuMoreOpen, true);
    assert.equal(bus.snapshot.menuImportOpen, true);
    // The native side hides the window when it loses the focus and says so to the pet.
    bus.visible = false;
    await pet.evaluate(() => window.__fakeShell.emit('pet-menu-closed', true));
    await advance(pet, 100);
    assert.deepEqual((await invoked(pet, 'set_menu_open')).at(-1), { open: false });
    await openFromTray(pet, bus);
    await bus.settle();
    const opened = (await invoked(pet, 'open_pet_menu')).at(-1).state;
    assert.equal(opened.menuMoreOpen, false);
    assert.equal(opened.menuImportOpen, true);
    assert.equal(await bus.menu.page.isHidden('#workshop-import-panel'), false);
    assert.equal(await bus.menu.page.isHidden('#menu-more'), true);
  });
});

test('ten quick changes: one bridge sync and one tray sync, 60 ms after the last', async () => {
  await withBus({}, async (pet) => {
    const count = async () => [(await invoked(pet, 'sync_bridge_state')).length, (await invoked(pet, 'sync_tray_state')).length];
    const [bridge0, tray0] = await count();
    for (let i = 0; i < 10; i++) {
      await petCommand(pet, 'toggle:keyboard');
      await advance(pet, 5);
    }
    await advance(pet, 54);  // 59 ms after the last change
    assert.deepEqual(await count(), [bridge0, tray0]);
    await advance(pet, 1);
    assert.deepEqual(await count(), [bridge0 + 1, tray0 + 1]);
    await advance(pet, 500);
    assert.deepEqual(await count(), [bridge0 + 1, tray0 + 1]);
    const bridge = (await invoked(pet, 'sync_bridge_state')).at(-1);
    assert.deepEqual(bridge, { skin: 'capybara', keyboard: true, theme: null, customPet: null, skinSwitch: 0 });
    const tray = await lastTray(pet);
    assert.deepEqual(tray, {
      skin: 'capybara', scale: 0.65, keyboard: true, privacy: false, sfx: false, peeking: false, locked: false,
      permission: true, aiEnabled: true, autostartLabel: tray.autostartLabel, updateVersion: null, updateLabel: null,
    });
    // The start-at-login label is in the page's language.
    const english = await pet.evaluate(() => /^en([-_]|$)/i.test(navigator.language));
    assert.equal(tray.autostartLabel, english ? 'Launch at Login' : '开机自启动');
  });
});

test('pet command ids of the tray and the other senders', async () => {
  // One page, the ids in an order where each finds the state the one before left. `calls`
  // names the command each id sends, with its arguments; `tray` checks the next tray sync.
  const cases = [
    { id: 'header:ver', calls: [] },
    { id: 'skin:dragon', calls: [], state: (s) => s.skin === 'capybara' },
    { id: 'skin:doll', calls: [], state: (s) => s.skin === 'doll', tray: (t) => t.skin === 'doll' },
    { id: 'scale:big', calls: [] },
    { id: 'scale:0.8', calls: [['resize_window', { scale: 0.8 }]], tray: (t) => t.scale === 0.8 },
    { id: 'toggle:keyboard', calls: [], tray: (t) => t.keyboard === false },
    { id: 'toggle:sfx', calls: [], tray: (t) => t.sfx === true, stored: ['mizzlet.sfx', '1'] },
    { id: 'toggle:lock', calls: [['set_lock', { locked: true }]], tray: (t) => t.locked === true },
    { id: 'toggle:ai', calls: [['set_ai_monitor_enabled', { enabled: false, disabledTools: [] }]], tray: (t) => t.aiEnabled === false, stored: ['mizzlet.aiMonitor', '0'] },
    // The page's mode follows the native side's answer, which the bus sends as the bridge does.
    { id: 'toggle:privacy', calls: [['set_bridge_privacy', { enabled: true }]], tray: (t) => t.privacy === true },
    { id: 'action:quota-widget', calls: [['open_quota_widget', { mode: 'card' }]] },
    { id: 'action:widget-guide', calls: [['open_quota_widget', { mode: 'guide' }]] },
    { id: 'action:kelo-widget', calls: [['open_kelo_widget', { alwaysOnTop: null }]] },
    { id: 'action:both-widgets', calls: [['open_both_desktop_widgets', {}]] },
    { id: 'action:cursor-studio', calls: [['open_cursor_studio', {}]] },
    { id: 'action:perms', calls: [['accessibility_trusted', {}], ['close_permission_guide', {}]] },
    { id: 'action:quit', calls: [['quit_app', {}]] },
  ];
  const watched = [...new Set(cases.flatMap((c) => c.calls.map(([cmd]) => cmd)).concat('resize_window'))];
  await withBus({}, async (pet, bus) => {
    for (const c of cases) {
      const before = bus.calls.length;
      const trays = (await invoked(pet, 'sync_tray_state')).length;
      await petCommand(pet, c.id);
      await bus.settle();
      await advance(pet, 100);
      const sent = bus.calls.slice(before).filter((x) => watched.includes(x.cmd)).map((x) => [x.cmd, x.args]);
      assert.deepEqual(sent, c.calls, c.id);
      assert.equal((await invoked(pet, 'sync_tray_state')).length, trays + 1, `${c.id}: one tray sync`);
      if (c.tray) assert.ok(c.tray(await lastTray(pet)), `${c.id}: ${JSON.stringify(await lastTray(pet))}`);
      if (c.state) assert.ok(c.state(await debugState(pet)), c.id);
      if (c.stored) assert.equal(await pet.evaluate((k) => localStorage.getItem(k), c.stored[0]), c.stored[1], c.id);
    }
    // "action:recenter" puts the window home again.
    const moves = () => pet.evaluate(() => window.__fakeShell.log.filter((e) => e.op === 'setPosition').length);
    const moved = await moves();
    await petCommand(pet, 'action:recenter');
    await advance(pet, 100);
    assert.equal(await moves(), moved + 1);

    // "action:open-menu" twice opens and then closes the control centre; neither syncs the tray.
    const trays = (await invoked(pet, 'sync_tray_state')).length;
    await petCommand(pet, 'action:open-menu');
    await bus.settle();
    await advance(pet, 100);
    assert.equal(bus.count('open_pet_menu', 'main'), 1);
    assert.ok(bus.menu, 'the control centre was built');
    await petCommand(pet, 'action:open-menu');
    await bus.settle();
    await advance(pet, 100);
    assert.equal(bus.count('close_pet_menu', 'main'), 1);
    assert.deepEqual((await invoked(pet, 'set_menu_open')).at(-1), { open: false });
    assert.equal((await invoked(pet, 'sync_tray_state')).length, trays);
    // A later start of the program sends "action:show-menu": it opens the control centre, and
    // again only brings it forward.
    for (const opened of [2, 3]) {
      await petCommand(pet, 'action:show-menu');
      await bus.settle();
      await advance(pet, 100);
      assert.equal(bus.count('open_pet_menu', 'main'), opened);
    }
    assert.equal(bus.count('close_pet_menu', 'main'), 1);
  });
});

test('a refused click-through switch leaves the page as the native side has it', async () => {
  await withBus({ shell: { rejects: ['set_lock'] } }, async (pet) => {
    await petCommand(pet, 'toggle:lock');
    await advance(pet, 100);
    assert.equal((await lastTray(pet)).locked, false);
    const toast = await pet.evaluate(() => [document.getElementById('update-toast').className, document.querySelector('#update-toast .ut-text')?.textContent]);
    assert.deepEqual(toast, ['update-toast error show', '无法切换点击穿透，已保持原来的状态']);
  });
  // Without the native side's answer the privacy switch changes nothing at all.
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, { shell: { rejects: ['set_bridge_privacy'] } });
  try {
    await advance(page, 300);
    const trays = (await invoked(page, 'sync_tray_state')).length;
    await petCommand(page, 'toggle:privacy');
    await advance(page, 300);
    assert.deepEqual(await invoked(page, 'set_bridge_privacy'), [{ enabled: true }]);
    assert.equal((await invoked(page, 'sync_tray_state')).length, trays);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the permission guide is a window of its own in the shell; the page tip never shows', async () => {
  await withBus({ shell: { rejects: [] } }, async (pet) => {
    // A refused check at start opens the guide without asking the user.
    await pet.evaluate(() => window.__fakeShell.emit('pet-permission', { accessibility: false }));
    await advance(pet, 10);
    assert.deepEqual((await invoked(pet, 'open_permission_guide')).at(-1), { interactive: false });
    assert.equal(await pet.isHidden('#tip'), true);
    await pet.evaluate(() => window.__fakeShell.emit('pet-permission', { accessibility: true }));
    await advance(pet, 10);
    assert.ok((await invoked(pet, 'close_permission_guide')).length >= 2);
    assert.equal((await lastTray(pet)).permission, true);
  });
});

test('browser preview: a right click on the pet opens the in-page menu, whose choices act on the page', async () => {
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, { shell: false });
  try {
    await advance(page, 300);
    const menuOpen = () => page.evaluate(() => document.getElementById('menu').classList.contains('open') && !document.getElementById('menu').hidden);
    await page.mouse.click(200, 300, { button: 'right' });
    await advance(page, 10);
    assert.equal(await menuOpen(), true);
    assert.equal(await page.textContent('#quit-kbd'), 'Ctrl+Shift+Q');
    // A panel toggle keeps the menu open where it was; a switch acts and closes it.
    await page.click('#menu [data-act="toggle-more"]');
    await advance(page, 10);
    assert.equal(await menuOpen(), true);
    assert.equal(await page.isHidden('#menu-more'), false);
    await page.click('#menu [data-act="sfx"]');
    await advance(page, 10);
    assert.equal(await menuOpen(), false);
    assert.equal((await debugState(page)).sfxEnabled, true);
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.sfx')), '1');
    // Reopened: the panels of the last opening are closed again; Escape closes.
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.openMenu());
    assert.equal(await page.isHidden('#menu-more'), true);
    await page.keyboard.press('Escape');
    await advance(page, 10);
    assert.equal(await menuOpen(), false);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
