// A pack as the studio page builds it in Chromium (the page's own builder and renderers, on a
// display of pixel ratio 1.25) at two sizes, installed by the native installer and read back by
// real cursor-file readers: our Windows cursor reader, libXcursor (both in the probe,
// MIZZLET_CURSOR_PROBE) and icoutils' icotool on each role's first frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { startServer } from '../web/pages/harness.mjs';
import { launchChromium } from './support.mjs';

const run = promisify(execFile);
const PROBE = process.env.MIZZLET_CURSOR_PROBE;
const env = {};

before(async () => {
  assert.ok(PROBE, 'MIZZLET_CURSOR_PROBE must name the probe');
  env.dir = await mkdtemp(path.join(tmpdir(), 'mizzlet-cursor-roundtrip-'));
  env.server = await startServer();
  env.browser = await launchChromium();
  env.context = await env.browser.newContext({ deviceScaleFactor: 1.25 });
  env.page = await env.context.newPage();
  await env.page.goto(`${env.server.base}/__fixtures__/cursor-sheet.html`);
});

after(async () => {
  await env.browser?.close();
  await env.server?.close();
  if (env.dir) await rm(env.dir, { recursive: true, force: true });
});

/** The payload the studio sends for `pack` at `size`, built in the page. */
const buildPayload = (pack, size) => env.page.evaluate(async ([p, s]) => {
  const { buildCursorPackPayloadAsync } = await import('/cursor/pack-builder.js');
  return buildCursorPackPayloadAsync(p, s);
}, [pack, size]);

for (const [size, sizeId, px, side] of [['xs', 'xs', 36, 45], [112, 'custom', 112, 140]]) {
  test(`usagi at ${px} px: the installer accepts the page's payload and every file reads back as sent (B ${side})`, async () => {
    const payload = await buildPayload('usagi', size);
    assert.deepEqual([payload.sizeId, payload.sizePx, payload.bitmapPx], [sizeId, px, side]);
    const file = path.join(env.dir, `payload-${px}.json`);
    const out = await mkdtemp(path.join(env.dir, `out-${px}-`));
    await writeFile(file, JSON.stringify(payload));
    const { stdout } = await run(PROBE, [file, out], { maxBuffer: 16 << 20 });
    const found = JSON.parse(stdout);

    assert.deepEqual(
      [found.status.active, found.status.packId, found.status.packName, found.status.sizeId, found.status.sizePx],
      [true, 'usagi', '乌萨奇', sizeId, px],
    );
    assert.equal(found.packFolder, `usagi_${px}px`);
    assert.deepEqual(found.roles.map((r) => [r.id, r.winKey]), payload.states.map((s) => [s.id, s.winKey]));
    for (const [i, role] of found.roles.entries()) {
      const sent = payload.states[i];
      assert.equal(role.error, undefined, `${role.id}: ${role.error}`);
      assert.equal(role.frames.length, 8, role.id);
      for (const frame of role.frames) {
        assert.deepEqual(
          [frame.width, frame.height, frame.hotX, frame.hotY, frame.delayMs],
          [side, side, sent.hotX, sent.hotY, 133],
          role.id,
        );
      }
      const { stdout: listed } = await run('icotool', ['-l', role.cur]);
      assert.equal(listed.trim(),
        `--cursor --index=1 --width=${side} --height=${side} --bit-depth=32 --palette-size=0 ` +
        `--hotspot-x=${sent.hotX} --hotspot-y=${sent.hotY}`, role.id);
    }
    // The desktop's theme: the arrow with all its frames and the scaled hotspot.
    const arrow = payload.states[0];
    assert.equal(found.xcursor.images, 8);
    assert.deepEqual([found.xcursor.width, found.xcursor.xhot, found.xcursor.yhot], [side, arrow.hotX, arrow.hotY]);
  });
}
