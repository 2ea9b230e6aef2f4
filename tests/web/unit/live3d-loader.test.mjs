// The skin loader loads only the engine it is asked for, falls back to the capybara, and gives
// no pet without WebGL.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLiveCat } from '../../../web/engines/loader.js';
import { normalizePetBlueprint } from '../../../web/shared/pet-blueprint.js';

function seams({ webgl = true, fail = false } = {}) {
  const loaded = [];
  return {
    loaded,
    hasWebGL: () => webgl,
    load: async (id) => {
      loaded.push(id);
      if (fail) throw new TypeError(`Failed to fetch live3d-${id}.js`);
      return { createLivePet: (canvas, options) => ({ id: options.id, canvas, blueprint: options.blueprint }) };
    },
  };
}

test('only the named engine is loaded; an id without an engine gets the capybara', async () => {
  const canvas = { tag: 'canvas' };
  const cases = [['cat', 'cat'], ['didi', 'didi'], ['custom', 'custom'], ['dimo', 'capybara'], ['', 'capybara'], ['__proto__', 'capybara']];
  for (const [asked, engine] of cases) {
    const s = seams();
    const pet = await createLiveCat(canvas, asked, { id: 'bp', createdAt: 1 }, s);
    assert.deepEqual(s.loaded, [engine], asked);
    assert.equal(pet.id, engine);
    assert.equal(pet.canvas, canvas);
    assert.deepEqual(pet.blueprint, engine === 'custom' ? normalizePetBlueprint({ id: 'bp', createdAt: 1 }) : null,
      'only the workshop engine gets a blueprint, and only a normalised one');
  }
});

test('no WebGL gives no pet and loads nothing; a missing module rejects', async () => {
  const s = seams({ webgl: false });
  assert.equal(await createLiveCat({}, 'cat', null, s), null);
  assert.deepEqual(s.loaded, []);
  await assert.rejects(createLiveCat({}, 'doll', null, seams({ fail: true })), TypeError);
  await assert.rejects(createLiveCat({}, 'doll', null, { hasWebGL: () => true, load: async () => ({}) }), /no createLivePet/);
});

test('a pet no longer wanted: a module still loading is not waited for and no engine is made', async () => {
  /** A module load the test ends, and the engines made from it. */
  const slow = () => {
    const s = { made: [], options: [] };
    s.loaded = new Promise((resolve) => {
      s.finish = () => resolve({ createLivePet: (canvas, options) => { s.made.push(options.id); s.options.push(options); return { id: options.id }; } });
    });
    return s;
  };
  const cases = [
    { what: 'aborted while loading', abortAt: 'loading' },
    { what: 'aborted before', abortAt: 'before' },
    { what: 'loaded, then aborted', abortAt: 'never' },
  ];
  for (const c of cases) {
    const s = slow();
    const wanted = new AbortController();
    if (c.abortAt === 'before') wanted.abort();
    const pet = createLiveCat({}, 'doll', null, { signal: wanted.signal, hasWebGL: () => true, load: () => s.loaded });
    if (c.abortAt === 'loading') wanted.abort();
    if (c.abortAt === 'never') s.finish();
    // Without the load ending, an abort answers at once.
    const answer = await pet;
    s.finish();
    await s.loaded;
    if (c.abortAt === 'never') {
      assert.deepEqual(answer, { id: 'doll' }, c.what);
      assert.equal(s.options[0].signal, wanted.signal, 'the engine is told, to stop between its own steps');
    } else {
      assert.equal(answer, null, c.what);
      assert.deepEqual(s.made, [], c.what);
    }
  }
  // A load that fails after the abort is not heard of.
  const failing = new AbortController();
  const gone = createLiveCat({}, 'cat', null, { signal: failing.signal, hasWebGL: () => true, load: () => new Promise((_, reject) => setTimeout(() => reject(new TypeError('Failed to fetch')), 1)) });
  failing.abort();
  assert.equal(await gone, null);
});
