// Every pet engine in the real pet window under Xvfb (WebKitGTK draws its WebGL there): the
// program starts on a saved workshop pet, then an agent's `switch_skin` over the bridge mounts
// each built-in skin that has an engine on disk; each draws a silhouette in the window with no
// failure screen, and the page's console tells of no WebGL error or warning and no context lost
// (each engine starts on its kind's kept context as on a fresh one). Twenty more switches leave
// the page drawing and WebKit never has to drop an old context for a new one (so each engine
// gave its context back). A second start shows the
// other workshop pet. Workshop pets are stored where the pet page reads them: WebKit's local
// storage file of the app origin, a SQLite table of UTF-16 values. Screenshots go to
// MIZZLET_SHOT_DIR (else the temporary home). MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  PET_SCREEN, PET_WINDOW, consoleFault, consoleLines, drawn, freePort, keepShot, readScreen, startDesktop, tempHome, waitFor,
} from './support.mjs';
import { SKINS } from '../../web/shared/skins.js';
import { ENGINE_IDS } from '../../web/engines/loader.js';

const BIN = process.env.MIZZLET_BIN;
const SKIN_IDS = SKINS.map((s) => s.live3d).filter((id) => ENGINE_IDS.includes(id));
const PETS = [
  { format: 'mizzlet-pet', version: 2, id: 'pet-a', name: '团子', author: 'e2e', createdAt: 1,
    colors: { primary: '#f2c38f', secondary: '#fff4e6', accent: '#ff8fa3', outline: '#3b2f2f' },
    parts: { ears: 'bunny', tail: 'long', eyes: 'sparkle', mouth: 'cat', accessory: 'crown' } },
  { format: 'mizzlet-pet', version: 2, id: 'pet-b', name: 'Blue', author: 'e2e', createdAt: 2,
    colors: { primary: '#3a7bff', secondary: '#ffffff', accent: '#ff5d8f', outline: '#1d2340' },
    parts: { ears: 'pointy', tail: 'fluffy', eyes: 'round', mouth: 'smile', accessory: 'none' }, shape: { head: 1.2, body: 0.9, ear: 1.3 } },
];

const desktop = {};

/** Stores the saved workshop pets and the active one as the pet page leaves them. */
async function storeWorkshopPets(home, activeId) {
  const dir = path.join(home.env.XDG_DATA_HOME, 'com.osmir.mizzlet/webview/data/localstorage');
  await mkdir(dir, { recursive: true });
  const file = path.join(dir, 'mizzlet_localhost_0.localstorage');
  await rm(file, { force: true });
  const hex = (text) => Buffer.from(text, 'utf16le').toString('hex');
  await promisify(execFile)('sqlite3', [file,
    'CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);' +
    `INSERT INTO ItemTable VALUES ('mizzlet.customPets', X'${hex(JSON.stringify(PETS))}');` +
    `INSERT INTO ItemTable VALUES ('mizzlet.activeCustomPetId', X'${hex(activeId)}');`]);
}

async function start() {
  desktop.port = await freePort();
  desktop.app = startDesktop(BIN, { ...desktop.home.env, MIZZLET_CONSOLE: '1', MIZZLET_PORT: String(desktop.port) },
    { screen: `-screen 0 ${PET_SCREEN.width}x${PET_SCREEN.height}x24 -fbdir ${desktop.fbdir}` });
}

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.home = await tempHome('mizzlet-engines-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-engines-fb-'));
  await storeWorkshopPets(desktop.home, 'pet-a');
  await start();
});

after(async () => {
  await desktop.app?.stop();
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

const failures = () => consoleLines(desktop.app).filter((line) => consoleFault(line) || /live3d create failed|start-up failed/.test(line));

async function bridge(route, body) {
  const { token } = JSON.parse(await readFile(path.join(desktop.home.path, '.config/mizzlet/bridge/mcp.json'), 'utf8'));
  const res = await fetch(`http://127.0.0.1:${desktop.port}${route}`, {
    method: body ? 'POST' : 'GET', body: body ? JSON.stringify(body) : undefined,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
  });
  return res.json();
}

/** Drawn pixels of the pet window, sampled every 2 px, and a fingerprint of their colours. */
function look(screen) {
  let n = 0, sum = 0;
  for (let y = PET_WINDOW.y; y < PET_WINDOW.y + PET_WINDOW.height; y += 2) {
    for (let x = PET_WINDOW.x; x < PET_WINDOW.x + PET_WINDOW.width; x += 2) {
      if (!drawn(screen, x, y)) continue;
      n++;
      const [r, g, b] = screen.pixel(x, y);
      sum += r * 3 + g * 5 + b * 7;
    }
  }
  return { n, tint: n ? Math.round(sum / n) : 0 };
}
const cells = (PET_WINDOW.width / 2) * (PET_WINDOW.height / 2);

/** Waits until the window shows a pet that stays put for a moment, keeps a screenshot. */
async function settled(name) {
  let last = null;
  const found = await waitFor(`${name} drawn in the pet window`, async () => {
    if (!desktop.app.running) return 'ended';
    const s = await readScreen(desktop.fbdir);
    const l = look(s);
    const same = last && Math.abs(l.n - last.n) < cells * 0.01;
    last = l;
    return l.n > cells * 0.06 && same ? { screen: s, ...l } : undefined;
  });
  assert.notEqual(found, 'ended', `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);
  await keepShot(`engine-${name}-window.png`, found.screen, PET_WINDOW, desktop.home.path);
  for (const [dx, dy] of [[2, 2], [PET_WINDOW.width - 3, 2]]) {
    assert.ok(!drawn(found.screen, PET_WINDOW.x + dx, PET_WINDOW.y + dy), `${name}: transparent at ${dx},${dy}`);
  }
  return found;
}

async function switchTo(skin) {
  const answer = await bridge('/api/mcp', { tool: 'switch_skin', args: { skin } });
  assert.deepEqual(answer, { ok: true, skin });
  await waitFor(`the page on ${skin}`, async () => ((await bridge('/api/state')).skin === skin ? true : undefined));
}

test('each engine draws in the real pet window; switching leaves no context behind', async () => {
  const looks = { 'custom-a': await settled('custom-a') };
  assert.equal((await bridge('/api/state')).skin, 'custom', 'the saved workshop pet is shown at start-up');
  for (const skin of SKIN_IDS) {
    await switchTo(skin);
    looks[skin] = await settled(skin);
    assert.deepEqual(failures(), [], `${skin}: ${consoleLines(desktop.app).join('\n')}`);
  }
  for (let i = 0; i < 20; i++) await switchTo(SKIN_IDS[i % SKIN_IDS.length]);
  await settled('after-20-switches');
  assert.deepEqual(failures(), [], consoleLines(desktop.app).join('\n'));

  // The other workshop pet, in a second run of the program.
  await desktop.app.stop();
  await storeWorkshopPets(desktop.home, 'pet-b');
  await start();
  looks['custom-b'] = await settled('custom-b');
  assert.equal((await bridge('/api/state')).skin, 'custom');
  assert.notEqual(looks['custom-a'].tint, looks['custom-b'].tint, 'two blueprints, two looks');
  assert.deepEqual(failures(), [], consoleLines(desktop.app).join('\n'));
});
