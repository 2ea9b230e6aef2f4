// What the end-to-end tests check in the real pet window: a pet engine's hit region (built by
// the engine itself), the window's pixels counted against it, and a pet drawn alone in its
// window with no failure screen and no console error.
import assert from 'node:assert/strict';

import { PET_WINDOW, consoleFault, consoleLines, drawn, keepShot, readScreen, waitFor } from './support.mjs';
import { computeStageLayout } from '../../web/pet-page/stage/hud-layout.js';

/**
 * A pet's hit region at rest, from its engine (`create`, a live3d factory): three.js builds the
 * figure without a GPU against a renderer that draws nothing.
 */
export function restingHitRegion(create, { cores = 8 } = {}) {
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() {} };
  const renderer = {
    info, render() {}, clear() {}, clearDepth() {}, setPixelRatio() {}, getPixelRatio: () => 1, setSize() {},
    dispose() {}, forceContextLoss() {},
  };
  const pet = create({ clientWidth: 560, clientHeight: 520, width: 0, height: 0 }, { renderer, env: { cores, memoryGb: 8 } });
  const { hit } = pet;
  pet.dispose();
  return hit;
}

/**
 * The pet window's pixels against a hit region: `region` in it, `inside` drawn in it, `outside`
 * drawn beyond it. Each entry of `tally` (name: predicate on an RGB) adds a count of the
 * region's pixels of that colour under its name.
 */
export function countInRegion(screen, hit, tally = {}) {
  // The page stands the 560 x 520 stage on the window's bottom edge, scaled to its width.
  const stage = computeStageLayout(PET_WINDOW.width, PET_WINDOW.height);
  const inRegion = (x, y) => {
    const sx = (x - PET_WINDOW.x - stage.offX) / stage.scale;
    const sy = (y - PET_WINDOW.y - stage.offY) / stage.scale;
    return hit.ellipses.some(([cx, cy, rx, ry]) => ((sx - cx) / rx) ** 2 + ((sy - cy) / ry) ** 2 <= 1) ||
      hit.rects.some(([x0, y0, x1, y1]) => sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1);
  };
  const tallies = Object.entries(tally);
  const counts = { region: 0, inside: 0, outside: 0, ...Object.fromEntries(tallies.map(([name]) => [name, 0])) };
  for (let y = PET_WINDOW.y; y < PET_WINDOW.y + PET_WINDOW.height; y++) {
    for (let x = PET_WINDOW.x; x < PET_WINDOW.x + PET_WINDOW.width; x++) {
      if (inRegion(x, y)) {
        counts.region++;
        if (drawn(screen, x, y)) counts.inside++;
        for (const [name, picks] of tallies) if (picks(screen.pixel(x, y))) counts[name]++;
      } else if (drawn(screen, x, y)) counts.outside++;
    }
  }
  return counts;
}

/**
 * Waits until the program has drawn something in the pet window: 'shown', or 'ended' when it
 * ended first.
 */
export function petDrawn(app, fbdir) {
  return waitFor('the pet drawn', async () => {
    if (!app.running) return 'ended';
    if (!app.display()) return undefined;
    const s = await readScreen(fbdir);
    let n = 0;
    for (let y = PET_WINDOW.y; y < PET_WINDOW.y + PET_WINDOW.height; y += 4) {
      for (let x = PET_WINDOW.x; x < PET_WINDOW.x + PET_WINDOW.width; x += 4) if (drawn(s, x, y)) n++;
    }
    return n > 200 ? 'shown' : undefined;
  });
}

// Points of the pet window that stay transparent around a pet at rest (no failure screen in its
// corners), and points of the screen beside the window where nothing is drawn.
const CLEAR_IN_WINDOW = [[2, 2], [PET_WINDOW.width - 3, 2], [2, 60], [PET_WINDOW.width - 3, 60]];
const CLEAR_OFF_WINDOW = [[PET_WINDOW.x - 10, PET_WINDOW.y + 300], [PET_WINDOW.x + 100, PET_WINDOW.y - 10], [10, 10]];

/** What of the pet window's look is not the pet alone, by the counts of `countInRegion`; empty when nothing. */
function notAlone(screen, counts, fill) {
  const wrong = [];
  if (!(counts.inside > counts.region * fill)) wrong.push(`fills ${counts.inside} of ${counts.region} pixels of its hit region`);
  for (const [dx, dy] of CLEAR_IN_WINDOW) {
    if (drawn(screen, PET_WINDOW.x + dx, PET_WINDOW.y + dy)) wrong.push(`drawn at ${dx},${dy} of the window`);
  }
  if (!(counts.outside < counts.region * 0.1)) wrong.push(`${counts.outside} pixels drawn outside its hit region`);
  for (const [x, y] of CLEAR_OFF_WINDOW) if (drawn(screen, x, y)) wrong.push(`drawn at ${x},${y} off the window`);
  return wrong;
}

/**
 * Checks the program (`startScreenDesktop`) shows `name` alone in the pet window: drawn over
 * more than `fill` of its hit region `hit`, little beyond it, nothing beside the window, no
 * failure screen, no console error. A bubble of the pet's own (the day's greeting, a few seconds
 * after the page started, over a pet drawn late) comes and goes: the look is waited for, and a
 * screenshot of the window kept as `shot` (the last look when it never came). Returns the pixel
 * counts (`tally` as for `countInRegion`) for the caller's own checks.
 */
export async function expectPetAlone({ app, fbdir, home }, { name, hit, fill, shot, tally }) {
  const failed = () => consoleLines(app).some((line) => /live3d create failed|start-up failed/.test(line));
  let last = null;
  const seen = await waitFor(`the ${name} drawn alone in the pet window`, async () => {
    if (!app.running) return { ended: true };
    const screen = await readScreen(fbdir);
    const counts = countInRegion(screen, hit, tally);
    last = { screen, counts, wrong: notAlone(screen, counts, fill) };
    return last.wrong.length === 0 || failed() ? last : undefined;
  }).catch((error) => ({ error }));
  assert.ok(!seen.ended, `the program ended:\n${app.stdout}${app.stderr}`);
  if (last) await keepShot(shot, last.screen, PET_WINDOW, home.path);
  assert.ok(!failed(), consoleLines(app).join('\n'));
  assert.ok(!seen.error, `${seen.error?.message}: the last look ${JSON.stringify(last?.counts)} was ${last?.wrong.join(', ')}`);
  const lines = consoleLines(app);
  assert.deepEqual(lines.filter(consoleFault), [], lines.join('\n'));
  return seen.counts;
}
