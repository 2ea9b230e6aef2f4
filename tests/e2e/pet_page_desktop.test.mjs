// The real program under a virtual display: the pet window loads the pet page from the
// embedded set and runs its start-up without a console error. The pages' console is copied
// out (MIZZLET_CONSOLE=1; WebKit writes it to standard error); the screen is read from the
// file Xvfb keeps its frame buffer in (-fbdir), and a screenshot of the window is kept as a
// PNG for a person to look at. MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set,
// where the PNG goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { freePort, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const SCREEN = { width: 1920, height: 1080 };
// Where the setup places the pet window on this screen, at the recommended scale 0.65.
const WINDOW = { x: 1532, y: 618, width: 364, height: 454 };

/**
 * The screen as Xvfb keeps it: an XWD image (big-endian header, then the colour map, then
 * rows of 32-bit pixels). Returns a reader of RGB at a point.
 */
async function readScreen(fbdir) {
  const data = await readFile(path.join(fbdir, 'Xvfb_screen0'));
  const u32 = (i) => data.readUInt32BE(i * 4);
  const [headerSize, , , , , , , byteOrder, , , , bitsPerPixel, bytesPerLine, , redMask, , , , , ncolors] =
    Array.from({ length: 20 }, (_, i) => u32(i));
  assert.equal(bitsPerPixel, 32);
  const base = headerSize + ncolors * 12;
  const pixel = (x, y) => {
    const at = base + y * bytesPerLine + x * 4;
    const v = byteOrder === 0 ? data.readUInt32LE(at) : data.readUInt32BE(at);
    const rgb = [(v >> 16) & 255, (v >> 8) & 255, v & 255];
    return redMask === 0xff0000 ? rgb : rgb.reverse();
  };
  return { pixel };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A PNG of the rectangle, for a person to look at. */
function pngOf(screen, { x, y, width, height }) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let j = 0; j < height; j++) {
    const row = j * (width * 3 + 1);
    for (let i = 0; i < width; i++) rows.set(screen.pixel(x + i, y + j), row + 1 + i * 3);
  }
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(typed));
    return Buffer.concat([len, typed, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const desktop = {};

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.home = await tempHome('mizzlet-pet-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-pet-fb-'));
  desktop.stdout = '';
  desktop.stderr = '';
  const env = {
    PATH: process.env.PATH, LANG: 'C.UTF-8', ...desktop.home.env, MIZZLET_CONSOLE: '1',
    MIZZLET_PORT: String(await freePort()),
  };
  // The display's frame buffer goes to a file, where the test reads the screen.
  const screen = `-screen 0 ${SCREEN.width}x${SCREEN.height}x24 -fbdir ${desktop.fbdir}`;
  const child = spawn('xvfb-run', ['-a', '-s', screen, BIN], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  child.stdout.setEncoding('utf8').on('data', (chunk) => (desktop.stdout += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk) => (desktop.stderr += chunk));
  desktop.child = child;
  desktop.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  desktop.running = true;
  desktop.exited.then(() => (desktop.running = false));
});

after(async () => {
  if (desktop.running) process.kill(-desktop.child.pid, 'SIGTERM');  // the group started above
  if (desktop.child) await desktop.exited;
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

/** The pages' console lines ("<source>:<line>:<column>: CONSOLE <LEVEL> <text>"), wherever WebKit writes them. */
const consoleLines = () => `${desktop.stdout}\n${desktop.stderr}`.split('\n').filter((line) => line.includes(' CONSOLE '));
const consoleErrors = () => consoleLines().filter((line) => /\bCONSOLE (JS )?ERROR\b/.test(line));

test('the pet window runs the pet page: error screen without a pet engine, no console error', async () => {
  // No pet engine is built in yet, so start-up ends on the page's error screen: white over the
  // whole window, the reason in red.
  const screen = await waitFor('the pet page\'s error screen in the pet window', async () => {
    if (!desktop.running) return `the program ended:\n${desktop.stdout}${desktop.stderr}`;
    const s = await readScreen(desktop.fbdir);
    const white = [[4, 4], [WINDOW.width - 5, 4], [4, WINDOW.height - 5], [WINDOW.width - 5, WINDOW.height - 5]]
      .every(([dx, dy]) => s.pixel(WINDOW.x + dx, WINDOW.y + dy).every((c) => c === 255));
    return white ? s : undefined;
  });
  assert.equal(typeof screen, 'object', screen);
  const shotDir = process.env.MIZZLET_SHOT_DIR ?? desktop.home.path;
  const shot = path.join(shotDir, 'pet-window.png');
  await writeFile(shot, pngOf(screen, WINDOW));
  if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${shot}`);

  // Red text on it: the reason is written, not just a white box.
  let red = 0;
  for (let y = WINDOW.y; y < WINDOW.y + 60; y++) {
    for (let x = WINDOW.x; x < WINDOW.x + WINDOW.width; x++) {
      const [r, g, b] = screen.pixel(x, y);
      if (r > 150 && g < 120 && b < 120) red++;
    }
  }
  assert.ok(red > 20, `the error text shows (${red} red pixels)`);
  // Outside the window the screen is untouched.
  assert.deepEqual(screen.pixel(WINDOW.x - 10, WINDOW.y + 100), [0, 0, 0]);
  // The reason reaches the console as a warning: the missing engine, then the start-up.
  await waitFor('the start-up report on the console', async () =>
    consoleLines().some((line) => /CONSOLE WARN start-up failed/.test(line)), 10000);
  assert.ok(consoleLines().some((line) => /CONSOLE WARN live3d create failed capybara/.test(line)), consoleLines().join('\n'));
  assert.deepEqual(consoleErrors(), [], consoleLines().join('\n'));
});
