// The kelo widget in the real program under a virtual display. The fixture home holds the
// widget's preferences (open at start, on the desktop layer, at a stored place, dark, opaque)
// and a Claude Code log with 2,000,000 tokens spent a minute ago. The card opens by itself
// below other windows, at its place and size, and draws today's tokens (a wide "2.00M" beside
// the lone "0" of the keys). A screenshot of the card is kept as a PNG.
// MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set, where the PNG goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { keepShot, readScreen, startScreenDesktop, waitFor } from './support.mjs';
import { brightPixels, placedWindow, runTool } from './widget_window.mjs';

const BIN = process.env.MIZZLET_BIN;
// The stored place and the wide card's size (logical = physical at scale 1).
const CARD = Object.freeze({ x: 100, y: 100, width: 412, height: 324 });
// The two headline figures: keys on the left half of the card, tokens on the right.
const KEYS_FIGURE = Object.freeze({ x: CARD.x + 20, y: CARD.y + 50, width: 180, height: 70 });
const TOKENS_FIGURE = Object.freeze({ x: CARD.x + 205, y: CARD.y + 50, width: 190, height: 70 });

let desktop;
let prefs;

/** One assistant turn of Claude Code's log, as Claude Code writes it. */
function claudeLine(at, id, usage) {
  return `${JSON.stringify({
    type: 'assistant', timestamp: new Date(at).toISOString(), requestId: id,
    message: { id, role: 'assistant', model: 'claude-sonnet-4-20250514', content: [{ type: 'text', text: 'ok' }], usage },
  })}\n`;
}

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop = await startScreenDesktop(BIN, 'mizzlet-kelo', {
    prepare: async ({ path: home, env }) => {
      prefs = path.join(env.XDG_CONFIG_HOME, 'mizzlet/kelo-widget.json');
      await mkdir(path.dirname(prefs), { recursive: true });
      await writeFile(prefs, JSON.stringify({
        auto_open: true, always_on_top: false, compact: false, theme: 'dark', opacity: 100, x: CARD.x, y: CARD.y,
      }, null, 2));
      const log = path.join(home, '.claude/projects/-home-dev-app/session.jsonl');
      await mkdir(path.dirname(log), { recursive: true });
      await writeFile(log, claudeLine(Date.now() - 60_000, 'req-e2e-1',
        { input_tokens: 300_000, cache_creation_input_tokens: 0, cache_read_input_tokens: 1_600_000, output_tokens: 100_000 }));
    },
  });
});

after(async () => {
  await desktop?.stop();
});

// Figures on the dark card are brighter than this in every channel.
const BRIGHT = 170;

test('the widget opens by itself on the desktop layer with today\'s tokens', async () => {
  const screen = await waitFor('the tokens drawn on the card', async () => {
    if (!desktop.app.running) throw new Error(`the program ended:\n${desktop.app.stderr}`);
    const s = await readScreen(desktop.fbdir);
    const keys = brightPixels(s, KEYS_FIGURE, BRIGHT);
    const tokens = brightPixels(s, TOKENS_FIGURE, BRIGHT);
    return keys > 20 && tokens > 2.5 * keys ? s : undefined;
  });
  await keepShot('kelo-widget.png', screen, CARD, desktop.home.path);

  const id = await placedWindow(desktop.app, '今日战况桌面小组件', CARD);
  const state = await runTool('xprop', ['-id', id, '_NET_WM_STATE'], desktop.app.display());
  assert.match(state, /_NET_WM_STATE_BELOW/, state);
  assert.doesNotMatch(state, /_NET_WM_STATE_ABOVE/, state);
  assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/, state);

  // Opening it found nothing to change: the stored preferences are as they were written.
  const stored = JSON.parse(await readFile(prefs, 'utf8'));
  assert.deepEqual([stored.always_on_top, stored.x, stored.y], [false, CARD.x, CARD.y]);
});
