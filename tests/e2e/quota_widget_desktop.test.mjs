// The quota card in the real program under a virtual display. The fixture home holds a quota
// store with one hand-entered account whose card opens by itself at start, and a Codex login
// for discovery to find. xdotool adds an account through the card's editor as a person would
// (click, type, Enter); the account reaches the store file and the bridge's board, and the
// card shows one more account. Screenshots of the card before and after are kept as PNGs.
// MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set, where the PNGs go.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { keepShot, readScreen, startScreenDesktop, waitFor } from './support.mjs';
import { brightPixels, placedWindow, runTool as run } from './widget_window.mjs';

const BIN = process.env.MIZZLET_BIN;
// Where the stored position puts the card, and its size (logical = physical at scale 1).
const CARD = Object.freeze({ x: 100, y: 100, width: 420, height: 544 });
// The footer's add button inside the card window (body padding 20 / 26, card padding 12 / 10).
const ADD_BUTTON = Object.freeze({ x: CARD.x + 90, y: CARD.y + 496 });
// Where the second account's card is drawn once the board is read.
const SECOND_CARD = Object.freeze({ x: CARD.x + 40, y: CARD.y + 255, width: 340, height: 70 });
// A band of the list below the two accounts the card starts with: empty until the editor or a
// third account covers it.
const BELOW_CARDS = Object.freeze({ x: CARD.x + 40, y: CARD.y + 350, width: 340, height: 36 });

let desktop;
let store;

const base64url = (text) => Buffer.from(text).toString('base64url');

/** The store the fixture home starts with: one hand-entered account, the card opening by itself. */
function fixtureStore(now) {
  const item = {
    id: 'custom::1', provider: 'custom', account_id: 'team', account_label: 'team', is_active: false,
    name: 'Hand Entered', plan: 'Team', color: '#38bdf8', remaining_pct: 64, quota_known: true, cycle: 'daily',
    window_label: 'daily 窗', reset_at_ms: now + 5 * 3_600_000, auto_reset: true, secondary_window: null,
    reset_card: null, strengths: '', source: 'manual', used_today_tokens: 0, used_window_tokens: 0,
    used_today_usd: 0, extra_accounts_count: 0, last_seen_ms: now, usage_detail: '', expiring_hint: '',
    expiring_at_ms: 0, data_origin: 'manual', stale: false, note: '',
  };
  return {
    version: 4,
    widget: { auto_open: true, always_on_top: true, compact: false, theme: 'dark', opacity: 100, x: CARD.x, y: CARD.y },
    items: [item],
    hidden_ids: [],
  };
}

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop = await startScreenDesktop(BIN, 'mizzlet-quota', {
    prepare: async ({ path: home }) => {
      store = path.join(home, '.config/mizzlet/ai-quotas.json');
      await mkdir(path.dirname(store), { recursive: true });
      await writeFile(store, JSON.stringify(fixtureStore(Date.now()), null, 2), { mode: 0o600 });
      // A Codex login, as Codex leaves it: discovery reads the e-mail from the id token's claims.
      const claims = { email: 'found@example.com', 'https://api.openai.com/auth': { chatgpt_plan_type: 'plus', chatgpt_account_id: 'acct-e2e' } };
      const idToken = `${base64url('{"alg":"RS256","typ":"JWT"}')}.${base64url(JSON.stringify(claims))}.c2ln`;
      await mkdir(path.join(home, '.codex'), { recursive: true });
      await writeFile(path.join(home, '.codex/auth.json'), JSON.stringify({
        auth_mode: 'chatgpt', tokens: { id_token: idToken, access_token: 'ACCESS-SECRET', account_id: 'acct-e2e' },
      }));
    },
  });
});

after(async () => {
  await desktop?.stop();
});

/** How many pixels of a rectangle differ from the same rectangle of another screen. */
function changedPixels(a, b, { x, y, width, height }) {
  let changed = 0;
  for (let j = y; j < y + height; j += 2) {
    for (let i = x; i < x + width; i += 2) {
      const p = a.pixel(i, j);
      const q = b.pixel(i, j);
      if (Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]) > 30) changed++;
    }
  }
  return changed;
}

/** How many pixels of a rectangle are not the black of an empty screen (every other one read). */
function litPixels(screen, { x, y, width, height }) {
  let lit = 0;
  for (let j = y; j < y + height; j += 2) {
    for (let i = x; i < x + width; i += 2) if (screen.pixel(i, j).some((c) => c > 24)) lit++;
  }
  return lit;
}

// Text on the dark card is brighter than this in every channel.
const BRIGHT = 150;

/** The bridge's board once `ready(items)` holds. */
const bridgeBoard = (ready) => waitFor('the board on the bridge', async () => {
  const { token } = JSON.parse(await readFile(path.join(desktop.home.path, '.config/mizzlet/bridge/mcp.json'), 'utf8'));
  const r = await fetch(`http://127.0.0.1:${desktop.port}/api/quotas`, { headers: { authorization: `Bearer ${token}` } });
  const body = await r.json();
  return Array.isArray(body.items) && ready(body.items) ? body : undefined;
});

const storedItems = async () => JSON.parse(await readFile(store, 'utf8')).items;

/** A wait whose failure says whether the program still runs and what it wrote last, beside a shot of the card. */
const waitApp = (what, probe) => waitFor(what, probe).catch(async (error) => {
  const shot = await readScreen(desktop.fbdir)
    .then((s) => keepShot('quota-widget-failed.png', s, CARD, desktop.home.path), () => 'no screen');
  const state = desktop.app.running ? 'still runs' : 'has ended';
  throw new Error(`${error.message}; the program ${state} (${shot}), its last output:\n${desktop.app.stderr.slice(-4000)}`);
});

test('the card opens by itself, lists the accounts, and an account added in its editor reaches the store', async () => {
  // The card comes up where it was left, drawn (not the black of an empty screen).
  await waitApp('the quota card on the screen', async () => litPixels(await readScreen(desktop.fbdir), CARD) > 5000 || undefined);
  const xenv = desktop.app.display();
  const id = await placedWindow(desktop.app, 'AI 额度与桌面卡片', CARD);

  // The board: the hand-entered account and the one discovery found, on the bridge too.
  const board = await bridgeBoard((items) => items.length >= 2);
  assert.deepEqual(board.items.map((i) => i.name).sort(), ['Codex', 'Hand Entered'], JSON.stringify(board));
  // Both accounts drawn: the band below them is the empty list's, which only the editor or a
  // third account changes.
  const earlier = await waitFor('the second account drawn', async () => {
    const s = await readScreen(desktop.fbdir);
    return brightPixels(s, SECOND_CARD, BRIGHT) > 50 ? s : undefined;
  });
  await keepShot('quota-widget-before.png', earlier, CARD, desktop.home.path);

  // Add an account as a person would: the footer button, once; a name, Enter.
  await run('xdotool', ['mousemove', String(ADD_BUTTON.x), String(ADD_BUTTON.y), 'click', '1'], xenv);
  const editor = await waitFor('the editor in the list\'s place', async () => {
    const s = await readScreen(desktop.fbdir);
    return changedPixels(s, earlier, BELOW_CARDS) > 300 ? s : undefined;
  });
  await keepShot('quota-widget-editor.png', editor, CARD, desktop.home.path);
  await run('xdotool', ['windowfocus', '--sync', id], xenv).catch(() => {});
  await run('xdotool', ['type', '--delay', '30', 'Typed In E2E'], xenv);
  await run('xdotool', ['key', 'Return'], xenv);

  const added = await waitApp('the new account in the store file', async () =>
    (await storedItems()).find((i) => i.id !== 'custom::1' && i.provider === 'custom'));
  assert.equal(added.name, 'Typed In E2E', JSON.stringify(added));
  assert.equal(added.provider, 'custom');
  assert.match(added.id, /^custom::\d+$/);
  assert.deepEqual([added.remaining_pct, added.quota_known, added.source, added.data_origin], [80, true, 'manual', 'manual']);
  assert.ok((await storedItems()).some((i) => i.id === 'custom::1'), 'the hand-entered account is kept');

  // The editor closes and the list has a third card where there was room before.
  const later = await waitFor('the list with the new account', async () => {
    const s = await readScreen(desktop.fbdir);
    return changedPixels(s, editor, BELOW_CARDS) > 300 && changedPixels(s, earlier, BELOW_CARDS) > 300 ? s : undefined;
  });
  await keepShot('quota-widget-after.png', later, CARD, desktop.home.path);
  await bridgeBoard((items) => items.some((i) => i.name === 'Typed In E2E'));
  assert.deepEqual(desktop.app.stderr.split('\n').filter((l) => /CONSOLE (JS )?ERROR/.test(l)), []);
});
