// The 3D library the pages import is the pinned release, and it loads without a DOM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../../web/vendor/three.module.js';

test('three.js is release 160', () => {
  assert.equal(THREE.REVISION, '160');
});
