// The capybara's mesh store in node: keys tied to the mesh sources' digest, whole entries only,
// and a fall back to meshing for whatever is missing, unreadable or broken. A Map stands in for
// the web view's IndexedDB.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import {
  createMeshStore, decodeMeshEntry, indexedDbBacking, keepMeshes, MESH_SOURCES, MESH_STORE_DEADLINE_MS, meshEntryKey, meshSourceDigest,
  restoreMeshes,
} from '../../../web/engines/capybara/mesh-store.js';
import { buildCapybaraBodyMeshData, buildCapybaraHandMeshData } from '../../../web/engines/capybara/mesh.js';

/** A Map behind the store's interface, counting its calls; `fail` makes every call refuse. */
function mapBacking() {
  const map = new Map();
  const calls = { get: 0, put: 0, remove: 0 };
  const backing = {
    map, calls, fail: false,
    get: async (key) => { calls.get++; if (backing.fail) throw new Error('refused'); return map.get(key); },
    put: async (key, value) => { calls.put++; if (backing.fail) throw new Error('refused'); map.set(key, structuredClone(value)); },
    remove: async (key) => { calls.remove++; map.delete(key); },
  };
  return backing;
}

const subtle = webcrypto.subtle;
const hand = buildCapybaraHandMeshData('low');
const body = buildCapybaraBodyMeshData('low');

test('the key follows the mesh sources: any change to them is another key, the same text the same', async () => {
  const texts = await Promise.all(MESH_SOURCES.map((src) => readFile(new URL(src, new URL('../../../web/engines/capybara/', import.meta.url)), 'utf8')));
  const digest = await meshSourceDigest(texts, subtle);
  assert.match(digest, /^[0-9a-f]{64}$/);
  assert.equal(await meshSourceDigest([...texts], subtle), digest);
  const changed = [texts[0].replace('smoothPasses: 2', 'smoothPasses: 3'), texts[1]];
  assert.notEqual(await meshSourceDigest(changed, subtle), digest);
  // Text moved from one source to the other is still another model.
  assert.notEqual(await meshSourceDigest([texts[0] + texts[1].slice(0, 5), texts[1].slice(5)], subtle), digest);
  for (const [what, t, s] of [['no crypto', texts, undefined], ['an unreadable source', [texts[0], ''], subtle], ['no sources', [], subtle]]) {
    assert.equal(await meshSourceDigest(t, s), null, what);
  }
  assert.equal(meshEntryKey('hand', 'low', digest), `capybara-hand-low-${digest}`);
  assert.notEqual(meshEntryKey('hand', 'low', digest), meshEntryKey('hand', 'high', digest));
});

test('a stored mesh comes back whole; another model or kind finds nothing', async () => {
  const backing = mapBacking();
  const store = createMeshStore(backing, 'v1');
  assert.equal(await store.load('hand', 'low'), null);
  await store.save('hand', 'low', hand);
  await store.save('body', 'low', body);
  const back = await store.load('hand', 'low');
  for (const key of ['positions', 'normals', 'indices', 'offsets', 'neighbours', 'crease']) assert.deepEqual(back[key], hand[key], key);
  assert.deepEqual((await store.load('body', 'low')).armWeights, body.armWeights);
  assert.equal(await store.load('hand', 'high'), null);
  assert.equal(await createMeshStore(backing, 'v2').load('hand', 'low'), null, 'a bumped model reads no old entry');
  // Without a digest or a backing nothing is kept or found.
  for (const off of [createMeshStore(backing, null), createMeshStore(null, 'v1')]) {
    await off.save('hand', 'low', hand);
    assert.equal(await off.load('hand', 'low'), null);
  }
  assert.equal(backing.map.size, 2);
});

test('a broken or refused entry is built anew, and a broken one dropped', async () => {
  const broken = [
    ['not an object', 'junk'],
    ['a missing array', { ...hand, normals: undefined }],
    ['a plain array', { ...hand, positions: Array.from(hand.positions) }],
    ['the other kind', { ...hand, crease: undefined, armWeights: new Float32Array(hand.positions.length / 3 * 2) }],
    ['cut short', { ...hand, positions: hand.positions.slice(0, hand.positions.length - 3) }],
    ['a corner past the vertices', { ...hand, indices: Uint32Array.from(hand.indices, (v, i) => (i === 7 ? 1e6 : v)) }],
    ['a torn neighbour table', { ...hand, offsets: Int32Array.from(hand.offsets, (v, i) => (i === 0 ? 5 : v)) }],
    ['a vertex at infinity', { ...hand, positions: Float32Array.from(hand.positions, (v, i) => (i === 4 ? Infinity : v)) }],
  ];
  for (const [what, entry] of broken) {
    assert.equal(decodeMeshEntry(entry, 'hand'), null, what);
    const backing = mapBacking();
    backing.map.set(meshEntryKey('hand', 'low', 'v1'), entry);
    assert.equal(await createMeshStore(backing, 'v1').load('hand', 'low'), null, what);
    assert.equal(backing.map.size, 0, `${what}: dropped`);
  }
  const refusing = mapBacking();
  refusing.fail = true;
  const store = createMeshStore(refusing, 'v1');
  await store.save('hand', 'low', hand);
  assert.equal(await store.load('hand', 'low'), null);
});

test('restore takes what the page meshed already, keep stores only what the store did not give', async () => {
  const backing = mapBacking();
  const store = createMeshStore(backing, 'v1');
  // Meshed in this page already (the builds above): nothing is read.
  const how = await restoreMeshes(store, 'low');
  assert.deepEqual(how, { body: 'memory', hand: 'memory' });
  assert.equal(backing.calls.get, 0);
  await keepMeshes(store, 'low', { body: 'missing', hand: 'stored' });
  assert.deepEqual([...backing.map.keys()], [meshEntryKey('body', 'low', 'v1')]);
  await keepMeshes(store, 'low', how);
  assert.equal(backing.calls.put, 1);
});

/** Timers that run only when the test fires them. */
function drivenTimers() {
  const due = new Map();
  let next = 1;
  return {
    setTimeout: (fn, ms) => { due.set(next, { fn, ms }); return next++; },
    clearTimeout: (id) => { due.delete(id); },
    pending: () => [...due.values()].map((t) => t.ms),
    fire: () => { const all = [...due.values()]; due.clear(); for (const t of all) t.fn(); },
  };
}

/** An IndexedDB whose opens answer only when the test says, with a database that counts its closes. */
function heldIdb() {
  const requests = [];
  const db = { closed: 0, close() { db.closed++; } };
  return {
    db, requests,
    open() {
      const req = { result: null, error: null, onsuccess: null, onerror: null, onupgradeneeded: null };
      requests.push(req);
      return req;
    },
    answer() { for (const req of requests) { req.result = db; req.onsuccess?.(); } },
  };
}

test('a store that never answers, or answers late, is given up at the deadline and the mesh built anew', async () => {
  for (const late of [false, true]) {
    const what = late ? 'answers after the deadline' : 'never answers';
    const timers = drivenTimers();
    const idb = heldIdb();
    const store = createMeshStore(indexedDbBacking(/** @type {any} */ (idb), timers), 'v1');
    let loaded = 'pending';
    const loading = store.load('hand', 'high').then((v) => { loaded = v; });
    await new Promise((r) => setImmediate(r));
    assert.equal(loaded, 'pending', what);
    assert.deepEqual(timers.pending(), [MESH_STORE_DEADLINE_MS], what);
    timers.fire();
    await loading;
    assert.equal(loaded, null, `${what}: nothing stored, so the pet is meshed`);
    // Missing from the store: meshed and offered to it, which does not wait for the store either.
    const saving = store.save('hand', 'high', hand);
    timers.fire();
    await saving;
    if (late) {
      idb.answer();
      await new Promise((r) => setImmediate(r));
      assert.equal(idb.db.closed, idb.requests.length, `${what}: each late database closed at once`);
    }
  }
});
