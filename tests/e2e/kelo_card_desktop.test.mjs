// The daily card in the real program under a virtual display. The tray's card item asks the
// pet page for the poster; the page renders it and hands it over, and the card window opens
// centred with the poster and the cache file beside our data. The same item again refreshes
// the open window in place (one window, a new cache file, the page's "refreshed" line), and
// Ctrl+C in the card window leaves the poster on the clipboard as image/png, read back by a
// small GTK probe as another program would. A screenshot of the window is kept.
// MIZZLET_BIN names the executable, CLIPBOARD_PROBE the probe; MIZZLET_SHOT_DIR, when set,
// where the PNG goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile, stat, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { PET_SCREEN, clickTrayItem, keepShot, readScreen, waitFor } from './support.mjs';
import { petDrawn } from './pet_window.mjs';
import { startWithTray } from './control_centre.mjs';

const BIN = process.env.MIZZLET_BIN;
const PROBE = process.env.CLIPBOARD_PROBE;
const CARD_ITEM = '生成今日 Kelo 战报（一键晒图）';
const TITLE = 'Mizzlet · 今日 Kelo Coding 战报';
// Centred on the screen, no window manager to add a frame.
const WINDOW = Object.freeze({
  x: (PET_SCREEN.width - 800) / 2, y: (PET_SCREEN.height - 624) / 2, width: 800, height: 624,
});
// Where the page shows the poster, between its header and its buttons.
const STAGE = Object.freeze({ x: WINDOW.x + 60, y: WINDOW.y + 120, width: 680, height: 340 });
// The page's status line at the bottom of the window.
const STATUS = Object.freeze({ x: WINDOW.x, y: WINDOW.y + WINDOW.height - 32, width: WINDOW.width, height: 32 });

let desktop, xdotool, scratch;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  assert.ok(PROBE, 'CLIPBOARD_PROBE must name the clipboard probe');
  desktop = await startWithTray(BIN, 'mizzlet-card');
  ({ xdotool } = desktop);
  scratch = await mkdtemp(path.join(tmpdir(), 'mizzlet-card-clip-'));
});

after(async () => {
  await desktop?.stop();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

/** The card windows on the display: their ids. */
async function cardWindows() {
  const ids = (await xdotool('search', '--onlyvisible', '--name', '今日 Kelo Coding 战报').catch(() => '')).split('\n').filter(Boolean);
  const named = [];
  for (const id of ids) if ((await xdotool('getwindowname', id)) === TITLE) named.push(id);
  return named;
}

async function geometry(id) {
  const shell = await xdotool('getwindowgeometry', '--shell', id);
  const v = Object.fromEntries(shell.split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
  return { x: v.X, y: v.Y, width: v.WIDTH, height: v.HEIGHT };
}

/** The cache file in our data folder under the XDG data home. */
async function cacheFile() {
  const data = desktop.home.env.XDG_DATA_HOME;
  for (const dir of await readdir(data).catch(() => [])) {
    const file = path.join(data, dir, 'kelo-card-latest.png');
    const info = await stat(file).catch(() => null);
    if (info) return { file, info };
  }
  return undefined;
}

/** Width and height of a PNG, or undefined when the bytes are not one. */
function pngSize(bytes) {
  const magic = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(magic) || bytes.toString('latin1', 12, 16) !== 'IHDR') return undefined;
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** How many distinct colours a rectangle of the screen holds: a picture has many. */
function colours(screen, { x, y, width, height }) {
  const seen = new Set();
  for (let j = y; j < y + height; j += 2) for (let i = x; i < x + width; i += 2) seen.add(screen.pixel(i, j).join(','));
  return seen.size;
}

/** Pixels of the status line in the page's "done" green. */
function greenPixels(screen) {
  let n = 0;
  for (let j = STATUS.y; j < STATUS.y + STATUS.height; j++) {
    for (let i = STATUS.x; i < STATUS.x + STATUS.width; i++) {
      const [r, g, b] = screen.pixel(i, j);
      if (g > 140 && r < 110 && b < 140 && g - r > 70) n++;
    }
  }
  return n;
}

const alive = () => {
  if (!desktop.app.running) throw new Error(`the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);
};

test('the tray\'s card item opens the card window with the poster, a second refreshes it, Ctrl+C copies the PNG', async () => {
  assert.equal(await petDrawn(desktop.app, desktop.fbdir), 'shown', `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);
  assert.equal(await waitFor('the tray menu on the bus', () => clickTrayItem(desktop.bus.address, CARD_ITEM)), true);

  const [id] = await waitFor('the card window', async () => {
    alive();
    const ids = await cardWindows();
    return ids.length ? ids : undefined;
  });
  assert.deepEqual(await geometry(id), WINDOW);
  const first = await waitFor('the cache file', cacheFile);
  assert.deepEqual(pngSize(await readFile(first.file)), { width: 960, height: 600 });
  const shown = await waitFor('the poster shown in the window', async () => {
    alive();
    const s = await readScreen(desktop.fbdir);
    return colours(s, STAGE) > 300 ? s : undefined;
  });
  await keepShot('kelo-card.png', shown, WINDOW, desktop.home.path);
  assert.equal(greenPixels(shown), 0, 'no status of a finished action yet');

  // Again: the pet page renders anew and the open window takes the new card.
  assert.equal(await clickTrayItem(desktop.bus.address, CARD_ITEM), true);
  await waitFor('the refreshed card in the open window', async () => {
    alive();
    const now = await cacheFile();
    if (!now || now.info.ino === first.info.ino) return undefined;
    return greenPixels(await readScreen(desktop.fbdir)) > 5 ? true : undefined;
  });
  assert.deepEqual(await cardWindows(), [id], 'the same window, not a second one');

  // Ctrl+C in the card window: the page asks for the image on the clipboard.
  await xdotool('windowfocus', '--sync', id);
  await xdotool('key', '--clearmodifiers', 'ctrl+c');
  const out = path.join(scratch, 'clipboard.png');
  const targets = await waitFor('image/png on the clipboard', () => new Promise((resolve) => {
    execFile(PROBE, [out], { env: desktop.app.display(), timeout: 20000 }, (error, stdout) => resolve(error ? undefined : stdout));
  }));
  assert.ok(targets.split('\n').includes('image/png'), targets);
  assert.deepEqual(pngSize(await readFile(out)), { width: 960, height: 600 });
});
