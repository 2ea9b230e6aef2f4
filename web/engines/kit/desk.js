// @ts-check
// The desk the pets type at: the keyboard with its legends, the desk slab, the designer mouse and
// the keyboard reveal.
import * as THREE from 'three';
import { approach, buildKeyLayout, clamp, legendOf, MOD_LABELS } from './family.js';
import { context2d } from './canvas2d.js';

/** @typedef {import('./family.js').KeyCap} KeyCap */
/** @typedef {import('./canvas2d.js').CanvasMaker} CanvasMaker */

/** @param {number | string} c */
const col = (c) => new THREE.Color(c);

// ---- keyboard ------------------------------------------------------------------------------

/** A rounded slab standing on its base. @param {number} w @param {number} d @param {number} r @param {number} h @param {number} [curve] */
export function roundedSlab(w, d, r, h, curve = 4) {
  const shape = new THREE.Shape();
  const x = -w / 2, y = -d / 2;
  const rr = Math.min(r, w / 2, d / 2);
  shape.moveTo(x + rr, y);
  shape.lineTo(x + w - rr, y);
  shape.quadraticCurveTo(x + w, y, x + w, y + rr);
  shape.lineTo(x + w, y + d - rr);
  shape.quadraticCurveTo(x + w, y + d, x + w - rr, y + d);
  shape.lineTo(x + rr, y + d);
  shape.quadraticCurveTo(x, y + d, x, y + d - rr);
  shape.lineTo(x, y + rr);
  shape.quadraticCurveTo(x, y, x + rr, y);
  const geo = new THREE.ExtrudeGeometry(shape, { depth: h, bevelEnabled: false, curveSegments: curve });
  geo.rotateX(-Math.PI / 2);
  return geo;
}

/**
 * @typedef {{plain: number, mod: number, ret: number, accent: number, space: number, pressed: number,
 *   ink: string, accentInk: string, board: number, deck: number, upper: boolean,
 *   emblem?: (ctx: CanvasRenderingContext2D) => void}} KeyboardPalette
 */

/**
 * One flat quad a key at height `top`, mapped to the key's cell of a legend atlas of 8 x 8 cells.
 * @param {KeyCap[]} keys @param {(k: KeyCap) => number} halfWidth @param {number} halfDepth @param {number} top
 */
export function legendQuads(keys, halfWidth, halfDepth, top) {
  const inset = 1.5 / 1024;
  /** @type {number[]} */
  const verts = [], uvs = [], idx = [];
  for (const k of keys) {
    const w = halfWidth(k), d = halfDepth;
    const u0 = (k.index % 8) / 8 + inset, u1 = (k.index % 8 + 1) / 8 - inset;
    const v1 = 1 - Math.floor(k.index / 8) / 8 - inset, v0 = 1 - (Math.floor(k.index / 8) + 1) / 8 + inset;
    const b = verts.length / 3;
    // Mirrored in u: the board faces the pet, the legends read from the pet's side.
    verts.push(k.x - w, top, k.z - d, k.x + w, top, k.z - d, k.x + w, top, k.z + d, k.x - w, top, k.z + d);
    uvs.push(u1, v0, u0, v0, u0, v1, u1, v1);
    idx.push(b, b + 2, b + 1, b, b + 3, b + 2);
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(verts, 3));
  geo.setAttribute('uv', new THREE.Float32BufferAttribute(uvs, 2));
  geo.setIndex(idx);
  return geo;
}

/**
 * The keyboard: 60 instanced caps, one static legend mesh, base and deck slabs.
 * @param {{keys: KeyCap[], unit: number, z0: number, deskDx: number, palette: KeyboardPalette, makeCanvas: CanvasMaker}} o
 */
export function buildKeyboard({ keys, unit, z0, deskDx, palette, makeCanvas }) {
  const group = new THREE.Group();
  group.name = 'keyboard';
  const capGeo = roundedSlab(unit - 0.028, unit - 0.028, 0.04, 0.09, 3);
  const capMat = new THREE.MeshLambertMaterial({ color: 0xffffff });
  const caps = new THREE.InstancedMesh(capGeo, capMat, keys.length);
  caps.name = 'caps';
  const modSet = new Set(['tab', 'caps', 'shift', 'ctrl', 'alt', 'super', 'del']);
  /** @param {KeyCap} k */
  const baseOf = (k) => k.label === 'ret' ? palette.ret : k.label === 'esc' || k.label === '`' ? palette.accent
    : k.label === 'space' ? palette.space : modSet.has(k.label) ? palette.mod : palette.plain;
  const base = keys.map((k) => col(baseOf(k)));
  const pressed = col(palette.pressed);
  const m = new THREE.Matrix4();
  /** @param {KeyCap} k */
  const writeCap = (k) => {
    m.makeScale(k.w * unit / unit, 1, 1).setPosition(k.x, k.lit ? -0.012 : 0.02, k.z);
    if (k.w !== 1) m.makeScale((k.w * unit - 0.028) / (unit - 0.028), 1, 1).setPosition(k.x, k.lit ? -0.012 : 0.02, k.z);
    caps.setMatrixAt(k.index, m);
    caps.setColorAt(k.index, k.lit ? pressed : base[k.index]);
  };
  keys.forEach(writeCap);
  group.add(caps);

  // Legends: one texture of 8 x 8 cells, one static mesh of quads.
  const canvas = makeCanvas(1024, 1024);
  const ctx = context2d(canvas);
  if (ctx) {
    ctx.clearRect(0, 0, 1024, 1024);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    keys.forEach((k, i) => {
      const cx = (i % 8) * 128, cy = Math.floor(i / 8) * 128;
      ctx.save();
      ctx.translate(cx, cy);
      if (k.label === 'space' && palette.emblem) {
        ctx.translate(64, 68);
        palette.emblem(ctx);
      } else {
        const text = legendOf(k.label, palette.upper);
        ctx.fillStyle = k.label === 'esc' || k.label === '`' || k.label === 'ret' ? palette.accentInk : palette.ink;
        ctx.font = [...text].length > 1 ? '600 36px sans-serif' : '700 64px sans-serif';
        ctx.fillText(text, 64, 72);
      }
      ctx.restore();
    });
  }
  const legendGeo = legendQuads(keys, (k) => 0.72 * Math.min(k.w * unit - 0.036, unit - 0.036) / 2,
    0.72 * (unit - 0.036) / 2, 0.114);
  const legendTex = canvas ? new THREE.CanvasTexture(/** @type {any} */ (canvas)) : null;
  if (legendTex) {
    legendTex.colorSpace = THREE.SRGBColorSpace;
    legendTex.generateMipmaps = false;
    legendTex.minFilter = THREE.LinearFilter;
  }
  const legends = new THREE.Mesh(legendGeo, new THREE.MeshBasicMaterial({ map: legendTex, transparent: true, depthWrite: false, visible: Boolean(legendTex) }));
  legends.name = 'legends';
  group.add(legends);

  const bw = 15.2 * unit + 0.24, bd = 5 * unit + 0.24;
  const boardBase = new THREE.Mesh(roundedSlab(bw, bd, 0.14, 0.07), new THREE.MeshLambertMaterial({ color: palette.board }));
  boardBase.position.set(deskDx, 0, z0 + 2.5 * unit);
  const boardDeck = new THREE.Mesh(roundedSlab(bw - 0.14, bd - 0.14, 0.09, 0.015), new THREE.MeshLambertMaterial({ color: palette.deck }));
  boardDeck.position.set(deskDx, 0.062, z0 + 2.5 * unit);
  group.add(boardBase, boardDeck);
  return {
    group, caps, legends, boardBase, boardDeck, base, pressed, width: bw, writeCap,
    /** Rewrites a cap only when its drawn state changes. @param {(k: KeyCap) => boolean} litNow */
    syncCaps(litNow) {
      let dirty = false;
      for (const k of keys) {
        const lit = litNow(k);
        if (lit === k.prevLit) continue;
        k.prevLit = lit;
        const held = k.lit;
        k.lit = lit;
        writeCap(k);
        k.lit = held;
        dirty = true;
      }
      if (dirty) {
        caps.instanceMatrix.needsUpdate = true;
        if (caps.instanceColor) caps.instanceColor.needsUpdate = true;
      }
    },
  };
}

// ---- the desk ----------------------------------------------------------------------------

/**
 * The family's desk in `scene`: the keyboard, the designer mouse to its left, the reveal that
 * hides both, and the desk's share of a theme controller's options.
 * @param {THREE.Scene} scene
 * @param {{unit: number, z0: number, deskDx: number, makeCanvas: CanvasMaker, isLow: boolean, palette: KeyboardPalette,
 *   mouse: Omit<Parameters<typeof createDesignerMouse3D>[0], 'at' | 'isLow'>}} o
 */
export function buildDesk(scene, { unit, z0, deskDx, makeCanvas, isLow, palette, mouse: looks }) {
  const keys = buildKeyLayout({ unit, z0, deskDx });
  const board = buildKeyboard({ keys, unit, z0, deskDx, makeCanvas, palette });
  scene.add(board.group);
  const mouseAt = new THREE.Vector3(deskDx - board.width / 2 - 0.35, 0, z0 + 1.5 * unit);
  const mouse = createDesignerMouse3D({ at: mouseAt, isLow, ...looks });
  scene.add(mouse.group);
  const reveal = createKeyboardReveal(board.group, mouse.group);
  const themed = {
    boardBase: board.boardBase, boardDeck: board.boardDeck, wheel: mouse.wheel, keyList: keys, capMesh: board.caps,
    hitColor: board.pressed, baseColors: board.base, modLabels: MOD_LABELS,
  };
  return { keys, board, mouseAt, mouse, reveal, themed };
}

// ---- designer mouse ------------------------------------------------------------------------

/**
 * One mesh of `parts`, each placed as it stands and painted its material's colour (vertex
 * colours under one Lambert material, or all under `material` as it is). The parts' own
 * geometries and materials are disposed of.
 * @param {THREE.Mesh[]} parts @param {THREE.MeshLambertMaterial} [material]
 */
function mergeColouredParts(parts, material) {
  const chunks = parts.map((part) => {
    part.updateMatrix();
    const geo = part.geometry.clone().applyMatrix4(part.matrix);
    return { geo, colour: /** @type {THREE.MeshLambertMaterial} */ (part.material).color };
  });
  const vertices = chunks.reduce((n, c) => n + c.geo.getAttribute('position').count, 0);
  const position = new Float32Array(vertices * 3), normal = new Float32Array(vertices * 3), colour = new Float32Array(vertices * 3);
  /** @type {number[]} */
  const index = [];
  let at = 0;
  for (const { geo, colour: c } of chunks) {
    const pos = geo.getAttribute('position'), nor = geo.getAttribute('normal');
    position.set(/** @type {ArrayLike<number>} */ (pos.array), at * 3);
    normal.set(/** @type {ArrayLike<number>} */ (nor.array), at * 3);
    if (!material) {
      for (let i = at * 3; i < (at + pos.count) * 3; i += 3) { colour[i] = c.r; colour[i + 1] = c.g; colour[i + 2] = c.b; }
    }
    const idx = geo.getIndex();
    if (idx) for (let i = 0; i < idx.count; i++) index.push(at + idx.getX(i));
    else for (let i = 0; i < pos.count; i++) index.push(at + i);
    at += pos.count;
    geo.dispose();
  }
  for (const part of parts) {
    part.geometry.dispose();
    if (part.material !== material) /** @type {THREE.Material} */ (part.material).dispose();
  }
  const merged = new THREE.BufferGeometry();
  merged.setAttribute('position', new THREE.BufferAttribute(position, 3));
  merged.setAttribute('normal', new THREE.BufferAttribute(normal, 3));
  if (!material) merged.setAttribute('color', new THREE.BufferAttribute(colour, 3));
  merged.setIndex(index);
  return new THREE.Mesh(merged, material ?? new THREE.MeshLambertMaterial({ vertexColors: true }));
}

/**
 * The shared wireless mouse: dome shell, skirt, palm rest, buttons, seams, rim, wheel, emblem.
 * @param {{at: THREE.Vector3 | {x: number, y: number, z: number}, scale?: number, isLow?: boolean,
 *   rim: number | string, skirt: number | string, palm: number | string, button: number | string,
 *   seam: number | string, ao: number | string, bezel: number | string, channel: number | string,
 *   wheel: number | string, wheelRing: number | string, hit: number | string, emblem?: string}} o
 */
export function createDesignerMouse3D(o) {
  const group = new THREE.Group();
  group.name = 'mouse';
  group.position.set(o.at.x, o.at.y, o.at.z);
  group.scale.setScalar(o.scale ?? 1);
  const seg = o.isLow ? 16 : 28;
  const lambert = (/** @type {number | string} */ c) => new THREE.MeshLambertMaterial({ color: c });
  const ao = new THREE.Mesh(new THREE.CircleGeometry(0.2, seg), new THREE.MeshBasicMaterial({ color: o.ao, transparent: true, opacity: 0.55, depthWrite: false }));
  ao.rotation.x = -Math.PI / 2;
  ao.position.y = 0.004;
  ao.scale.set(0.8, 1.15, 1);
  const skirt = new THREE.Mesh(new THREE.CylinderGeometry(0.15, 0.16, 0.035, seg), lambert(o.skirt));
  skirt.scale.set(0.8, 1, 1.15);
  skirt.position.y = 0.018;
  const dome = new THREE.Mesh(new THREE.SphereGeometry(0.15, seg, seg / 2, 0, Math.PI * 2, 0, Math.PI / 2), lambert(o.palm));
  dome.scale.set(0.8, 0.55, 1.15);
  dome.position.y = 0.034;
  const rim = new THREE.Mesh(new THREE.TorusGeometry(0.15, 0.008, 6, seg), lambert(o.rim));
  rim.rotation.x = Math.PI / 2;
  rim.scale.set(0.8, 1.15, 1);
  rim.position.y = 0.036;
  const buttonMat = new THREE.MeshLambertMaterial({ color: o.button, emissive: new THREE.Color(o.hit), emissiveIntensity: 0 });
  const buttons = [-1, 1].map((s) => {
    const b = new THREE.Mesh(new THREE.SphereGeometry(0.072, seg / 2, seg / 4, 0, Math.PI * 2, 0, Math.PI / 2), buttonMat);
    b.scale.set(0.85, 0.5, 1.1);
    b.position.set(s * 0.058, 0.06, 0.085);
    return b;
  });
  const seamMat = lambert(o.seam);
  const seam = new THREE.Mesh(new THREE.BoxGeometry(0.006, 0.01, 0.12), seamMat);
  seam.position.set(0, 0.09, 0.085);
  const bezel = new THREE.Mesh(new THREE.BoxGeometry(0.038, 0.02, 0.07), lambert(o.bezel));
  bezel.position.set(0, 0.088, 0.09);
  const channel = new THREE.Mesh(new THREE.BoxGeometry(0.028, 0.022, 0.06), lambert(o.channel));
  channel.position.set(0, 0.09, 0.09);
  const wheel = new THREE.Mesh(new THREE.CylinderGeometry(0.024, 0.024, 0.018, seg), lambert(o.wheel));
  wheel.rotation.z = Math.PI / 2;
  wheel.position.set(0, 0.1, 0.09);
  const ring = new THREE.Mesh(new THREE.TorusGeometry(0.024, 0.004, 6, seg), lambert(o.wheelRing));
  ring.rotation.y = Math.PI / 2;
  wheel.add(ring);
  const emblem = new THREE.Mesh(new THREE.CircleGeometry(0.03, seg / 2), lambert(o.seam));
  emblem.rotation.x = -Math.PI / 2 + 0.5;
  emblem.position.set(0, 0.1, -0.06);
  // The parts that never move or change colour on their own are one mesh, the buttons another:
  // where the processor draws, each draw costs about as much as a small part's pixels.
  const shell = mergeColouredParts([skirt, dome, rim, seam, bezel, channel, emblem]);
  shell.name = `mouse-shell-${o.emblem ?? 'star'}`;
  const pair = mergeColouredParts(buttons, buttonMat);
  pair.name = 'mouse-buttons';
  group.add(ao, shell, pair, wheel);
  let tint = 0;
  return {
    group, wheel,
    /** @param {number} dt @param {{mousing: boolean, pressed: boolean, hitColor?: THREE.Color}} s */
    update(dt, { mousing, pressed, hitColor }) {
      tint = approach(tint, pressed && mousing ? 1 : 0, 18, dt);
      if (hitColor) buttonMat.emissive.copy(hitColor);
      buttonMat.emissiveIntensity = tint * 0.6;
      if (mousing) wheel.rotation.x += dt * (pressed ? 5.5 : 2.6);
    },
  };
}

// ---- keyboard reveal -----------------------------------------------------------------------

/**
 * Shows and hides the keyboard and the mouse with a spring, around each render only.
 * @param {THREE.Object3D} keyboard @param {THREE.Object3D} mouse
 */
export function createKeyboardReveal(keyboard, mouse) {
  let value = -1, vel = 0;
  /** @type {{o: THREE.Object3D, p: THREE.Vector3, r: THREE.Euler, s: THREE.Vector3}[]} */
  let saved = [];
  /** @param {THREE.Object3D} o @param {number} v @param {number} sink @param {number} tilt */
  const grow = (o, v, sink, tilt) => {
    saved.push({ o, p: o.position.clone(), r: o.rotation.clone(), s: o.scale.clone() });
    const h = 1 - clamp(v, 0, 1.2);
    o.scale.multiplyScalar(0.02 + 0.98 * Math.max(0, v));
    o.position.y -= sink * h;
    o.rotation.x += tilt * h;
  };
  return {
    get value() { return value; },
    /** @param {boolean} show @param {number} dt @param {boolean} [instant] @returns {boolean} whether anything shows */
    apply(show, dt, instant = false) {
      const goal = show ? 1 : 0;
      if (value < 0 || instant) { value = goal; vel = 0; } else {
        const h = Math.min(dt, 0.032);
        const [k, c] = show ? [210, 18.2] : [165, 26.2];
        vel += (k * (goal - value) - c * vel) * h;
        value += vel * h;
        if (!show) value = Math.max(0, value);
      }
      saved = [];
      if (value <= 0.004) {
        keyboard.visible = false;
        mouse.visible = false;
        return false;
      }
      keyboard.visible = true;
      mouse.visible = true;
      if (Math.abs(value - 1) > 0.001 || Math.abs(vel) > 0.01) {
        grow(keyboard, value, 0.68, 0.34);
        grow(mouse, clamp((value - 0.14) / 0.86, 0, 1.2), 0.60, 0.28);
      }
      return true;
    },
    restore() {
      for (const { o, p, r, s } of saved) { o.position.copy(p); o.rotation.copy(r); o.scale.copy(s); }
      saved = [];
    },
  };
}
