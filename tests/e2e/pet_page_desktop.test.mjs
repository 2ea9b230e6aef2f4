// The real program under a virtual display, started fresh (no stored skin choice): the pet
// window loads the pet page from the embedded set and shows the default skin, the capybara,
// without a console error. The pages' console is copied out (MIZZLET_CONSOLE=1; WebKit writes it
// to standard error); the screen is read from the file Xvfb keeps its frame buffer in (-fbdir),
// and a screenshot of the window is kept as a PNG for a person to look at. MIZZLET_BIN names the
// executable; MIZZLET_SHOT_DIR, when set, where the PNG goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { PET_SCREEN as SCREEN, PET_WINDOW as WINDOW, freePort, pngOf, readScreen, startDesktop, tempHome, waitFor } from './support.mjs';
import { createCapybaraLive } from '../../web/pet/live3d-capybara.js';
import { computeStageLayout } from '../../web/hud-layout.js';

const BIN = process.env.MIZZLET_BIN;

const desktop = {};

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.home = await tempHome('mizzlet-pet-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-pet-fb-'));
  desktop.app = startDesktop(BIN, { ...desktop.home.env, LANG: 'C.UTF-8', MIZZLET_CONSOLE: '1', MIZZLET_PORT: String(await freePort()) },
    { screen: `-screen 0 ${SCREEN.width}x${SCREEN.height}x24 -fbdir ${desktop.fbdir}` });
});

after(async () => {
  await desktop.app?.stop();
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

/** The pages' console lines ("<source>:<line>:<column>: CONSOLE <LEVEL> <text>"), wherever WebKit writes them. */
const consoleLines = () => `${desktop.app.stdout}\n${desktop.app.stderr}`.split('\n').filter((line) => line.includes(' CONSOLE '));

/** The capybara's hit region at rest, from the engine itself (three.js builds it without a GPU). */
function capybaraHitRegion() {
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() {} };
  const renderer = { info, render() {}, setPixelRatio() {}, getPixelRatio: () => 1, setSize() {}, dispose() {}, forceContextLoss() {} };
  const pet = createCapybaraLive({ clientWidth: 560, clientHeight: 520, width: 0, height: 0 }, { renderer, env: { cores: 4, memoryGb: 8 } });
  const { hit } = pet;
  pet.dispose();
  return hit;
}

test('a fresh start shows the capybara in the pet window: a silhouette in its hit region, the screen clear around it', async () => {
  const hit = capybaraHitRegion();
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
    let region = 0, inside = 0, outside = 0, cream = 0;
    for (let y = WINDOW.y; y < WINDOW.y + WINDOW.height; y++) {
      for (let x = WINDOW.x; x < WINDOW.x + WINDOW.width; x++) {
        if (inRegion(x, y)) {
          region++;
          if (drawn(screen, x, y)) inside++;
          const [r, g, b] = screen.pixel(x, y);
          // The capybara's cream-yellow fur (and the orange of its snout and shorts).
          if (r > 200 && g > 120 && b < 150 && r > b + 80) cream++;
        } else if (drawn(screen, x, y)) outside++;
      }
    }
    return { region, inside, outside, cream };
  };

  const failed = () => consoleLines().some((line) => /live3d create failed|start-up failed/.test(line));
  const { screen, counts } = await waitFor('the capybara drawn in the pet window', async () => {
    if (!desktop.app.running) return { screen: null };
    const s = await readScreen(desktop.fbdir);
    const c = count(s);
    return c.inside > c.region * 0.25 || failed() ? { screen: s, counts: c } : undefined;
  }, 120000);
  assert.ok(screen, `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);
  const shotDir = process.env.MIZZLET_SHOT_DIR ?? desktop.home.path;
  const shot = path.join(shotDir, 'pet-window.png');
  await writeFile(shot, pngOf(screen, WINDOW));
  if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${shot}`);
  assert.ok(!failed(), consoleLines().join('\n'));

  // No failure screen: the window's corners stay transparent; the pet is the capybara's colours.
  for (const [dx, dy] of [[2, 2], [WINDOW.width - 3, 2], [2, 60], [WINDOW.width - 3, 60]]) {
    assert.ok(!drawn(screen, WINDOW.x + dx, WINDOW.y + dy), `transparent at ${dx},${dy}`);
  }
  assert.ok(counts.inside > counts.region * 0.25, `the capybara fills its hit region (${JSON.stringify(counts)})`);
  assert.ok(counts.cream > counts.inside * 0.3, `in cream, yellow and orange (${JSON.stringify(counts)})`);
  assert.ok(counts.outside < counts.region * 0.1, `clear outside the hit region (${JSON.stringify(counts)})`);
  for (const [x, y] of [[WINDOW.x - 10, WINDOW.y + 300], [WINDOW.x + 100, WINDOW.y - 10], [10, 10]]) {
    assert.ok(!drawn(screen, x, y), `nothing drawn at ${x},${y} off the window`);
  }
  const lines = consoleLines();
  assert.deepEqual(lines.filter((line) => /\bCONSOLE (JS )?ERROR\b/.test(line)), [], lines.join('\n'));
});
