// What the pet page tests put around the real page: a driven clock, a fake page interface and a
// scriptable fake pet engine served in place of engines/loader.js. All are installed before the
// page's own scripts run.

/**
 * A clock the test drives: performance.now, timers and animation frames move only inside
 * `__clock.advance(ms)`. The display refreshes at `hz`; a frame callback may `spend(ms)` to
 * stand for work that takes time. Between events the page's promises and tasks settle.
 */
function installDrivenClock(hz) {
  const frameMs = 1000 / hz;
  let now = 1000;
  let vsync = now + frameMs;
  let nextId = 1;
  const timers = new Map();
  const frames = new Map();
  const settle = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
  Object.defineProperty(performance, 'now', { value: () => now, configurable: true });
  const schedule = (fn, ms, args, every) => {
    const id = nextId++;
    timers.set(id, { at: now + Math.max(0, Number(ms) || 0), fn, args, every });
    return id;
  };
  window.setTimeout = (fn, ms, ...args) => schedule(fn, ms, args, 0);
  window.setInterval = (fn, ms, ...args) => schedule(fn, ms, args, Math.max(1, Number(ms) || 0));
  window.clearTimeout = window.clearInterval = (id) => { timers.delete(id); };
  window.requestAnimationFrame = (cb) => { const id = nextId++; frames.set(id, cb); return id; };
  window.cancelAnimationFrame = (id) => { frames.delete(id); };
  window.__clock = {
    now: () => now,
    /** Timers and animation frames waiting to run. */
    pending: () => timers.size + frames.size,
    spend: (ms) => { now += ms; },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await settle();
        let due = null;
        for (const [id, t] of timers) if (!due || t.at < due[1].at) due = [id, t];
        const at = Math.min(due ? due[1].at : Infinity, vsync);
        if (at > end) break;
        now = Math.max(now, at);
        if (due && due[1].at === at) {
          const [id, t] = due;
          if (t.every) t.at += t.every; else timers.delete(id);
          t.fn(...t.args);
        } else {
          const frameTime = vsync;
          vsync += frameMs;
          const callbacks = [...frames.values()];
          frames.clear();
          for (const cb of callbacks) cb(frameTime);
          // Work that overran the frame misses the refreshes it covered, as on a real display.
          if (vsync < now) vsync += Math.ceil((now - vsync) / frameMs) * frameMs;
        }
      }
      now = Math.max(now, end);
      await settle();
    },
  };
}

/**
 * The shell's page interface as the pet page uses it, recording every call with its time.
 * `rejects` names commands that fail (as a command the native side lacks does), `hangs` those
 * whose answer never comes; `held` is what the native side kept for the page before it listened
 * ("take_pet_commands").
 */
function installFakeShell({ rejects, hangs, held, monitor, position, scale }) {
  const log = [];
  const handlers = new Map();
  let pos = { ...position };
  const record = (op, args) => log.push({ op, args: args ?? null, t: performance.now() });
  const listen = async (event, handler) => {
    if (!handlers.has(event)) handlers.set(event, []);
    handlers.get(event).push(handler);
    return () => {};
  };
  window.__fakeShell = {
    log,
    emit(event, payload) { for (const h of handlers.get(event) ?? []) h({ event, payload }); },
    invoked: (cmd) => log.filter((e) => e.op === `invoke:${cmd}`),
  };
  window.__MIZZLET__ = {
    invoke(cmd, args = {}) {
      record(`invoke:${cmd}`, args);
      // A test that joins this page to others hears every call (see `setup` of openPetPage).
      window.__relay?.(cmd, args);
      if (rejects.includes(cmd)) return Promise.reject(`unknown command: ${cmd}`);
      if (hangs.includes(cmd)) return new Promise(() => {});
      if (cmd === 'accessibility_trusted') return Promise.resolve(true);
      if (cmd === 'get_app_version') return Promise.resolve('9.9.9');
      if (cmd === 'take_pet_commands') return Promise.resolve(held);
      return Promise.resolve(null);
    },
    listen,
    emit: async () => null,
    emitTo: async () => null,
    window: {
      label: 'main',
      outerPosition: async () => ({ x: pos.x * scale, y: pos.y * scale }),
      scaleFactor: async () => scale,
      setPosition: async (p) => { record('setPosition', p); pos = { x: p.x, y: p.y }; },
      onMoved: (cb) => listen('mizzlet://moved', (e) => cb(e.payload)),
      close: async () => null,
      startDragging: async () => null,
      theme: async () => 'light',
      onThemeChanged: async () => () => {},
    },
    monitors: { current: async () => monitor, primary: async () => monitor },
  };
}

/** Counts what the page does to its overlay canvas. */
function installOverlayProbe() {
  const counts = { clears: 0, fills: 0 };
  window.__overlay = counts;
  const proto = CanvasRenderingContext2D.prototype;
  const clear = proto.clearRect;
  const fill = proto.fill;
  proto.clearRect = function (...a) { if (this.canvas.id === 'stage') counts.clears++; return clear.apply(this, a); };
  proto.fill = function (...a) { if (this.canvas.id === 'stage') counts.fills++; return fill.apply(this, a); };
}

/** The fake engine's settings and what it saw; the module below reads and fills it. */
function installFakeEngineState(settings) {
  window.__fakeEngine = { created: [], disposed: [], pending: [], aborted: [], pets: [], ...settings };
}

/** Served at /engines/loader.js: pets that count their frames and do what the test scripts. */
const FAKE_ENGINE_MODULE = `
const f = window.__fakeEngine;
const CALM = { annoy: 0, grumpy: 0, strike: 0, dir: 1 };
function makePet(id) {
  const pet = {
    id, tier: f.tier ?? 'high', frames: 0, quality: [], disposed: false,
    hit: { ellipses: [[280, 330, 150, 150]], rects: [[120, 420, 440, 520]] }, hitVersion: 1,
    sleepIdleSec: f.sleepIdleSec,
    setQuality(t) { pet.quality.push(t); pet.tier = t; },
    resize() {},
    frame(state) { pet.frames++; f.lastState = state; if (f.workMs) window.__clock.spend(f.workMs); },
    press: () => null, release() {}, isMousing: () => false, hitTest: () => null,
    headPoint: () => ({ x: 182, y: 70 }), pawPoint: () => null,
    isAnimating: () => Boolean(f.animating),
    moodState: () => f.mood ?? CALM,
    dispose() { pet.disposed = true; f.disposed.push(id); },
  };
  f.pets.push(pet);
  return pet;
}
export const ENGINE_IDS = ['cat', 'didi', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara', 'custom'];
export const contextKindOf = (id) => (ENGINE_IDS.includes(id) && id !== 'capybara' ? 'kept-buffer' : 'capybara');
export async function createLiveCat(canvas, id, blueprint, options = {}) {
  const engine = ENGINE_IDS.includes(id) ? id : 'capybara';
  f.created.push(engine);
  if (f.noWebGL) return null;
  if ((f.missing ?? []).includes(engine)) throw new TypeError('Importing a module script failed: live3d-' + engine + '.js');
  if (!f.hold) return makePet(engine);
  return new Promise((resolve) => {
    const entry = { id: engine, resolve: () => resolve(makePet(engine)) };
    f.pending.push(entry);
    // 'abortable': it stops when the page no longer wants it, as the loader does while the
    // engine's module loads; else it takes its time, as an engine deep in its own build.
    if (!f.abortable) return;
    options.signal?.addEventListener('abort', () => {
      if (!f.pending.includes(entry)) return;
      f.pending.splice(f.pending.indexOf(entry), 1);
      f.aborted.push(engine);
      resolve(null);
    });
  });
}
`;

/**
 * Opens the pet page in a fresh context.
 * @param {import('playwright-core').Browser} browser
 * @param {string} base the test server's origin
 * @param {{path?: string, shell?: false | {rejects?: string[], hangs?: string[], held?: unknown[], monitor?: object | null, position?: {x: number, y: number}, scale?: number},
 *   engine?: object, storage?: Record<string, string>, hz?: number, viewport?: {width: number, height: number},
 *   timezoneId?: string,
 *   setup?: (page: import('playwright-core').Page) => Promise<void>}} [options] `setup` runs before the page loads
 */
export async function openPetPage(browser, base, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 364, height: 454 },
    ...(options.timezoneId ? { timezoneId: options.timezoneId } : {}),
  });
  const page = await context.newPage();
  await options.setup?.(page);
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });

  // Storage seeded once, before the page's first script, as an earlier run would have left it.
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, options.storage ?? {});
  await page.addInitScript(installDrivenClock, options.hz ?? 120);
  await page.addInitScript(installOverlayProbe);
  await page.addInitScript(installFakeEngineState, options.engine ?? {});
  if (options.shell !== false) {
    const monitor = {
      name: 'fake', scaleFactor: 1, position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 },
      workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1032 } },
    };
    await page.addInitScript(installFakeShell, {
      rejects: [], hangs: [], held: [], monitor, position: { x: 1532, y: 618 }, scale: 1, ...(options.shell ?? {}),
    });
  }
  await page.route('**/engines/loader.js', (route) =>
    route.fulfill({ status: 200, contentType: 'text/javascript', body: FAKE_ENGINE_MODULE }));
  // The OBS address serves the pet page, as the bridge does.
  await page.route(/\/obs\/?(\?.*)?$/, async (route) => {
    const res = await route.fetch({ url: `${base}/index.html` });
    await route.fulfill({ response: res });
  });
  await page.goto(`${base}${options.path ?? '/index.html'}`);
  // Let the modules load and start-up run its first steps.
  await page.waitForFunction(() => window.__MIZZLET_AI_DEBUG && window.__fakeEngine.created.length > 0);
  await advance(page, 0);
  return { page, context, problems };
}

/** @param {import('playwright-core').Page} page @param {number} ms */
export const advance = (page, ms) => page.evaluate((t) => window.__clock.advance(t), ms);
