// @ts-check
// The capybara's meshed body and hand kept between runs, so a second start draws at once instead
// of meshing again: entries in the web view's own storage (IndexedDB, which the web view keeps in
// the app's data folder), keyed by kind, tier and a digest of the source that makes the meshes.
// A changed mesher or field is a new digest: it never reads an entry of an older model. An entry
// that is missing, unreadable or not a whole mesh is built anew (and the bad one dropped).
// Nothing here needs three.js; the store behind it is handed in, so node tests its rules.
import { adoptCapybaraMeshData, buildCapybaraBodyMeshData, buildCapybaraHandMeshData, hasCapybaraMeshData } from './mesh.js';

/** @typedef {'body' | 'hand'} MeshKind */
/** @typedef {'low' | 'high'} Tier */
/**
 * Where entries live: IndexedDB on the page, a Map in a test.
 * @typedef {{get(key: string): Promise<unknown>, put(key: string, value: unknown): Promise<void>,
 *   remove(key: string): Promise<void>}} MeshBacking
 */

/** The modules whose text decides the meshes: the fields and the mesher, and the helpers they use. */
export const MESH_SOURCES = Object.freeze(['./mesh.js', '../kit/family.js']);
/** Each kind's own vertex values beside the common ones, and how many per vertex. @type {Readonly<Record<MeshKind, [string, number]>>} */
const EXTRA = Object.freeze({ body: ['armWeights', 2], hand: ['crease', 1] });

/**
 * The entry's key: kind, tier and the digest of the mesh sources.
 * @param {MeshKind} kind @param {Tier} tier @param {string} digest
 */
export const meshEntryKey = (kind, tier, digest) => `capybara-${kind}-${tier}-${digest}`;

/**
 * The hex SHA-256 of the mesh sources' texts, in order; null when they cannot be read (then
 * nothing is cached: a key must never stand for an unknown model).
 * @param {string[]} texts @param {{digest(algorithm: string, data: BufferSource): Promise<ArrayBuffer>} | undefined} subtle
 * @returns {Promise<string | null>}
 */
export async function meshSourceDigest(texts, subtle) {
  if (!subtle || texts.length === 0 || texts.some((t) => typeof t !== 'string' || t.length === 0)) return null;
  try {
    const bytes = new TextEncoder().encode(texts.map((t) => `${t.length}:${t}`).join('\n'));
    const hash = new Uint8Array(await subtle.digest('SHA-256', bytes));
    return Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
  } catch {
    return null;
  }
}

/**
 * A stored entry as mesh data, or null unless it is a whole mesh of `kind`: typed arrays of the
 * right kinds and lengths, triangles whose corners are vertices, a neighbour table that fits.
 * @param {unknown} entry @param {MeshKind} kind @returns {Record<string, any> | null}
 */
export function decodeMeshEntry(entry, kind) {
  const e = /** @type {Record<string, unknown> | null} */ (entry && typeof entry === 'object' ? entry : null);
  if (!e) return null;
  const [extra, per] = EXTRA[kind];
  const { positions, normals, indices, offsets, neighbours } = e;
  const values = e[extra];
  if (!(positions instanceof Float32Array) || !(normals instanceof Float32Array) || !(indices instanceof Uint32Array) ||
    !(offsets instanceof Int32Array) || !(neighbours instanceof Int32Array) || !(values instanceof Float32Array)) return null;
  const n = positions.length / 3;
  if (n === 0 || !Number.isInteger(n) || normals.length !== positions.length || indices.length === 0 ||
    indices.length % 3 !== 0 || offsets.length !== n + 1 || values.length !== n * per) return null;
  for (let i = 0; i < indices.length; i++) if (indices[i] >= n) return null;
  if (offsets[0] !== 0 || offsets[n] !== neighbours.length) return null;
  for (let i = 0; i < n; i++) if (offsets[i + 1] < offsets[i]) return null;
  for (let i = 0; i < neighbours.length; i++) if (neighbours[i] < 0 || neighbours[i] >= n) return null;
  for (let i = 0; i < positions.length; i++) if (!Number.isFinite(positions[i])) return null;
  return { positions, normals, indices, offsets, neighbours, [extra]: values };
}

/**
 * The store of one model's meshes; with no digest (sources unreadable) or no backing it keeps
 * nothing and finds nothing.
 * @param {MeshBacking | null} backing @param {string | null} digest
 */
export function createMeshStore(backing, digest) {
  const usable = Boolean(backing && digest);
  return {
    /**
     * The stored mesh of `kind` and `tier`, or null; a bad entry is dropped.
     * @param {MeshKind} kind @param {Tier} tier @returns {Promise<Record<string, any> | null>}
     */
    async load(kind, tier) {
      if (!usable || !backing || !digest) return null;
      const key = meshEntryKey(kind, tier, digest);
      let entry;
      try {
        entry = await backing.get(key);
      } catch {
        return null;
      }
      if (entry === undefined || entry === null) return null;
      const data = decodeMeshEntry(entry, kind);
      if (!data) await backing.remove(key).catch(() => {});
      return data;
    },
    /**
     * Keeps a mesh built this run; a refused write only means the next start meshes again.
     * @param {MeshKind} kind @param {Tier} tier @param {Record<string, any>} data
     */
    async save(kind, tier, data) {
      if (!usable || !backing || !digest) return;
      const [extra] = EXTRA[kind];
      const { positions, normals, indices, offsets, neighbours } = data;
      await backing.put(meshEntryKey(kind, tier, digest), { positions, normals, indices, offsets, neighbours, [extra]: data[extra] })
        .catch(() => {});
    },
  };
}

/** How long the store may take to answer one read or write before the meshes are built anew. */
export const MESH_STORE_DEADLINE_MS = 4000;

/**
 * The timers a deadline runs on: the page's own, or a test's.
 * @typedef {{setTimeout(fn: () => void, ms: number): unknown, clearTimeout(id: any): void}} Timers
 */

/**
 * IndexedDB as a backing, or null where the page has none. Each call opens the database, since
 * a start reads and writes only a few entries. A call that has not answered by the deadline
 * fails (the web view's storage has been seen never to answer an open): the pet is meshed
 * anew rather than waited for, and a database that opens later is closed at once.
 * @param {IDBFactory | undefined} idb @param {Timers} [timers] @param {number} [deadlineMs]
 * @returns {MeshBacking | null}
 */
export function indexedDbBacking(idb, timers = globalThis, deadlineMs = MESH_STORE_DEADLINE_MS) {
  if (!idb) return null;
  const STORE = 'meshes';
  /** @returns {Promise<IDBDatabase>} */
  const open = () => new Promise((resolve, reject) => {
    const req = idb.open('mizzlet-capybara-meshes', 1);
    req.onupgradeneeded = () => { req.result.createObjectStore(STORE); };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  /**
   * @template T @param {IDBTransactionMode} mode @param {(s: IDBObjectStore) => IDBRequest} act
   * @returns {Promise<T>}
   */
  const run = (mode, act) => new Promise((resolve, reject) => {
    let late = false;
    const timer = timers.setTimeout(() => {
      late = true;
      reject(new Error('the mesh store did not answer in time'));
    }, deadlineMs);
    const work = async () => {
      const db = await open();
      try {
        if (late) return undefined;
        return await new Promise((done, fail) => {
          const tx = db.transaction(STORE, mode);
          const req = act(tx.objectStore(STORE));
          tx.oncomplete = () => done(req.result);
          tx.onerror = () => fail(tx.error);
          tx.onabort = () => fail(tx.error);
        });
      } finally {
        db.close();
      }
    };
    work().then(resolve, reject).finally(() => timers.clearTimeout(timer));
  });
  return {
    get: (key) => run('readonly', (s) => s.get(key)),
    put: async (key, value) => { await run('readwrite', (s) => s.put(value, key)); },
    remove: async (key) => { await run('readwrite', (s) => s.delete(key)); },
  };
}

/**
 * The page's store: IndexedDB, keyed by the digest of the mesh sources as the page serves them.
 * @param {{fetch?: typeof fetch, indexedDB?: IDBFactory, crypto?: Crypto}} [env]
 */
export async function openPageMeshStore(env = globalThis) {
  const backing = indexedDbBacking(env.indexedDB);
  if (!backing || !env.fetch) return createMeshStore(null, null);
  const fetchText = env.fetch;
  const texts = await Promise.all(MESH_SOURCES.map((src) => fetchText(new URL(src, import.meta.url))
    .then((r) => (r.ok ? r.text() : ''), () => '')));
  return createMeshStore(backing, await meshSourceDigest(texts, env.crypto?.subtle));
}

/** @typedef {ReturnType<typeof createMeshStore>} MeshStore */

/**
 * Before an engine is built: each kind not meshed in this page yet is taken from the store when
 * it has it. Answers which kinds came from where.
 * @param {MeshStore} store @param {Tier} tier @returns {Promise<Record<MeshKind, 'memory' | 'stored' | 'missing'>>}
 */
export async function restoreMeshes(store, tier) {
  /** @type {Record<MeshKind, 'memory' | 'stored' | 'missing'>} */
  const how = { body: 'missing', hand: 'missing' };
  await Promise.all(/** @type {const} */ (['body', 'hand']).map(async (kind) => {
    if (hasCapybaraMeshData(kind, tier)) { how[kind] = 'memory'; return; }
    const data = await store.load(kind, tier);
    if (data) { adoptCapybaraMeshData(kind, tier, /** @type {any} */ (data)); how[kind] = 'stored'; }
  }));
  return how;
}

/**
 * After an engine was built: the kinds the store did not give are kept there for the next start.
 * @param {MeshStore} store @param {Tier} tier @param {Record<MeshKind, string>} how what `restoreMeshes` answered
 */
export async function keepMeshes(store, tier, how) {
  if (how.body === 'missing') await store.save('body', tier, buildCapybaraBodyMeshData(tier));
  if (how.hand === 'missing') await store.save('hand', tier, buildCapybaraHandMeshData(tier));
}
