// @ts-check
// Stencil outlines: the inflated back-face shell and the stencil pair that give a part one clean
// contour where it meets another of the same reference.
import * as THREE from 'three';

// ---- stencil outlines ----------------------------------------------------------------------

/**
 * Normals averaged over vertices at the same place (rounded to 1/500), so seams do not split
 * an outline shell. @param {THREE.BufferGeometry} geo @returns {Float32Array}
 */
export function smoothNormals(geo) {
  if (!geo.getAttribute('normal')) geo.computeVertexNormals();
  const pos = geo.getAttribute('position');
  const nor = geo.getAttribute('normal');
  /** @type {Map<string, number[]>} */
  const sums = new Map();
  const keyAt = (/** @type {number} */ i) => `${Math.round(pos.getX(i) * 500)},${Math.round(pos.getY(i) * 500)},${Math.round(pos.getZ(i) * 500)}`;
  for (let i = 0; i < pos.count; i++) {
    const k = keyAt(i);
    const s = sums.get(k) ?? [0, 0, 0];
    s[0] += nor.getX(i); s[1] += nor.getY(i); s[2] += nor.getZ(i);
    sums.set(k, s);
  }
  const out = new Float32Array(pos.count * 3);
  for (let i = 0; i < pos.count; i++) {
    const [x, y, z] = /** @type {number[]} */ (sums.get(keyAt(i)));
    const l = Math.hypot(x, y, z) || 1;
    out.set([x / l, y / l, z / l], i * 3);
  }
  return out;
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
