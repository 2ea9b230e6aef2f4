// @ts-check
// A module worker that meshes one of the capybara's distance fields ({kind: 'body' | 'hand',
// tier}) and posts the vertex data back with its buffers transferred, so the page stays
// responsive and the two meshes are made side by side. It imports only the three.js-free mesh
// module: import maps do not reach workers.
import { buildCapybaraBodyMeshData, buildCapybaraHandMeshData } from './mesh.js';

/** @type {any} */
const scope = globalThis;

scope.onmessage = (/** @type {MessageEvent<{kind: 'body' | 'hand', tier: 'low' | 'high'}>} */ e) => {
  const { kind, tier } = e.data ?? {};
  try {
    if ((kind !== 'body' && kind !== 'hand') || (tier !== 'low' && tier !== 'high')) throw new Error(`no such mesh: ${kind} ${tier}`);
    const data = kind === 'body' ? buildCapybaraBodyMeshData(tier) : buildCapybaraHandMeshData(tier);
    /** @type {ArrayBuffer[]} */
    const buffers = [];
    for (const v of Object.values(data)) if (ArrayBuffer.isView(v)) buffers.push(/** @type {ArrayBuffer} */ (v.buffer));
    scope.postMessage({ kind, tier, data }, buffers);
  } catch (err) {
    scope.postMessage({ kind, tier, error: String(err instanceof Error ? err.message : err) });
  }
};
