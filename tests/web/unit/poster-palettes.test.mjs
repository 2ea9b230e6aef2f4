// The poster's colours: every skin with a card theme has a dark and a light palette, each of
// nine whole colours, so no poster draws with a colour missing.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { POSTER_PALETTES, SKIN_CARD_THEME } from '../../../web/stats/poster.js';

const FIELDS = ['mat', 'sheet', 'stageA', 'stageB', 'accent', 'glow', 'ink1', 'ink2', 'ink3'];

test('each skin has two palettes of nine colours', () => {
  assert.deepEqual(Object.keys(POSTER_PALETTES), Object.keys(SKIN_CARD_THEME));
  for (const [skin, both] of Object.entries(POSTER_PALETTES)) {
    assert.deepEqual(Object.keys(both), ['dark', 'light'], skin);
    for (const [look, palette] of Object.entries(both)) {
      assert.deepEqual(Object.keys(palette), FIELDS, `${skin} ${look}`);
      for (const [field, colour] of Object.entries(palette)) {
        assert.match(colour, /^#[0-9a-f]{6}$/, `${skin} ${look} ${field}`);
      }
    }
    // The two looks differ where the page is: a dark sheet and a light one.
    assert.notEqual(both.dark.sheet, both.light.sheet, skin);
  }
});
