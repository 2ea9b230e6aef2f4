// The kelo widget in the real program under a virtual display. The fixture home holds the
// widget's preferences (open at start, on the desktop layer, at a stored place, dark, opaque)
// and a Claude Code log with 2,000,000 tokens spent a minute ago. The card opens by itself
// below other windows, at its place and size, and draws today's tokens (a wide "2.00M" beside
// the lone "0" of the keys). A screenshot of the card is kept as a PNG.
// MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set, where the PNG goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { freePort, pngOf, readScreen, startDesktop, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
// The stored place and the wide card's size (logical = physical at scale 1).
const CARD = Object.freeze({ x: 100, y: 100, width: 412, height: 324 });
// The two headline figures: keys on the left half of the card, tokens on the right.
const KEYS_FIGURE = Object.freeze({ x: CARD.x + 20, y: CARD.y + 50, width: 180, height: 70 });
const TOKENS_FIGURE = Object.freeze({ x: CARD.x + 205, y: CARD.y + 50, width: 190, height: 70 });

const desktop = {};

const run = (cmd, args, env) => new Promise((resolve, reject) =>
  execFile(cmd, args, { env }, (error, stdout) => (error ? reject(error) : resolve(stdout))));

/** One assistant turn of Claude Code's log, as Claude Code writes it. */
function claudeLine(at, id, usage) {
  return `${JSON.stringify({
    type: 'assistant', timestamp: new Date(at).toISOString(), requestId: id,
    message: { id, role: 'assistant', model: 'claude-sonnet-4-20250514', content: [{ type: 'text', text: 'ok' }], usage },
  })}\n`;
}

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.home = await tempHome('mizzlet-kelo-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-kelo-fb-'));
  const home = desktop.home.path;
  await mkdir(path.join(home, '.mizzlet'), { recursive: true });
  desktop.prefs = path.join(home, '.mizzlet/kelo-widget.json');
  await writeFile(desktop.prefs, JSON.stringify({
    auto_open: true, always_on_top: false, compact: false, theme: 'dark', opacity: 100, x: CARD.x, y: CARD.y,
  }, null, 2));
  const log = path.join(home, '.claude/projects/-home-dev-app/session.jsonl');
  await mkdir(path.dirname(log), { recursive: true });
  await writeFile(log, claudeLine(Date.now() - 60_000, 'req-e2e-1',
    { input_tokens: 300_000, cache_creation_input_tokens: 0, cache_read_input_tokens: 1_600_000, output_tokens: 100_000 }));
  desktop.port = await freePort();
  desktop.app = startDesktop(BIN, { ...desktop.home.env, MIZZLET_PORT: String(desktop.port) },
    { screen: `-screen 0 1920x1080x24 -fbdir ${desktop.fbdir}` });
});

after(async () => {
  await desktop.app?.stop();
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

/** How many pixels of a rectangle are bright, as figures on the dark card are. */
function brightPixels(screen, { x, y, width, height }) {
  let bright = 0;
  for (let j = y; j < y + height; j++) {
    for (let i = x; i < x + width; i++) if (screen.pixel(i, j).every((c) => c > 170)) bright++;
  }
  return bright;
}

test('the widget opens by itself on the desktop layer with today\'s tokens', async () => {
  // A web view starts slowly on a busy machine: the bound only guards against a hang.
  const screen = await waitFor('the tokens drawn on the card', async () => {
    if (!desktop.app.running) throw new Error(`the program ended:\n${desktop.app.stderr}`);
    const s = await readScreen(desktop.fbdir);
    const keys = brightPixels(s, KEYS_FIGURE);
    const tokens = brightPixels(s, TOKENS_FIGURE);
    return keys > 20 && tokens > 2.5 * keys ? s : undefined;
  }, 180000);
  const file = path.join(process.env.MIZZLET_SHOT_DIR ?? desktop.home.path, 'kelo-widget.png');
  await writeFile(file, pngOf(screen, CARD));
  if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${file}`);

  const xenv = desktop.app.display();
  const ids = (await run('xdotool', ['search', '--name', '今日战况桌面小组件'], xenv)).trim().split('\n');
  assert.equal(ids.length, 1, 'one kelo widget window');
  const geometry = await run('xdotool', ['getwindowgeometry', ids[0]], xenv);
  assert.match(geometry, new RegExp(`Position: ${CARD.x},${CARD.y}\\b`), geometry);
  assert.match(geometry, /Geometry: 412x324/, geometry);
  const state = await run('xprop', ['-id', ids[0], '_NET_WM_STATE'], xenv);
  assert.match(state, /_NET_WM_STATE_BELOW/, state);
  assert.doesNotMatch(state, /_NET_WM_STATE_ABOVE/, state);
  assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/, state);

  // Opening it found nothing to change: the stored preferences are as they were written.
  const stored = JSON.parse(await readFile(desktop.prefs, 'utf8'));
  assert.deepEqual([stored.always_on_top, stored.x, stored.y], [false, CARD.x, CARD.y]);
});
