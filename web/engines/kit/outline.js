// @ts-check
// Stencil outlines: the inflated back-face shell and the stencil pair that give a part one clean
// contour where it meets another of the same reference.
import * as THREE from 'three';

// ---- stencil outlines ----------------------------------------------------------------------

/**
 * For each vertex the first vertex at its place (rounded to 1/500): the seams an outline shell
 * must not split. @param {THREE.BufferAttribute | THREE.InterleavedBufferAttribute} pos
 */
function weldMap(pos) {
  /** @type {Map<string, number>} */
  const first = new Map();
  const weld = new Int32Array(pos.count);
  for (let i = 0; i < pos.count; i++) {
    const k = `${Math.round(pos.getX(i) * 500)},${Math.round(pos.getY(i) * 500)},${Math.round(pos.getZ(i) * 500)}`;
    const at = first.get(k);
    if (at === undefined) first.set(k, i);
    weld[i] = at ?? i;
  }
  return weld;
}

/**
 * Normals averaged over vertices at the same place, for a geometry whose vertices move but keep
 * their seams (an ear rewritten every frame): the seams are found once, from the places the
 * vertices have now; each call then writes the current normals' averages into one array, which
 * it returns, and allocates nothing. The geometry must have normals when called.
 * @param {THREE.BufferGeometry} geo @returns {() => Float32Array}
 */
export function createNormalSmoother(geo) {
  const weld = weldMap(geo.getAttribute('position'));
  const sums = new Float64Array(weld.length * 3);
  const out = new Float32Array(weld.length * 3);
  return () => {
    const nor = geo.getAttribute('normal');
    sums.fill(0);
    for (let i = 0; i < weld.length; i++) {
      const w = weld[i] * 3;
      sums[w] += nor.getX(i); sums[w + 1] += nor.getY(i); sums[w + 2] += nor.getZ(i);
    }
    for (let i = 0; i < weld.length; i++) {
      const w = weld[i] * 3;
      const x = sums[w], y = sums[w + 1], z = sums[w + 2];
      const l = Math.hypot(x, y, z) || 1;
      out[i * 3] = x / l; out[i * 3 + 1] = y / l; out[i * 3 + 2] = z / l;
    }
    return out;
  };
}

/**
 * Normals averaged over vertices at the same place (rounded to 1/500), so seams do not split
 * an outline shell. @param {THREE.BufferGeometry} geo @returns {Float32Array}
 */
export function smoothNormals(geo) {
  if (!geo.getAttribute('normal')) geo.computeVertexNormals();
  return createNormalSmoother(geo)();
}

/**
 * The shell of an outline: the geometry moved out along smoothed normals.
 * @param {THREE.BufferGeometry} geo @param {number} thickness
 */
export function outlineGeometry(geo, thickness) {
  const shell = geo.clone();
  const n = smoothNormals(geo);
  const pos = shell.getAttribute('position');
  for (let i = 0; i < pos.count; i++) {
    pos.setXYZ(i, pos.getX(i) + n[i * 3] * thickness, pos.getY(i) + n[i * 3 + 1] * thickness, pos.getZ(i) + n[i * 3 + 2] * thickness);
  }
  shell.computeBoundingSphere();
  return shell;
}

/** Fill writes `ref` where it passes depth; stencil functions only. @param {THREE.Material} m @param {number} ref */
export function stencilWrite(m, ref) {
  m.stencilWrite = true;
  m.stencilRef = ref;
  m.stencilFunc = THREE.AlwaysStencilFunc;
  m.stencilZPass = THREE.ReplaceStencilOp;
}

/** Outline draws only where the stencil holds something else than `ref`. @param {THREE.Material} m @param {number} ref */
export function stencilTest(m, ref) {
  m.stencilWrite = true;
  m.stencilRef = ref;
  m.stencilFunc = THREE.NotEqualStencilFunc;
  m.stencilFail = THREE.KeepStencilOp;
  m.stencilZFail = THREE.KeepStencilOp;
  m.stencilZPass = THREE.KeepStencilOp;
}

/** A flat back-face outline material. @param {number | string} color */
export function outlineMaterial(color) {
  return new THREE.MeshBasicMaterial({ color, side: THREE.BackSide, depthWrite: false });
}
