// The control centre of the real program as the end-to-end tests drive it: opened from the tray
// over D-Bus, found and clicked with xdotool, its skin buttons placed by the same page laid out in
// headless Chromium, and the bridge's mirror of the pet read back.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  PET_SCREEN, PET_WINDOW, clickTrayItem, drawn, launchChromium, readScreen, startScreenDesktop, startSessionBus, timeLeft, waitFor,
} from './support.mjs';
import { startServer } from '../web/pages/harness.mjs';

const MENU_TITLE = 'Mizzlet · 控制中心';
export const MENU_WIDTH = 276;
export const OPEN_MENU_ITEM = '打开控制中心面板';
// The control centre's bottom edge: 16 px below the pet window's, kept on the screen.
export const MENU_BOTTOM = Math.min(PET_WINDOW.y + PET_WINDOW.height + 16, PET_SCREEN.height);
// Its height at each opening, before the page gives it its content's.
const OPENING_HEIGHT = 560;

/** xdotool on the display of a program from `startDesktop`; its output, trimmed. */
function xdotoolOn(app) {
  return async (...args) => (await promisify(execFile)('xdotool', args, { env: app.display() })).stdout.trim();
}

/**
 * The program as `startScreenDesktop` starts it (with `env` besides), on a session bus of the
 * test's own (`bus`) where its tray is clicked as a panel would, with `xdotool` on its display.
 * `stop()` ends both.
 */
export async function startWithTray(bin, prefix, env = {}) {
  const bus = await startSessionBus();
  let run;
  try {
    run = await startScreenDesktop(bin, prefix, { env: { NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: bus.address, ...env } });
  } catch (error) {
    bus.child.kill('SIGTERM');
    throw error;
  }
  const stop = async () => {
    await run.stop();
    bus.child.kill('SIGTERM');
  };
  return { ...run, bus, xdotool: xdotoolOn(run.app), stop };
}

/** The visible control-centre window's geometry, or undefined. */
export async function menuWindow(xdotool) {
  const ids = (await xdotool('search', '--onlyvisible', '--name', '控制中心').catch(() => '')).split('\n').filter(Boolean);
  for (const id of ids) {
    if ((await xdotool('getwindowname', id)) !== MENU_TITLE) continue;
    const geometry = await xdotool('getwindowgeometry', '--shell', id);
    const v = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
    return { id, x: v.X, y: v.Y, width: v.WIDTH, height: v.HEIGHT };
  }
  return undefined;
}

/**
 * The control centre of `run` (from `startWithTray`) once it has taken a height other than `from`
 * (the opening's, or the one it had before a click that changed its content) and settled there:
 * moved and resized (its bottom edge at MENU_BOTTOM) and painted at that height (the panel
 * reaches down to 20 px above the window's edge, where a growth leaves nothing drawn until the
 * page paints), so a click lands where the page laid out its controls.
 */
export async function settledMenu(run, from) {
  let last;
  try {
    return await waitFor(`the control centre settled at a height other than ${from}`, async () => {
      const w = last = await menuWindow(run.xdotool);
      if (!w || w.height === from || w.y + w.height !== MENU_BOTTOM) return undefined;
      return drawn(await readScreen(run.fbdir), w.x + 40, w.y + w.height - 30) ? w : undefined;
    });
  } catch (error) {
    throw new Error(`${error.message}; the window last seen: ${JSON.stringify(last ?? null)}`);
  }
}

/**
 * Opens the control centre of `run` (from `startWithTray`) with one click on its tray item, and
 * gives its window once it has left the opening height for its content's (`settledMenu`).
 */
export async function openControlCentre(run) {
  assert.equal(await waitFor('the tray menu on the bus', () => clickTrayItem(run.bus.address, OPEN_MENU_ITEM)), true);
  return settledMenu(run, OPENING_HEIGHT);
}

/**
 * Where each skin's button lies in the control centre page while the pet wears the skin before
 * it in `order` (the capybara first), as Chromium lays it out. The picker shows five skins and
 * "更多" until expanded: a skin hidden there takes a click on "更多" first (`more`), which makes
 * the page (and so the window) taller, and its place (`button`) is taken in the expanded picker.
 */
export async function skinButtonOffsets(order) {
  const server = await startServer();
  const browser = await launchChromium();
  const centre = (box) => ({ x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) });
  try {
    const page = await browser.newPage({ viewport: { width: MENU_WIDTH, height: OPENING_HEIGHT } });
    await page.goto(`${server.base}/pet-menu.html`);
    await page.waitForFunction(() => window.__MIZZLET_MENU_DEBUG, null, { timeout: timeLeft() });
    const contentHeight = () => page.evaluate(() => document.getElementById('menu').scrollHeight);
    const offsets = {};
    let current = 'capybara';
    for (const skin of order) {
      await page.evaluate((s) => window.__MIZZLET_MENU_DEBUG.applyState({ skin: s, customPets: [], scale: 0.65 }), current);
      const button = page.locator(`[data-skin="${skin}"]`);
      let more = null;
      if (!(await button.isVisible())) {
        more = centre(await page.locator('#skin-more-btn').boundingBox());
        const collapsed = await contentHeight();
        await page.locator('#skin-more-btn').click();
        // The window follows: a test waits for the taller window before it clicks in it.
        assert.ok(await contentHeight() > collapsed, 'the expanded picker makes the page taller');
      }
      const box = await button.boundingBox();
      assert.ok(box, `the ${skin} button shows while the pet is ${current}`);
      offsets[skin] = { more, button: centre(box) };
      current = skin;
    }
    return offsets;
  } finally {
    await browser.close();
    await server.close();
  }
}

/** The skin in the bridge's mirror of the pet, which the pet page keeps up to date. */
export async function bridgeSkin({ home, port }) {
  const { token } = JSON.parse(await readFile(path.join(home.path, '.config/mizzlet/bridge/mcp.json'), 'utf8'));
  const res = await fetch(`http://127.0.0.1:${port}/api/state`, { headers: { Authorization: `Bearer ${token}` } });
  return (await res.json()).skin;
}
