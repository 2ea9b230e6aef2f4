// The control centre of the real program as the end-to-end tests drive it: opened from the tray
// over D-Bus, found and clicked with xdotool, its skin buttons placed by the same page laid out in
// headless Chromium, and the bridge's mirror of the pet read back.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { clickTrayItem, launchChromium, startScreenDesktop, startSessionBus, waitFor } from './support.mjs';
import { startServer } from '../web/pages/harness.mjs';

const MENU_TITLE = 'Mizzlet · 控制中心';
export const MENU_WIDTH = 276;
export const OPEN_MENU_ITEM = '打开控制中心面板';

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
 * Opens the control centre from the tray on the bus at `busAddress` and gives its window once it
 * has left its first height and taken its content's.
 */
export async function openControlCentre(busAddress, xdotool) {
  assert.equal(await waitFor('the tray menu on the bus', () => clickTrayItem(busAddress, OPEN_MENU_ITEM)), true);
  return waitFor('the control centre sized to its content', async () => {
    const w = await menuWindow(xdotool);
    return w && w.height !== 560 ? w : undefined;
  });
}

/**
 * Where each skin's button lies in the control centre page while the pet wears the skin before
 * it in `order` (the capybara first), as Chromium lays it out. The picker shows five skins and
 * "更多" until expanded: a skin hidden there takes a click on "更多" first (`more`), and its place
 * (`button`) is taken in the expanded picker.
 */
export async function skinButtonOffsets(order) {
  const server = await startServer();
  const browser = await launchChromium();
  const centre = (box) => ({ x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) });
  try {
    const page = await browser.newPage({ viewport: { width: MENU_WIDTH, height: 560 } });
    await page.goto(`${server.base}/pet-menu.html`);
    await page.waitForFunction(() => window.__MIZZLET_MENU_DEBUG);
    const offsets = {};
    let current = 'capybara';
    for (const skin of order) {
      await page.evaluate((s) => window.__MIZZLET_MENU_DEBUG.applyState({ skin: s, customPets: [], scale: 0.65 }), current);
      const button = page.locator(`[data-skin="${skin}"]`);
      let more = null;
      if (!(await button.isVisible())) {
        more = centre(await page.locator('#skin-more-btn').boundingBox());
        await page.locator('#skin-more-btn').click();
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
