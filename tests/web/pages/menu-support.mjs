// The control centre and the permission guide in Chromium, each with a fake page interface
// whose calls reach a fake native side in node. `createMenuBus` plays the control-centre window
// and its commands as the program does: it keeps the pet page's snapshot, builds the
// control-centre page on the first opening, forwards its choices to the pet page, and hides it.
import { advance } from './pet-page-support.mjs';

/** The page interface of a window `label`, calling node through the binding `__bus`. */
function installBusShell({ label, theme }) {
  const handlers = new Map();
  window.__deliver = (event, payload) => {
    for (const h of handlers.get(event) ?? []) h({ event, payload });
  };
  window.__MIZZLET__ = {
    invoke: (cmd, args = {}) => window.__bus(label, cmd, args).then((answer) => {
      if (answer && answer.error !== undefined) throw answer.error;
      return answer ? answer.value : null;
    }),
    listen: async (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return () => {};
    },
    emit: (event, payload) => window.__bus(label, 'event:emit', { event, payload }),
    emitTo: (target, event, payload) => window.__bus(label, 'event:emit_to', { target, event, payload }),
    window: {
      label,
      outerPosition: async () => ({ x: 0, y: 0 }),
      scaleFactor: async () => 1,
      setPosition: async () => null,
      onMoved: async () => () => {},
      close: async () => null,
      startDragging: () => window.__bus(label, 'window:start_dragging', {}),
      theme: async () => theme,
      onThemeChanged: async () => () => {},
    },
    monitors: { current: async () => null, primary: async () => null },
  };
}

/**
 * Opens a page of web/ as window `label` with the bus shell. `answer(cmd, args)` gives the
 * value of a command ({value} or {error}); every call is also recorded in `calls`.
 */
export async function openBusPage(browser, base, { path, label, answer, calls, viewport = { width: 276, height: 560 }, theme = 'light', locale = 'zh-CN' }) {
  // The program's users read Chinese: the pages choose their texts by the browser's language.
  const context = await browser.newContext({ viewport, locale });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`); });
  await page.exposeBinding('__bus', async (_source, from, cmd, args) => {
    calls.push({ from, cmd, args });
    return (await answer(cmd, args, from)) ?? { value: null };
  });
  await page.addInitScript(installBusShell, { label, theme });
  await page.goto(`${base}/${path}`);
  return { page, context, problems };
}

/**
 * The native side between the pet page and the control centre. `pet` is the pet page (opened
 * with `setup: bus.attachPet`); the control centre is opened on the first "open_pet_menu".
 */
export function createMenuBus(browser, base) {
  const bus = {
    snapshot: {},
    visible: false,
    calls: [],          // every call of either page: {from, cmd, args}
    menuEvents: [],     // events delivered to the control centre, in order
    petEvents: [],      // events delivered to the pet page, in order
    pet: null,
    menu: null,         // {page, context, problems} once built
    heights: [],
  };

  async function toMenu(event, payload) {
    if (!bus.menu) return;
    bus.menuEvents.push({ event, payload });
    await bus.menu.page.evaluate(([e, p]) => window.__deliver(e, p), [event, payload]);
  }
  async function toPet(event, payload) {
    bus.petEvents.push({ event, payload });
    // No clock step here: the test drives the pet page's clock itself (bus.settle).
    await bus.pet.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
  }
  // The pet page's work is queued so that the driven clock's page is never entered twice.
  let queue = Promise.resolve();
  const later = (work) => {
    queue = queue.then(work).catch((e) => { bus.failure = e; });
    return queue;
  };

  async function openMenu(state) {
    bus.snapshot = state;
    if (bus.menu) {
      await toMenu('pet-menu-state', state);
      await toMenu('pet-menu-opened', true);
      bus.visible = true;
      return;
    }
    bus.visible = true;
    bus.menu = await openBusPage(browser, base, {
      path: 'pet-menu.html', label: 'pet-menu', calls: bus.calls, answer: menuAnswer,
    });
  }

  async function menuAnswer(cmd, args) {
    switch (cmd) {
      case 'get_pet_menu_state': return { value: bus.snapshot };
      case 'resize_pet_menu': bus.heights.push(args.height); return null;
      case 'close_pet_menu':
        bus.visible = false;
        later(() => toPet('pet-menu-closed', true));
        return null;
      case 'dispatch_pet_menu_action':
        later(() => toPet('pet-menu-action', args.payload));
        return null;
      case 'get_autostart_state':
        return { value: { supported: true, enabled: false, launchedByAutostart: false, canEnable: true } };
      default: return null;
    }
  }

  // What the pet page asks of the native side (its own fake answers it; this follows along).
  function onPetCall(cmd, args) {
    bus.calls.push({ from: 'main', cmd, args });
    if (cmd === 'open_pet_menu') later(() => openMenu(args.state));
    if (cmd === 'sync_pet_menu_state') {
      bus.snapshot = args.state;
      if (bus.visible) later(() => toMenu('pet-menu-state', args.state));
    }
    if (cmd === 'close_pet_menu') {
      bus.visible = false;
      later(() => toPet('pet-menu-closed', true));
    }
    // The bridge answers a privacy switch with the event that sets it.
    if (cmd === 'set_bridge_privacy') later(() => toPet('pet-mcp', { action: 'set_privacy', enabled: args.enabled }));
  }

  bus.attachPet = async (page) => {
    bus.pet = page;
    await page.exposeFunction('__relay', (cmd, args) => onPetCall(cmd, args));
  };
  /** Waits until the work the pages started has reached both sides. */
  bus.settle = async (rounds = 3) => {
    for (let i = 0; i < rounds; i++) {
      await queue;
      await advance(bus.pet, 0);
      if (bus.menu) await bus.menu.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    }
    if (bus.failure) throw bus.failure;
  };
  bus.count = (cmd, from) => bus.calls.filter((c) => c.cmd === cmd && (!from || c.from === from)).length;
  bus.close = async () => { await bus.menu?.context.close(); };
  return bus;
}
