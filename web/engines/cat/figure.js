// @ts-check
// The cat's figure and desk as three.js objects: the keyboard's caps (one instanced mesh) and
// legends (one mesh on one texture), the board and the mouse; the lofted body, head, ears, eye
// patches, whiskers, legs with socks and the tail. Flat unlit colours throughout.
import * as THREE from 'three';
import { buildKeyLayout, legendOf, MOD_LABELS } from '../kit/family.js';
import { createDesignerMouse3D, createKeyboardReveal, legendQuads, roundedSlab } from '../kit/desk.js';
import { bodyGeometry, CAT_COLORS, CAT_GEO, eyePatch, legRadius, tubeGeometry } from './model.js';

/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../kit/family.js').KeyCap} KeyCap */
/** @typedef {import('../kit/canvas2d.js').CanvasMaker} CanvasMaker */

export const UNIT = 0.214, Z0 = 0.48, DESK_DX = 0.3, KEY_TOP = 0.11;
/** A cap's height up and pressed, and its legend's above it. */
const KEY_UP_Y = 0.02, KEY_SUNK_Y = -0.015, LEGEND_LIFT = 0.094;

/** @param {THREE.ColorRepresentation} color @param {Partial<THREE.MeshBasicMaterialParameters>} [extra] */
export const flat = (color, extra = {}) => new THREE.MeshBasicMaterial({ color, ...extra });

/**
 * The cat's desk and figure in `scene`, at the tier's detail.
 * @param {THREE.Scene} scene @param {{tier: 'low' | 'high', makeCanvas: CanvasMaker}} o
 */
export function buildCatFigure(scene, { tier, makeCanvas }) {
  // ---- desk: the caps one instanced mesh, the legends one mesh of quads on one texture ----
  const keys = buildKeyLayout({ unit: UNIT, z0: Z0, deskDx: DESK_DX });
  const deskGroup = new THREE.Group();
  deskGroup.name = 'keyboard';
  const capGeo = roundedSlab(UNIT - 0.028, UNIT - 0.028, 0.04, 0.09, 3);
  const accentLabels = ['ret', '`'];
  /** @param {KeyCap} k */
  const baseOf = (k) => (accentLabels.includes(k.label) ? CAT_COLORS.accent : MOD_LABELS.includes(k.label) ? CAT_COLORS.mod : CAT_COLORS.key);
  const bases = keys.map((k) => new THREE.Color(baseOf(k)));
  const pressedColor = new THREE.Color(CAT_COLORS.pressed);
  const caps = new THREE.InstancedMesh(capGeo, flat(0xffffff), keys.length);
  caps.name = 'caps';
  deskGroup.add(caps);
  const legendAtlas = makeCanvas(1024, 1024);
  const atlas = legendAtlas ? /** @type {CanvasRenderingContext2D | null} */ (legendAtlas.getContext('2d')) : null;
  /** @type {THREE.Mesh | null} */
  let legends = null;
  if (legendAtlas && atlas) {
    atlas.clearRect(0, 0, 1024, 1024);
    atlas.fillStyle = CAT_COLORS.ink;
    atlas.textAlign = 'center';
    atlas.textBaseline = 'middle';
    for (const k of keys) {
      const text = legendOf(k.label, false);
      atlas.font = [...text].length > 1 ? '600 36px sans-serif' : '700 64px sans-serif';
      atlas.fillText(text, (k.index % 8) * 128 + 64, Math.floor(k.index / 8) * 128 + 72);
    }
    const tex = new THREE.CanvasTexture(/** @type {any} */ (legendAtlas));
    tex.colorSpace = THREE.SRGBColorSpace;
    // One quad per key on its cell, at the height its key's state gives it (setKeyLit).
    const quads = legendQuads(keys, (k) => Math.min(k.w * UNIT - 0.05, 0.46) / 2, (UNIT - 0.05) / 2, 0);
    legends = new THREE.Mesh(quads, flat(0xffffff, { map: tex, transparent: true, depthWrite: false }));
    legends.name = 'legends';
    deskGroup.add(legends);
  }
  const capMatrix = new THREE.Matrix4();
  /**
   * Key `i` up or pressed: its cap (coloured by the key's base colour then) and legend sink by
   * the same depth.
   * @param {number} i @param {boolean} lit
   */
  const setKeyLit = (i, lit) => {
    const k = keys[i];
    const y = lit ? KEY_SUNK_Y : KEY_UP_Y;
    capMatrix.makeScale((k.w * UNIT - 0.028) / (UNIT - 0.028), 1, 1).setPosition(k.x, y, k.z);
    caps.setMatrixAt(i, capMatrix);
    caps.setColorAt(i, lit ? pressedColor : bases[i]);
    caps.instanceMatrix.needsUpdate = true;
    if (caps.instanceColor) caps.instanceColor.needsUpdate = true;
    if (!legends) return;
    const at = /** @type {THREE.BufferAttribute} */ (legends.geometry.getAttribute('position'));
    for (let v = i * 4; v < i * 4 + 4; v++) at.setY(v, y + LEGEND_LIFT);
    at.needsUpdate = true;
  };
  keys.forEach((k) => setKeyLit(k.index, false));
  /** Key `i`'s point 0.1 above its cap's place, in world space. @param {number} i */
  const keyPoint = (i) => {
    deskGroup.updateWorldMatrix(true, false);
    const k = keys[i];
    return deskGroup.localToWorld(new THREE.Vector3(k.x, (k.lit ? KEY_SUNK_Y : KEY_UP_Y) + 0.1, k.z));
  };
  const boardW = 15.2 * UNIT + 0.24;
  const board = new THREE.Mesh(roundedSlab(boardW, 5 * UNIT + 0.24, 0.12, 0.07), flat(CAT_COLORS.board));
  board.position.set(DESK_DX, 0, Z0 + 2.5 * UNIT);
  deskGroup.add(board);
  scene.add(deskGroup);
  const mouseAt = new THREE.Vector3(DESK_DX - boardW / 2 - 0.35, 0, Z0 + 1.5 * UNIT);
  const mouse = createDesignerMouse3D({
    at: mouseAt, scale: 1.07, isLow: tier === 'low', rim: 0x7a7e75, skirt: '#343630', palm: '#ece7d9', button: '#fbfbf3',
    seam: '#3c3e38', ao: '#b8b1a0', bezel: '#22231f', channel: '#111210', wheel: 0xf2b25c, wheelRing: '#c07f2b', hit: 0xb9d36b, emblem: 'cat',
  });
  scene.add(mouse.group);
  const reveal = createKeyboardReveal(deskGroup, mouse.group);

  // ---- the cat ----
  const petRoot = new THREE.Group();
  petRoot.position.set(0, 0, -0.62);
  petRoot.scale.setScalar(1.1);
  const cat = new THREE.Group();
  cat.name = 'cat';
  petRoot.add(cat);
  scene.add(petRoot);
  const fur = flat(CAT_COLORS.fur, { side: THREE.DoubleSide });
  const upper = new THREE.Group();
  upper.matrixAutoUpdate = false;
  const body = new THREE.Mesh(bodyGeometry(56, 44), fur);
  body.name = 'body';
  upper.add(body);
  cat.add(upper);

  const G = CAT_GEO.head;
  const head = new THREE.Group();
  head.name = 'head';
  cat.add(head);
  const headBall = new THREE.Mesh(new THREE.SphereGeometry(1, tier === 'low' ? 24 : 36, tier === 'low' ? 16 : 24), fur);
  headBall.scale.set(G.rx, G.ry, G.rz);
  head.add(headBall);
  const earGeo = new THREE.LatheGeometry([[0.27, 0], [0.256, 0.11], [0.2, 0.29], [0.118, 0.43], [0.056, 0.5], [0, 0.53]]
    .map(([r, y]) => new THREE.Vector2(r, y)), 32);
  const ears = [-1, 1].map((sg) => {
    const ear = new THREE.Mesh(earGeo, fur);
    ear.scale.z = 0.5;
    ear.position.set(sg * 0.37, 0.24, -0.03);
    head.add(ear);
    return ear;
  });

  // Eyes: iris, pupil, glint and lid patches, each drawn over the one before.
  const eyeMats = { iris: flat(CAT_COLORS.eye), pupil: flat(CAT_COLORS.pupil), glint: flat(CAT_COLORS.glint), lid: flat(CAT_COLORS.fur) };
  const eyes = [-1, 1].map((sg) => {
    /** @type {Record<'iris' | 'pupil' | 'glint' | 'lid', THREE.Mesh>} */
    const parts = /** @type {any} */ ({});
    (/** @type {const} */ (['iris', 'pupil', 'glint', 'lid'])).forEach((name, i) => {
      const m = eyeMats[name].clone();
      m.polygonOffset = true;
      m.polygonOffsetFactor = -1 - i;
      m.polygonOffsetUnits = -4 - 4 * i;
      const mesh = new THREE.Mesh(eyePatch({ cx: sg * 0.27, cy: 0.18, hw: 0.2, hh: 0.158, turn: -sg * 0.08, lift: 0.006 + 0.002 * i }), m);
      mesh.renderOrder = 3 + i;
      head.add(mesh);
      parts[name] = mesh;
    });
    return { sg, parts, drawn: '' };
  });

  // Whiskers: the inner half light, the outer half in fur (seen only against the background).
  const whiskerLight = flat(CAT_COLORS.whisker), whiskerDark = flat(CAT_COLORS.fur);
  for (const sg of [-1, 1]) {
    for (let i = 0; i < 3; i++) {
      const g = new THREE.Group();
      const x = sg * 0.33, y = -0.01 - 0.072 * i;
      g.position.set(x, y, G.rz * Math.sqrt(Math.max(0, 1 - (x / G.rx) ** 2 - (y / G.ry) ** 2)) + 0.006);
      g.rotation.set(0, -sg * 0.5, sg * (0.2 - 0.2 * i));
      const curve = new THREE.QuadraticBezierCurve3(new THREE.Vector3(), new THREE.Vector3(sg * 0.19, 0.006, 0), new THREE.Vector3(sg * 0.36, -0.06, 0));
      const half = (/** @type {number} */ a) => new THREE.CatmullRomCurve3([0, 0.25, 0.5].map((t) => curve.getPoint(a + t)));
      g.add(new THREE.Mesh(tubeGeometry(half(0), () => 0.007, 6, 5), whiskerLight));
      g.add(new THREE.Mesh(tubeGeometry(half(0.5), () => 0.007, 6, 5), whiskerDark));
      head.add(g);
    }
  }

  // Legs, socks and the tail.
  const legSeg = tier === 'low' ? 24 : 40, legSides = tier === 'low' ? 12 : 16;
  const sockMat = flat(CAT_COLORS.sock), lineMat = flat(CAT_COLORS.line, { side: THREE.BackSide });
  /** @typedef {{side: PawSide, fill: THREE.Mesh, outline: THREE.Mesh, ball: THREE.Mesh, sock: THREE.Mesh, drawn: number[] | null}} Leg */
  /** @type {Leg[]} */
  const legs = (/** @type {PawSide[]} */ (['L', 'R'])).map((side) => {
    const fill = new THREE.Mesh(new THREE.BufferGeometry(), flat(CAT_COLORS.fur));
    const outline = new THREE.Mesh(new THREE.BufferGeometry(), lineMat);
    const ball = new THREE.Mesh(new THREE.SphereGeometry(legRadius(0), 16, 12), fur);
    const sock = new THREE.Mesh(new THREE.SphereGeometry(CAT_GEO.legRadius * 1.15, 20, 14), sockMat);
    sock.scale.set(CAT_GEO.sockScale, CAT_GEO.sockScale * 0.72, CAT_GEO.sockScale * 1.2);
    const sockLine = new THREE.Mesh(sock.geometry, lineMat);
    sockLine.scale.setScalar(1.1);
    sock.add(sockLine);
    cat.add(fill, outline, ball, sock);
    return { side, fill, outline, ball, sock, drawn: /** @type {number[] | null} */ (null) };
  });
  const tailGroup = new THREE.Group();
  const tail = new THREE.Mesh(new THREE.BufferGeometry(), fur);
  tail.name = 'tail';
  tailGroup.add(tail);

  /** The key's world point in cat space at the paw's typing height. @param {{keyX: number, keyZ: number}} paw */
  const keyTarget = (paw) => {
    cat.updateWorldMatrix(true, false);
    const t = cat.worldToLocal(new THREE.Vector3(paw.keyX, KEY_TOP, paw.keyZ));
    t.y = KEY_TOP / 1.1 + 0.09;
    return t;
  };
  return { keys, deskGroup, accentLabels, bases, pressedColor, caps, setKeyLit, keyPoint, board, mouseAt, mouse, reveal, petRoot, cat, upper,
    body, G, head, headBall, ears, eyes, legs, legSeg, legSides, tailGroup, tail, keyTarget };
}
