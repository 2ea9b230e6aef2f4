// The control centre of the real program under Xvfb, driven as a user would: the tray's
// "打开控制中心面板" (clicked over com.canonical.dbusmenu on a session bus of the test's own, as a
// panel would) opens the window beside the pet; a click on the doll there switches the pet
// (screenshots before and after are kept); a click elsewhere closes it. Without a window
// manager a click does not move the keyboard focus, so after clicking elsewhere the test gives
// the focus to the pet window itself, as a window manager would. MIZZLET_BIN names the
// executable; MIZZLET_SHOT_DIR, when set, where the PNGs go.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  PET_SCREEN, PET_WINDOW, freePort, launchChromium, pngOf, readScreen, startDesktop, tempHome, waitFor,
} from './support.mjs';
import { startServer } from '../web/pages/harness.mjs';

const BIN = process.env.MIZZLET_BIN;
const run = promisify(execFile);
const MENU_TITLE = 'Mizzlet · 控制中心';
const MENU_WIDTH = 276;
// The part of the screen a person would look at: the pet window and the control centre beside it.
const VIEW = Object.freeze({ x: 1180, y: 380, width: PET_SCREEN.width - 1180, height: PET_SCREEN.height - 380 });

const desktop = {};

/** A session bus of the test's own, ended in `after` by its process id. */
async function startSessionBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => (out += chunk));
  const address = await waitFor('the session bus address', async () => (out.includes('\n') ? out.split('\n')[0].trim() : undefined), 10000);
  return { child, address };
}

/** Where the doll button's centre lies in the control centre page, as Chromium lays it out. */
async function dollButtonOffset() {
  const server = await startServer();
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: MENU_WIDTH, height: 560 } });
    await page.goto(`${server.base}/pet-menu.html`);
    await page.waitForFunction(() => window.__MIZZLET_MENU_DEBUG);
    await page.evaluate(() => window.__MIZZLET_MENU_DEBUG.applyState({ skin: 'capybara', customPets: [], scale: 0.65 }));
    const box = await page.locator('[data-skin="doll"]').boundingBox();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  } finally {
    await browser.close();
    await server.close();
  }
}

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.doll = await dollButtonOffset();
  desktop.bus = await startSessionBus();
  desktop.home = await tempHome('mizzlet-menu-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-menu-fb-'));
  desktop.port = await freePort();
  desktop.app = startDesktop(BIN, {
    ...desktop.home.env, MIZZLET_CONSOLE: '1', MIZZLET_PORT: String(desktop.port), NO_AT_BRIDGE: '1',
    DBUS_SESSION_BUS_ADDRESS: desktop.bus.address,
  }, { screen: `-screen 0 ${PET_SCREEN.width}x${PET_SCREEN.height}x24 -fbdir ${desktop.fbdir}` });
});

after(async () => {
  await desktop.app?.stop();
  desktop.bus?.child.kill('SIGTERM');
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

const consoleLines = () => `${desktop.app.stdout}\n${desktop.app.stderr}`.split('\n').filter((line) => line.includes(' CONSOLE '));
const xdotool = async (...args) => (await run('xdotool', args, { env: desktop.app.display() })).stdout.trim();
// gdbus prints the labels in the locale's character set: UTF-8 for the Chinese ones.
const gdbus = async (...args) => (await run('gdbus', ['call', '--session', '--timeout', '3', ...args],
  { env: { PATH: process.env.PATH, LANG: 'C.UTF-8', DBUS_SESSION_BUS_ADDRESS: desktop.bus.address } })).stdout;

/** The visible control-centre window's geometry, or undefined. */
async function menuWindow() {
  const ids = (await xdotool('search', '--onlyvisible', '--name', '控制中心').catch(() => '')).split('\n').filter(Boolean);
  for (const id of ids) {
    if ((await xdotool('getwindowname', id)) !== MENU_TITLE) continue;
    const geometry = await xdotool('getwindowgeometry', '--shell', id);
    const v = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
    return { id, x: v.X, y: v.Y, width: v.WIDTH, height: v.HEIGHT };
  }
  return undefined;
}

/** Clicks the tray item labelled `label` as a panel does: over dbusmenu, from another connection. */
async function clickTrayItem(label) {
  const menuPath = '/org/ayatana/NotificationItem/main_tray/Menu';
  const names = (await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames')).match(/':[0-9.]+'/g).map((n) => n.slice(1, -1));
  for (const name of names) {
    const layout = await gdbus('--dest', name, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]')
      .catch(() => null);
    if (!layout) continue;
    const escaped = label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const found = layout.match(new RegExp(`\\((\\d+), \\{[^}]*'label': <'${escaped}'>`));
    if (!found) continue;
    await gdbus('--dest', name, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event', '--', found[1], 'clicked', '<int32 0>', '0');
    return true;
  }
  return undefined;
}

/** The bridge's mirror of the pet, which the pet page keeps up to date. */
async function bridgeSkin() {
  const { token } = JSON.parse(await readFile(path.join(desktop.home.path, '.config/mizzlet/bridge/mcp.json'), 'utf8'));
  const res = await fetch(`http://127.0.0.1:${desktop.port}/api/state`, { headers: { Authorization: `Bearer ${token}` } });
  return (await res.json()).skin;
}

const drawn = (screen, x, y) => screen.pixel(x, y).some((c) => c > 8);
async function shot(name, screen) {
  const dir = process.env.MIZZLET_SHOT_DIR ?? desktop.home.path;
  const file = path.join(dir, name);
  await writeFile(file, pngOf(screen, VIEW));
  if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${file}`);
}

test('the tray opens the control centre beside the pet; the doll chosen there switches the pet; a click elsewhere closes it', async () => {
  // The pet page is up once it has drawn something in the pet window.
  const petShown = await waitFor('the pet drawn', async () => {
    if (!desktop.app.running) return 'ended';
    if (!desktop.app.display()) return undefined;
    const s = await readScreen(desktop.fbdir);
    let n = 0;
    for (let y = PET_WINDOW.y; y < PET_WINDOW.y + PET_WINDOW.height; y += 4) {
      for (let x = PET_WINDOW.x; x < PET_WINDOW.x + PET_WINDOW.width; x += 4) if (drawn(s, x, y)) n++;
    }
    return n > 200 ? 'shown' : undefined;
  });
  assert.equal(petShown, 'shown', `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);

  assert.equal(await waitFor('the tray menu on the bus', () => clickTrayItem('打开控制中心面板')), true);
  const menu = await waitFor('the control centre sized to its content', async () => {
    const w = await menuWindow();
    return w && w.height !== 560 ? w : undefined;
  });
  // Left of the pet window, overlapping it by 8 px; its bottom 16 px below the pet window's,
  // kept on the screen.
  assert.equal(menu.width, MENU_WIDTH);
  assert.equal(menu.x, PET_WINDOW.x - MENU_WIDTH + 8);
  assert.equal(menu.y + menu.height, Math.min(PET_WINDOW.y + PET_WINDOW.height + 16, PET_SCREEN.height));
  assert.ok(menu.height >= 380 && menu.height <= 760, `${menu.height}`);
  // The page repaints at its new height a moment after the window took it: the panel reaches
  // down to 20 px above the window's bottom edge (the body's padding).
  const before = await waitFor('the control centre painted at its height', async () => {
    const s = await readScreen(desktop.fbdir);
    return drawn(s, menu.x + 40, menu.y + menu.height - 24) ? s : undefined;
  });
  await shot('menu-before.png', before);
  const beforeSkin = await bridgeSkin();
  assert.notEqual(beforeSkin, 'doll');

  await xdotool('mousemove', String(menu.x + desktop.doll.x), String(menu.y + desktop.doll.y), 'click', '1');
  // The choice reaches the pet page, which switches and tells the bridge; the window hides.
  assert.equal(await waitFor('the pet switched to the doll', async () => ((await bridgeSkin()) === 'doll' ? 'doll' : undefined)), 'doll');
  await waitFor('the control centre hidden', async () => ((await menuWindow()) ? undefined : true));
  const after = await waitFor('the doll drawn', async () => {
    const s = await readScreen(desktop.fbdir);
    let changed = 0;
    for (let y = PET_WINDOW.y; y < PET_WINDOW.y + PET_WINDOW.height; y += 2) {
      for (let x = PET_WINDOW.x; x < PET_WINDOW.x + PET_WINDOW.width; x += 2) {
        if (before.pixel(x, y).some((c, i) => Math.abs(c - s.pixel(x, y)[i]) > 40)) changed++;
      }
    }
    return changed > 500 ? s : undefined;
  });
  await shot('menu-after.png', after);

  // Opened again, then a click elsewhere: the window hides once the opening's grace is over.
  assert.equal(await clickTrayItem('打开控制中心面板'), true);
  await waitFor('the control centre shown again', menuWindow);
  const pet = (await xdotool('search', '--onlyvisible', '--name', '^Mizzlet$')).split('\n')[0];
  const closed = await waitFor('the control centre closed by a click elsewhere', async () => {
    await xdotool('mousemove', '200', '200', 'click', '1');
    await xdotool('windowfocus', pet);
    if (await menuWindow()) {
      await xdotool('windowfocus', (await menuWindow())?.id ?? pet).catch(() => {});
      return undefined;
    }
    return true;
  }, 20000);
  assert.equal(closed, true);
  const errors = consoleLines().filter((line) => /\bCONSOLE (JS )?ERROR\b/.test(line));
  assert.deepEqual(errors, [], consoleLines().join('\n'));
});
