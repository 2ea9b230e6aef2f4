// The doll in the real pet window under Xvfb (WebKitGTK draws its WebGL there): the program
// starts with the doll as the stored skin choice, and the screen shows a silhouette inside the
// doll's own hit region, nothing drawn over the rest of the screen, and no failure screen. The
// choice is stored where the pet page reads it: WebKit's local storage file of the app origin
// in the app data folder, a SQLite table of UTF-16 values, as the page itself leaves it after a
// user picked a skin. A screenshot of the window is kept as a PNG (MIZZLET_SHOT_DIR, else the
// temporary home). MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  PET_SCREEN, PET_WINDOW as WINDOW, freePort, pngOf, readScreen, startDesktop, tempHome, waitFor,
} from './support.mjs';
import { createDollLive } from '../../web/pet/live3d-doll.js';
import { computeStageLayout } from '../../web/hud-layout.js';

const BIN = process.env.MIZZLET_BIN;

/**
 * Stores `skin` as the pet page's choice ("mizzlet.skin") in the local storage of the app's
 * origin (mizzlet://localhost), under the data manager's base folder the shell gives WebKit.
 */
async function storeSkinChoice(home, skin) {
  const dir = path.join(home.env.XDG_DATA_HOME, 'com.osmir.mizzlet/webview/data/localstorage');
  await mkdir(dir, { recursive: true });
  const value = Buffer.from(skin, 'utf16le').toString('hex');
  await promisify(execFile)('sqlite3', [path.join(dir, 'mizzlet_localhost_0.localstorage'),
    'CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);' +
    `INSERT INTO ItemTable VALUES ('mizzlet.skin', X'${value}');`]);
}

/** The doll's hit region at rest, from the engine itself (three.js builds it without a GPU). */
function dollHitRegion() {
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() {} };
  const renderer = {
    info, render() {}, clear() {}, clearDepth() {}, setPixelRatio() {}, getPixelRatio: () => 1, setSize() {},
    dispose() {}, forceContextLoss() {},
  };
  const pet = createDollLive({ clientWidth: 560, clientHeight: 520, width: 0, height: 0 }, { renderer, env: { cores: 8, memoryGb: 8 } });
  const { hit } = pet;
  pet.dispose();
  return hit;
}

const desktop = {};

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.home = await tempHome('mizzlet-doll-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-doll-fb-'));
  await storeSkinChoice(desktop.home, 'doll');
  desktop.app = startDesktop(BIN, { ...desktop.home.env, MIZZLET_CONSOLE: '1', MIZZLET_PORT: String(await freePort()) },
    { screen: `-screen 0 ${PET_SCREEN.width}x${PET_SCREEN.height}x24 -fbdir ${desktop.fbdir}` });
});

after(async () => {
  await desktop.app?.stop();
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

const consoleLines = () => `${desktop.app.stdout}\n${desktop.app.stderr}`.split('\n').filter((line) => line.includes(' CONSOLE '));

test('the stored doll shows in the pet window: a silhouette in its hit region, the screen clear around it', async () => {
  const hit = dollHitRegion();
  // The page stands the 560 x 520 stage on the window's bottom edge, scaled to its width.
  const stage = computeStageLayout(WINDOW.width, WINDOW.height);
  const inRegion = (x, y) => {
    const sx = (x - WINDOW.x - stage.offX) / stage.scale;
    const sy = (y - WINDOW.y - stage.offY) / stage.scale;
    return hit.ellipses.some(([cx, cy, rx, ry]) => ((sx - cx) / rx) ** 2 + ((sy - cy) / ry) ** 2 <= 1) ||
      hit.rects.some(([x0, y0, x1, y1]) => sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1);
  };
  // Without a compositor a transparent pixel of the window shows the black root window.
  const drawn = (screen, x, y) => screen.pixel(x, y).some((c) => c > 8);
  const count = (screen) => {
    let region = 0, inside = 0, outside = 0;
    for (let y = WINDOW.y; y < WINDOW.y + WINDOW.height; y++) {
      for (let x = WINDOW.x; x < WINDOW.x + WINDOW.width; x++) {
        if (inRegion(x, y)) { region++; if (drawn(screen, x, y)) inside++; } else if (drawn(screen, x, y)) outside++;
      }
    }
    return { region, inside, outside };
  };

  const failed = () => consoleLines().some((line) => /live3d create failed|start-up failed/.test(line));
  const { screen, counts } = await waitFor('the doll drawn in the pet window', async () => {
    if (!desktop.app.running) return { screen: null };
    const s = await readScreen(desktop.fbdir);
    const c = count(s);
    return c.inside > c.region * 0.35 || failed() ? { screen: s, counts: c } : undefined;
  });
  assert.ok(screen, `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);
  const shotDir = process.env.MIZZLET_SHOT_DIR ?? desktop.home.path;
  const shot = path.join(shotDir, 'doll-window.png');
  await writeFile(shot, pngOf(screen, WINDOW));
  if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${shot}`);
  assert.ok(!failed(), consoleLines().join('\n'));

  // Around the doll the window stays transparent: no failure screen in its corners, little drawn
  // beyond the region (the sleep and mood sprites float there), nothing beside the window.
  for (const [dx, dy] of [[2, 2], [WINDOW.width - 3, 2], [2, 60], [WINDOW.width - 3, 60]]) {
    assert.ok(!drawn(screen, WINDOW.x + dx, WINDOW.y + dy), `transparent at ${dx},${dy}`);
  }
  assert.ok(counts.inside > counts.region * 0.35, `the doll fills its hit region (${JSON.stringify(counts)})`);
  assert.ok(counts.outside < counts.region * 0.1, `clear outside the hit region (${JSON.stringify(counts)})`);
  for (const [x, y] of [[WINDOW.x - 10, WINDOW.y + 300], [WINDOW.x + 100, WINDOW.y - 10], [10, 10]]) {
    assert.ok(!drawn(screen, x, y), `nothing drawn at ${x},${y} off the window`);
  }
  const lines = consoleLines();
  assert.deepEqual(lines.filter((line) => /\bCONSOLE (JS )?ERROR\b/.test(line)), [], lines.join('\n'));
});
