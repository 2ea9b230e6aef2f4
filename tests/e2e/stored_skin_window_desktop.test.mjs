// A stored skin in the real pet window under Xvfb (WebKitGTK draws its WebGL there): the program
// starts with the skin as the stored choice, and the screen shows a silhouette inside that
// skin's own hit region at rest, nothing drawn over the rest of the screen, and no failure
// screen. The choice is stored where the pet page reads it: WebKit's local storage file of the
// app origin in the app data folder, a SQLite table of UTF-16 values, as the page itself leaves
// it after a user picked a skin. A screenshot of the window is kept as a PNG (MIZZLET_SHOT_DIR,
// else the temporary home). MIZZLET_BIN names the executable; MIZZLET_TEST_SKIN, when set, the
// one skin to check (each has its own CTest entry), else all of them are checked in turn.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startScreenDesktop, storeSkinChoice } from './support.mjs';
import { expectPetAlone, restingHitRegion } from './pet_window.mjs';
import { createDidiLive } from '../../web/engines/didi/engine.js';
import { createDollLive } from '../../web/engines/doll/engine.js';

const BIN = process.env.MIZZLET_BIN;
const SKINS = [
  { skin: 'didi', create: createDidiLive },
  { skin: 'doll', create: createDollLive },
];
const only = process.env.MIZZLET_TEST_SKIN;

test('the skin to check is one of those known here', () => {
  assert.ok(!only || SKINS.some(({ skin }) => skin === only), `no stored-skin case for "${only}"`);
});

for (const { skin, create } of SKINS.filter((c) => !only || c.skin === only)) {
  describe(`the stored ${skin}`, () => {
    let desktop;

    before(async () => {
      assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
      desktop = await startScreenDesktop(BIN, `mizzlet-${skin}`, { prepare: (home) => storeSkinChoice(home, skin) });
    });

    after(() => desktop?.stop());

    test(`the stored ${skin} shows in the pet window: a silhouette in its hit region, the screen clear around it`, async () => {
      await expectPetAlone(desktop, { name: skin, hit: restingHitRegion(create), fill: 0.35, shot: `${skin}-window.png` });
    });
  });
}
