// The real program under a virtual display, started fresh (no stored skin choice): the pet
// window loads the pet page from the embedded set and shows the default skin, the capybara,
// without a console error. The pages' console is copied out (MIZZLET_CONSOLE=1; WebKit writes it
// to standard error); the screen is read from the file Xvfb keeps its frame buffer in (-fbdir),
// and a screenshot of the window is kept as a PNG for a person to look at. MIZZLET_BIN names the
// executable; MIZZLET_SHOT_DIR, when set, where the PNG goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startScreenDesktop } from './support.mjs';
import { expectPetAlone, restingHitRegion } from './pet_window.mjs';
import { createCapybaraLive } from '../../web/engines/capybara/engine.js';

const BIN = process.env.MIZZLET_BIN;

let desktop;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop = await startScreenDesktop(BIN, 'mizzlet-pet', { env: { LANG: 'C.UTF-8' } });
});

after(() => desktop?.stop());

test('a fresh start shows the capybara in the pet window: a silhouette in its hit region, the screen clear around it', async () => {
  const counts = await expectPetAlone(desktop, {
    name: 'capybara', hit: restingHitRegion(createCapybaraLive, { cores: 4 }), fill: 0.25, shot: 'pet-window.png',
    // The capybara's cream-yellow fur (and the orange of its snout and shorts).
    tally: { cream: ([r, g, b]) => r > 200 && g > 120 && b < 150 && r > b + 80 },
  });
  assert.ok(counts.cream > counts.inside * 0.3, `in cream, yellow and orange (${JSON.stringify(counts)})`);
});
