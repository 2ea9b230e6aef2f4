// The peek shortcut in the real program under a virtual display, pressed as soon as the pet
// window shows, while its page still loads: the native side keeps the command until the page has
// placed and sized the window, so it docks flush at the screen's right edge, where a later
// Ctrl+Shift+H docks it, not where a window of the first size would stand; the same when its web
// process ends before the page is there. MIZZLET_BIN names the executable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import { promisify } from 'node:util';

import { PET_SCREEN, PET_WINDOW, freePort, startDesktop, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;

/**
 * Runs the program in a fresh home until the pet window shows, then `act` with it; afterwards
 * waits for Ctrl+Shift+H, pressed once by `act`, to dock the window flush at the right edge.
 */
async function dockedAfter(homePrefix, act) {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  const home = await tempHome(homePrefix);
  const app = startDesktop(BIN, { ...home.env, MIZZLET_PORT: String(await freePort()) });
  try {
    const env = await waitFor('the display', () => app.display());
    const xdotool = async (...args) => (await promisify(execFile)('xdotool', args, { env })).stdout.trim();
    const pet = await waitFor('the pet window', async () =>
      (await xdotool('search', '--onlyvisible', '--name', '^Mizzlet$').catch(() => '')).split('\n').find(Boolean));
    await act({ app, pet, xdotool });
    const place = async () => (await xdotool('getwindowgeometry', pet)).match(/Position: (-?\d+),(-?\d+)/)?.slice(1).join(',');
    // At the scale for this screen (0.65), at the height start-up gave it.
    const docked = `${PET_SCREEN.width - PET_WINDOW.width},${PET_WINDOW.y}`;
    await waitFor(`the window docked at ${docked}`, async () => (await place()) === docked);
  } finally {
    await app.stop();
    await home.remove();
  }
}

test('Ctrl+Shift+H as the pet window shows docks it flush at the right edge', () =>
  dockedAfter('mizzlet-early-peek-e2e-', ({ xdotool }) => xdotool('key', 'ctrl+shift+h')));

/** The pids of the web processes that program `pid` started. */
async function webProcessesOf(pid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const end = stat.lastIndexOf(')');
    if (!stat.includes('(WebKitWebProces') || end < 0) continue;
    if (Number(stat.slice(end + 2).split(' ')[1]) === pid) found.push(Number(entry));
  }
  return found;
}

test('the pet\'s web process ending before its page is there: the page loads all the same and Ctrl+Shift+H docks it', () =>
  dockedAfter('mizzlet-reload-peek-e2e-', async ({ app, pet, xdotool }) => {
    // As the window shows, its page is still on its way. A web process is ended only once it
    // runs threads of its own: one that ends while it starts takes the program down with it.
    const pid = Number(await xdotool('getwindowpid', pet));
    const threads = async (webPid) => Number((await readFile(`/proc/${webPid}/status`, 'utf8')).match(/^Threads:\s+(\d+)/m)?.[1]);
    const ended = await waitFor('the web process under way', async () => {
      const found = await webProcessesOf(pid);
      return found.length > 0 && (await Promise.all(found.map(threads))).every((n) => n > 3) ? found : undefined;
    });
    for (const webPid of ended) process.kill(webPid, 'SIGKILL');
    await waitFor('the page loaded again', () => app.stderr.includes('the web process of window `main` crashed'));
    await xdotool('key', 'ctrl+shift+h');
  }));
