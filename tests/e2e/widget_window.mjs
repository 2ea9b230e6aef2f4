// What the desktop card tests share: a tool run on the program's display, the card's one
// window found by its title and checked against the place and size it was given, and the
// figures on a dark card counted off the screen.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';

/** Runs `cmd` with `env` (a display from `startDesktop`); its standard output. */
export const runTool = (cmd, args, env) => new Promise((resolve, reject) =>
  execFile(cmd, args, { env }, (error, stdout) => (error ? reject(error) : resolve(stdout))));

/**
 * The id of the one window titled `title` on `app`'s display, once it is known to stand at
 * `rect` (x, y) with its width and height.
 */
export async function placedWindow(app, title, { x, y, width, height }) {
  const xenv = app.display();
  const ids = (await runTool('xdotool', ['search', '--name', title], xenv)).trim().split('\n');
  assert.equal(ids.length, 1, `one window titled ${title}: ${ids}`);
  const geometry = await runTool('xdotool', ['getwindowgeometry', ids[0]], xenv);
  assert.match(geometry, new RegExp(`Position: ${x},${y}\\b`), geometry);
  assert.match(geometry, new RegExp(`Geometry: ${width}x${height}\\b`), geometry);
  return ids[0];
}

/** How many pixels of a rectangle have every channel above `floor`, as text on a dark card does. */
export function brightPixels(screen, { x, y, width, height }, floor) {
  let bright = 0;
  for (let j = y; j < y + height; j++) {
    for (let i = x; i < x + width; i++) if (screen.pixel(i, j).every((c) => c > floor)) bright++;
  }
  return bright;
}
