// The peek shortcut in the real program under a virtual display, pressed as soon as the pet
// window shows, while its page still loads: the native side keeps the command until the page has
// placed and sized the window, so it docks flush at the screen's right edge, where a later
// Ctrl+Shift+H docks it, not where a window of the first size would stand. MIZZLET_BIN names
// the executable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { PET_SCREEN, PET_WINDOW, freePort, startDesktop, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;

test('Ctrl+Shift+H as the pet window shows docks it flush at the right edge', async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  const home = await tempHome('mizzlet-early-peek-e2e-');
  const app = startDesktop(BIN, { ...home.env, MIZZLET_PORT: String(await freePort()) });
  try {
    const env = await waitFor('the display', () => app.display());
    const xdotool = async (...args) => (await promisify(execFile)('xdotool', args, { env })).stdout.trim();
    const pet = await waitFor('the pet window', async () =>
      (await xdotool('search', '--onlyvisible', '--name', '^Mizzlet$').catch(() => '')).split('\n').find(Boolean));
    await xdotool('key', 'ctrl+shift+h');
    const place = async () => (await xdotool('getwindowgeometry', pet)).match(/Position: (-?\d+),(-?\d+)/)?.slice(1).join(',');
    // At the scale for this screen (0.65), at the height start-up gave it.
    const docked = `${PET_SCREEN.width - PET_WINDOW.width},${PET_WINDOW.y}`;
    await waitFor(`the window docked at ${docked}`, async () => (await place()) === docked);
  } finally {
    await app.stop();
    await home.remove();
  }
});
