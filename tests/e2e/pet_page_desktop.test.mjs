// The real program under a virtual display: the pet window loads the pet page from the
// embedded set and runs its start-up without a console error. The pages' console is copied
// out (MIZZLET_CONSOLE=1; WebKit writes it to standard error); the screen is read from the
// file Xvfb keeps its frame buffer in (-fbdir), and a screenshot of the window is kept as a
// PNG for a person to look at. MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set,
// where the PNG goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { PET_SCREEN as SCREEN, PET_WINDOW as WINDOW, freePort, pngOf, readScreen, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;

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
