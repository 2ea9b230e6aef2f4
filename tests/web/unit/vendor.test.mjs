// The 3D library the pages import is the pinned release, and it loads without a DOM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../../web/vendor/three.module.js';

test('three.js is release 160 and its math works headless', () => {
  assert.equal(THREE.REVISION, '160');
  const v = new THREE.Vector3(3, 4, 0);
  assert.equal(v.length(), 5);
  const q = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), Math.PI / 2);
  const turned = new THREE.Vector3(1, 0, 0).applyQuaternion(q);
  assert.ok(Math.abs(turned.z + 1) < 1e-9);
});
