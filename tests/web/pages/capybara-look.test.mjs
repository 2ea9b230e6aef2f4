// The capybara's model drawn by headless Chromium (SwiftShader WebGL 2): every shader compiles,
// each pose shows one solid silhouette round the head with the canvas clear at its edges, and
// the arm rig at rest leaves the body as it was meshed. Screenshots go to MIZZLET_SHOT_DIR (else
// a temporary folder); the model's build time (meshers included, cold) is printed for a person.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pageSuite, withAlpha } from './harness.mjs';

const suite = pageSuite();

/** Loads the harness for a tier; problems collects page errors and warnings. */
async function open(tier) {
  const page = await suite.browser.newPage({ viewport: { width: 560, height: 520 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  // SwiftShader's performance notes and the missing favicon are not the page's problems.
  page.on('console', (m) => {
    if ((m.type() === 'error' || m.type() === 'warning') && !/GL Driver Message|favicon|Failed to load resource/.test(m.text())) problems.push(m.text());
  });
  await page.goto(`${suite.server.base}/__fixtures__/capybara.html?tier=${tier}`);
  const info = await page.waitForFunction(() => window.capy, null, { timeout: 90000 }).then((h) => h.jsonValue());
  console.log(`# ${tier}: model built in ${info.buildModelMs.toFixed(0)} ms, mouse in ${info.buildMouseMs.toFixed(0)} ms`);
  assert.deepEqual(info.sprites, [256, 128], 'the Zzz and dream bubble sprites are painted');
  return { page, problems };
}

for (const [tier, poses] of [['high', ['rest']], ['low', ['cover', 'typing', 'cheer']]]) {
  test(`the capybara model (${tier}): ${poses.join(', ')} drawn, solid round the head, clear at the edges`, async () => {
    const { page, problems } = await open(tier);
    const dir = process.env.MIZZLET_SHOT_DIR ?? await mkdtemp(path.join(tmpdir(), 'capybara-shots-'));
    for (const pose of poses) {
      const r = withAlpha(await page.evaluate((p) => window.renderPose(p), pose));
      const shot = path.join(dir, `capybara-${pose}-${tier}.png`);
      await page.locator('#pet').screenshot({ path: shot, omitBackground: true });
      console.log(`# ${pose}: ${r.triangles} triangles in ${r.calls} draws; ${shot}`);
      assert.deepEqual([...problems, ...r.errors], [], `${pose}: no shader or page errors`);
      assert.equal(r.glError, 0);
      const opaque = r.alpha.filter((a) => a > 200).length;
      assert.ok(opaque > 25000 && opaque < 120000, `${pose}: ${opaque} opaque pixels`);
      const hx = Math.round(r.head.x), hy = Math.round(r.head.y);
      assert.ok(hx > 200 && hx < 360 && hy > 60 && hy < 260, `head at ${hx}, ${hy}`);
      for (let dy = -30; dy <= 40; dy += 10) for (let dx = -45; dx <= 45; dx += 15) {
        assert.ok(r.alpha[(hy + dy) * 560 + hx + dx] > 200, `${pose}: hole in the head at ${hx + dx}, ${hy + dy}`);
      }
      for (let x = 0; x < 560; x += 7) assert.equal(r.alpha[2 * 560 + x], 0, `${pose}: top edge at ${x}`);
      for (let y = 0; y < 300; y += 7) assert.equal(r.alpha[y * 560 + 2] + r.alpha[y * 560 + 557], 0, `${pose}: side edges at ${y}`);
    }
    // The arm rig at rest leaves the body exactly as it was meshed.
    const id = withAlpha(await page.evaluate(() => window.renderPose('identity')));
    assert.ok(id.alpha.filter((a) => a > 200).length > 8000, 'the body alone is drawn');
    assert.ok(id.identityDiff <= 12, `${id.identityDiff} pixels differ`);
    await page.close();
  });
}
