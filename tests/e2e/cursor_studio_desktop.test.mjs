// The cursor studio in the real program under a virtual display with a session bus of its own:
// the tray's "action:cursor-studio" (clicked over com.canonical.dbusmenu, as a panel would)
// opens the studio; a click on its apply button installs the pack: the cursor files, our theme
// and the user's earlier setting in the settings store, the remembered state, the desktop's
// Xcursor theme. Each of the four packs is applied in turn, and a fresh X client (XCURSOR_PATH
// unset, so libXcursor searches where it searches for everyone) finds every role's names in the
// pack, by its frames and hotspot, and the server shows the pack's arrow. The restore button
// brings the user's earlier cursor theme back exactly; an earlier version's registry-hkcu.json
// is read and never written. A screenshot of the studio with its 17 cards is kept
// (MIZZLET_SHOT_DIR, else the temporary home). The button positions come from the same page laid
// out in headless Chromium at the window's size. MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { WITH_XVFB, freePort, launchChromium, pngOf, readScreen, tempHome, waitFor } from './support.mjs';
import { startServer } from '../web/pages/harness.mjs';
import { CURSOR_PACKS, CURSOR_STATES } from '../../web/cursor/cursor-packs.js';

const BIN = process.env.MIZZLET_BIN;
const PROBE = process.env.XCURSOR_PROBE;
const run = promisify(execFile);
const SCREEN = { width: 1920, height: 1080 };
const STUDIO = { width: 940, height: 720 };
const MENU_PATH = '/org/ayatana/NotificationItem/main_tray/Menu';

/** What an earlier version kept: a scheme naming no file of ours, the sizes. */
const EARLIER_REGISTRY = JSON.stringify({
  'Control Panel\\Cursors': {
    '': { type: 'REG_SZ', data: 'Windows Default' },
    Arrow: { type: 'REG_EXPAND_SZ', data: '%SystemRoot%\\cursors\\aero_arrow.cur' },
    Hand: { type: 'REG_EXPAND_SZ', data: '%SystemRoot%\\cursors\\aero_link.cur' },
    'Scheme Source': { type: 'REG_DWORD', data: 2 },
    CursorBaseSize: { type: 'REG_DWORD', data: 32 },
  },
  'Control Panel\\Cursors\\Schemes': {},
  'Software\\Microsoft\\Accessibility': { CursorSize: { type: 'REG_DWORD', data: 1 } },
});

const desktop = {};

/**
 * The program under dbus-run-session and a display of its own; the display, its cookie and the bus address
 * come first on standard output.
 */
function startOnBus(env) {
  const app = { stdout: '', stderr: '', running: true };
  const child = spawn('dbus-run-session', ['--', WITH_XVFB,
    `-screen 0 ${SCREEN.width}x${SCREEN.height}x24 -fbdir ${desktop.fbdir}`,
    'sh', '-c', 'printf "%s\\n%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" "$DBUS_SESSION_BUS_ADDRESS"; exec "$0"', BIN,
  ], { env: { PATH: process.env.PATH, LANG: 'C.UTF-8', ...env }, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  child.stdout.setEncoding('utf8').on('data', (c) => (app.stdout += c));
  child.stderr.setEncoding('utf8').on('data', (c) => (app.stderr += c));
  app.exited = new Promise((resolve) => child.on('exit', resolve));
  app.exited.then(() => (app.running = false));
  app.env = () => {
    const lines = app.stdout.split('\n');
    if (lines.length < 4) return undefined;
    return {
      PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: lines[0], XAUTHORITY: lines[1], DBUS_SESSION_BUS_ADDRESS: lines[2],
    };
  };
  app.stop = async () => {
    if (app.running) process.kill(-child.pid, 'SIGTERM');
    await app.exited;
  };
  return app;
}

/** Where the page puts its buttons in a 940 x 720 viewport, laid out by Chromium. */
async function buttonCentres() {
  const server = await startServer();
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: STUDIO });
    // The page as the program shows it once its first status is in (the platform badge grows).
    await page.addInitScript(() => {
      const status = { active: false, packId: null, packName: null, sizeId: null, sizePx: null, appliedAt: null, platform: 'linux', supported: true };
      window.__MIZZLET__ = {
        invoke: (cmd) => (cmd === 'get_cursor_theme_status' ? Promise.resolve(status) : Promise.reject(cmd)),
        listen: () => Promise.resolve(() => {}),
      };
    });
    await page.goto(`${server.base}/cursor-studio.html`);
    await page.waitForFunction(() => document.getElementById('status-pill').textContent === '当前：系统默认');
    await page.waitForFunction(() => document.querySelectorAll('.state-card').length === 17);
    const centre = (sel) => page.locator(sel).evaluate((e) => {
      const r = e.getBoundingClientRect();
      return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
    });
    const tabs = {};
    for (const pack of CURSOR_PACKS) tabs[pack.id] = await centre(`#pack-tabs [data-pack="${pack.id}"]`);
    return { apply: await centre('#apply-btn'), restore: await centre('#restore-btn'), tabs };
  } finally {
    await browser.close();
    await server.close();
  }
}

const xenv = () => desktop.app.env();
const xdotool = (...args) => run('xdotool', args, { env: xenv() });
// Labels are UTF-8 only under a UTF-8 locale; a name that does not answer is given up soon.
const gdbus = (...args) => run('gdbus', ['call', '--session', '--timeout', '3', ...args], { env: xenv() });
const dataDir = () => path.join(desktop.home.env.XDG_DATA_HOME, 'com.osmir.mizzlet');
const readJson = async (file) => JSON.parse(await readFile(file, 'utf8'));
/** What a program started now gets for the cursor names (see xcursor_probe.cpp). */
// Only the home: Debian 12's libXcursor looks in ~/.icons, whatever the XDG variables say.
const probe = async () => JSON.parse((await run(PROBE, [], { env: { ...xenv(), HOME: desktop.home.path } })).stdout);
// The user's cursor theme before any pack: one the system has, in the resources as xrdb sets them.
const USER_THEME = 'Adwaita';

/**
 * Every name of every role comes from the pack: its 8 frames at the bitmap side, its hotspot
 * scaled from the 128 grid; the server shows the pack's arrow.
 */
function assertPackShown(found, pack, side) {
  assert.equal(found.size, 64);
  const hot = (v) => Math.min(side - 1, Math.floor(v / 128 * side + 0.5));
  const byRole = Object.fromEntries(CURSOR_STATES.map((s) => [s.winKey, pack.hotspots[s.id]]));
  for (const [name, got] of Object.entries(found.names)) {
    const spot = byRole[got.role];
    assert.deepEqual([got.images, got.width, got.xhot, got.yhot], [pack.frameCount, side, hot(spot.hotX), hot(spot.hotY)],
      `${pack.id}: ${name} (${got.role}) in theme ${found.theme}`);
  }
  assert.deepEqual([found.server.width, found.server.xhot, found.server.yhot],
    [side, hot(byRole.Arrow.hotX), hot(byRole.Arrow.hotY)], `${pack.id}: the arrow the server shows`);
}

/** Clicks the tray item whose label starts with `label`, on whichever bus name exports the menu. */
async function clickTrayItem(label) {
  const { stdout: names } = await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames');
  for (const [name] of names.matchAll(/:\d+\.\d+/g)) {
    const layout = await gdbus('--dest', name, '--object-path', MENU_PATH, '--method', 'com.canonical.dbusmenu.GetLayout',
      '--', '0', '-1', '[]').then((r) => r.stdout, () => '');
    const item = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].find(([, , l]) => l.startsWith(label));
    if (!item) continue;
    await gdbus('--dest', name, '--object-path', MENU_PATH, '--method', 'com.canonical.dbusmenu.Event',
      '--', item[1], 'clicked', '<int32 0>', '0');
    return true;
  }
  return false;
}

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  assert.ok(PROBE, 'XCURSOR_PROBE must name the xcursor_probe executable');
  desktop.buttons = await buttonCentres();
  desktop.home = await tempHome('mizzlet-studio-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-studio-fb-'));
  await mkdir(path.join(desktop.home.env.XDG_DATA_HOME, 'com.osmir.mizzlet'), { recursive: true });
  await writeFile(path.join(desktop.home.env.XDG_DATA_HOME, 'com.osmir.mizzlet/registry-hkcu.json'), EARLIER_REGISTRY);
  desktop.app = startOnBus({
    ...desktop.home.env, MIZZLET_PORT: String(await freePort()), GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1',
  });
});

after(async () => {
  await desktop.app?.stop();
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

test('the tray opens the studio; apply installs the pack everywhere it goes; restore brings the user\'s scheme back', async () => {
  await waitFor('the display and the bus', async () => xenv());
  assert.ok(await waitFor('the tray menu on the bus', () => clickTrayItem('打开鼠标指针工坊')),
    `no tray menu:\n${desktop.app.stderr}`);
  const id = await waitFor('the studio window', async () => {
    const { stdout } = await xdotool('search', '--name', '鼠标指针美化');
    return stdout.trim().split('\n')[0] || undefined;
  });
  const { stdout: geometry } = await xdotool('getwindowgeometry', id);
  const [, x, y] = geometry.match(/Position: (\d+),(\d+)/).map(Number);
  const [, w, h] = geometry.match(/Geometry: (\d+)x(\d+)/).map(Number);
  assert.deepEqual([w, h], [STUDIO.width, STUDIO.height]);
  assert.deepEqual([x, y], [(SCREEN.width - w) / 2, (SCREEN.height - h) / 2], 'centred on the screen');
  const region = { x, y, width: w, height: h };
  const { stdout: hints } = await run('xprop', ['-id', id, 'WM_NORMAL_HINTS'], { env: xenv() });
  assert.match(hints, /minimum size: 760 by 580/);

  // The page is up once its 17 cards are drawn: the grid's rows show more than the card colour.
  await waitFor('the studio drawn', async () => {
    const s = await readScreen(desktop.fbdir);
    let coloured = 0;
    for (let j = 480; j < 700; j += 4) {
      for (let i = 20; i < 920; i += 4) {
        const [r, g, b] = s.pixel(x + i, y + j);
        if (Math.max(r, g, b) - Math.min(r, g, b) > 60) coloured++;
      }
    }
    return coloured > 400 ? s : undefined;
  });
  // The user's theme, as their session's xrdb would have set it.
  await run('xprop', ['-root', '-format', 'RESOURCE_MANAGER', '8s', '-set', 'RESOURCE_MANAGER', `Xcursor.theme:\t${USER_THEME}\n`],
    { env: xenv() });
  const earlier = await probe();
  assert.equal(earlier.theme, USER_THEME);

  const stateFile = path.join(dataDir(), 'cursor-theme-state.json');
  // The apply button's colour: each pack has its own; it fades while the studio is busy.
  const buttonAt = (screen) => screen.pixel(x + desktop.buttons.apply.x - 40, y + desktop.buttons.apply.y);
  const same = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 12);
  const idleCapybara = () => waitFor('the studio idle', async () => {
    const s = await readScreen(desktop.fbdir);
    const [r, g, b] = buttonAt(s);
    return r > 200 && g < 190 && b < 120 ? s : undefined;
  });
  const click = async (at) => {
    await xdotool('mousemove', String(x + at.x), String(y + at.y));
    await xdotool('click', '1');
  };
  // Every pack but the first (which the studio shows at start), each applied with a click.
  let shown = buttonAt(await idleCapybara());
  for (const pack of CURSOR_PACKS.slice(1)) {
    await click(desktop.buttons.tabs[pack.id]);
    const earlier = shown;
    shown = buttonAt(await waitFor(`${pack.id} on show`, async () => {
      const s = await readScreen(desktop.fbdir);
      return same(buttonAt(s), earlier) ? undefined : s;
    }));
    await click(desktop.buttons.apply);
    await waitFor(`${pack.id} installed`, async () => {
      const s = await readJson(stateFile).catch(() => undefined);
      return s?.active && s.packId === pack.id ? s : undefined;
    });
    await waitFor(`the studio idle after ${pack.id}`, async () => same(buttonAt(await readScreen(desktop.fbdir)), shown) || undefined);
    assertPackShown(await probe(), pack, 64);
  }
  await click(desktop.buttons.tabs.capybara);
  // Apply, as a click on the button.
  await click(desktop.buttons.apply);
  const state = await waitFor('the installed state', async () => {
    const s = await readJson(stateFile);
    return s.active && s.packId === 'capybara' ? s : undefined;
  });
  // The page is idle again once the apply button is its enabled orange: the apply has answered,
  // so all it writes is in place (the state is saved before the desktop and the store change).
  const applied = await idleCapybara();
  assert.deepEqual(
    [state.packId, state.packName, state.sizeId, state.sizePx, state.activeDir],
    ['capybara', '水豚噜噜', 'md', 64, 'capybara_64px'],
  );
  const pack = path.join(dataDir(), 'cursors/capybara_64px');
  assert.equal((await readdir(pack)).filter((f) => f.endsWith('.ani')).length, 17);
  const { stdout: resources } = await run('xprop', ['-root', 'RESOURCE_MANAGER'], { env: xenv() });
  // xprop shows the resource text escaped: a tab as "\t".
  const theme = resources.match(/Xcursor\.theme:(?:\\t|\s)*([\w.-]+)/)?.[1];
  assert.ok(theme?.startsWith('mizzlet-'), resources);
  const themeDir = path.join(desktop.home.env.XDG_DATA_HOME, 'icons', theme);
  assert.ok((await readdir(path.join(themeDir, 'cursors'))).includes('left_ptr'));
  // The store: our theme and size, and the user's theme from before the first pack.
  const settingsFile = path.join(dataDir(), 'cursor-settings.json');
  const settings = await readJson(settingsFile);
  assert.deepEqual(settings.theme, { name: theme, size: 64 });
  assert.deepEqual(settings.earlier.xResources, { theme: USER_THEME, size: null });

  // The theme is linked where older libXcursor looks, too.
  assert.equal(await readlink(path.join(desktop.home.path, '.icons', theme)), themeDir);
  // It shows the pack applied.
  assertPackShown(await probe(), CURSOR_PACKS[0], 64);
  const shotDir = process.env.MIZZLET_SHOT_DIR ?? desktop.home.path;
  const shot = async (name, screen) => {
    const file = path.join(shotDir, name);
    await writeFile(file, pngOf(screen, region));
    if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${file}`);
  };
  await shot('cursor-studio.png', applied);

  // Restore, as a click on its button.
  await click(desktop.buttons.restore);
  await waitFor('the restored state', async () => ((await readJson(stateFile)).active === false ? true : undefined));
  // Nothing of ours is set any more, the way back is used up (the state says inactive first, before
  // the desktop changes); the earlier version's file is as it was.
  await waitFor('the way back used up', async () => {
    const left = await readJson(settingsFile);
    return left.earlier === null && left.theme === null ? true : undefined;
  });
  assert.equal(await readFile(path.join(dataDir(), 'registry-hkcu.json'), 'utf8'), EARLIER_REGISTRY);
  await waitFor('the pack folders gone', async () => ((await readdir(path.join(dataDir(), 'cursors')).catch(() => [])).length === 0));
  const { stdout: later } = await run('xprop', ['-root', 'RESOURCE_MANAGER'], { env: xenv() });
  assert.doesNotMatch(later, /mizzlet-/);
  // A program started now gets the user's theme again, cursor for cursor; nothing of ours is left.
  assert.deepEqual(await probe(), earlier);
  assert.deepEqual((await readdir(path.join(desktop.home.path, '.icons')).catch(() => [])), []);
  assert.ok(desktop.app.running, desktop.app.stderr);

  // The 17 cards, scrolled into view.
  await xdotool('mousemove', String(x + 470), String(y + 600));
  for (let i = 0; i < 10; i++) await xdotool('click', '5');
  await shot('cursor-studio-cards.png', await waitFor('the grid scrolled up', async () => {
    const s = await readScreen(desktop.fbdir);
    const [r, g, b] = s.pixel(x + desktop.buttons.apply.x - 40, y + desktop.buttons.apply.y);
    return r > 200 && g < 190 && b < 120 ? undefined : s;  // the apply button has moved away
  }));
});
