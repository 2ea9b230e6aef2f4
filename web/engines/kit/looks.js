// @ts-check
// What the pets wear and show: themes and head accessories, and the sleep and mood sprites.
import * as THREE from 'three';
import { normalizeTheme, resolveHeadwearState } from '../../shared/theme-kit.js';
import { approach, clamp } from './family.js';
import { makeCanvas2D, context2d } from './canvas2d.js';
import { disposeTree } from './engine-shell.js';

/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../../shared/types.js').HeadwearState} HeadwearState */
/** @typedef {import('./family.js').KeyCap} KeyCap */
/** @typedef {import('./canvas2d.js').CanvasMaker} CanvasMaker */

// ---- themes and head accessories -----------------------------------------------------------

/**
 * @typedef {{rx: number, topY: number, eyeY: number, frontZ: number, scale: number,
 *   byType?: Record<string, Record<string, number>>}} AccessoryAnchor
 */

/** @param {string} kind @param {THREE.Color} color @param {AccessoryAnchor} anchor */
function buildAccessory(kind, color, anchor) {
  const a = /** @type {Record<string, number | undefined> & AccessoryAnchor} */ (/** @type {unknown} */ ({ ...anchor, ...(anchor.byType?.[kind] ?? {}) }));
  const g = new THREE.Group();
  g.name = `accessory-${kind}`;
  const mat = new THREE.MeshLambertMaterial({ color });
  const dark = new THREE.MeshLambertMaterial({ color: color.clone().multiplyScalar(0.6) });
  const s = a.scale;
  if (kind === 'headphones') {
    const band = new THREE.Mesh(new THREE.TorusGeometry(a.bandRx ?? a.rx, 0.035 * s, 8, 32, Math.PI), mat);
    band.position.y = a.topY - (a.bandRx ?? a.rx);
    g.add(band);
    for (const side of [-1, 1]) {
      const cup = new THREE.Mesh(new THREE.CylinderGeometry(0.13 * s, 0.13 * s, 0.08 * s, 20), dark);
      cup.rotation.z = Math.PI / 2;
      cup.position.set(side * (a.cupRx ?? a.rx), a.topY - (a.bandRx ?? a.rx) + (a.cupY ?? 0), 0);
      g.add(cup);
    }
  } else if (kind === 'visor') {
    const brim = new THREE.Mesh(new THREE.CylinderGeometry(a.rx * 0.9, a.rx * 0.9, 0.03, 24, 1, false, -Math.PI / 2, Math.PI), mat);
    brim.position.set(0, a.eyeY + 0.18, a.frontZ - a.rx * 0.6);
    g.add(brim);
  } else if (kind === 'halo') {
    const halo = new THREE.Mesh(new THREE.TorusGeometry(0.2 * s, 0.025 * s, 8, 32), new THREE.MeshBasicMaterial({ color }));
    halo.rotation.x = Math.PI / 2;
    halo.position.y = a.topY + 0.14;
    halo.name = 'halo';
    g.add(halo);
  } else if (kind === 'crown') {
    const crown = new THREE.Group();
    crown.name = 'crown';
    const ring = new THREE.Mesh(new THREE.CylinderGeometry(0.16 * s, 0.17 * s, 0.08 * s, 20, 1, true), mat);
    crown.add(ring);
    for (let i = 0; i < 5; i++) {
      const spike = new THREE.Mesh(new THREE.ConeGeometry(0.035 * s, 0.09 * s, 8), mat);
      const t = (i / 5) * Math.PI * 2;
      spike.position.set(Math.sin(t) * 0.16 * s, 0.08 * s, Math.cos(t) * 0.16 * s);
      crown.add(spike);
    }
    crown.position.set(a.offsetX ?? 0, a.topY + 0.04, a.offsetZ ?? 0);
    crown.rotation.z = a.rotZ ?? 0;
    g.add(crown);
  }
  return g;
}

/**
 * Recolours the keyboard and hangs a head accessory for any skin.
 * @param {{skinId: string, head: THREE.Object3D, boardBase: THREE.Mesh, boardDeck: THREE.Mesh, wheel: THREE.Mesh,
 *   keyList: KeyCap[], capMesh: THREE.InstancedMesh, hitColor: THREE.Color, modLabels: readonly string[],
 *   accentLabels: readonly string[], anchor: AccessoryAnchor, baseColors?: THREE.Color[],
 *   onAccessoryChange?: (state: HeadwearState) => void}} o
 */
export function createThemeController(o) {
  const matOf = (/** @type {THREE.Mesh} */ m) => /** @type {THREE.MeshLambertMaterial} */ (m.material);
  const orig = {
    board: matOf(o.boardBase).color.clone(), deck: matOf(o.boardDeck).color.clone(), wheel: matOf(o.wheel).color.clone(),
    hit: o.hitColor.clone(), keys: o.baseColors ? o.baseColors.map((c) => c.clone()) : o.keyList.map(() => new THREE.Color(0xffffff)),
  };
  const bases = o.baseColors ?? orig.keys.map((c) => c.clone());
  /** @type {PetTheme | null} */
  let theme = null;
  /** @type {THREE.Group | null} */
  let accessory = null;
  const report = () => o.onAccessoryChange?.(resolveHeadwearState(o.skinId, theme?.accessory ?? 'none'));
  const removeAccessory = () => {
    if (!accessory) return;
    o.head.remove(accessory);
    disposeTree(accessory);
    accessory = null;
  };
  return {
    /** @param {unknown} raw @returns {PetTheme | null} */
    apply(raw) {
      theme = normalizeTheme(raw);
      const kb = theme?.keyboard ?? null;
      /** @param {string | null | undefined} hex @param {THREE.Color} fallback */
      const pick = (hex, fallback) => (hex ? new THREE.Color(hex) : fallback.clone());
      matOf(o.boardBase).color.copy(pick(kb?.board, orig.board));
      matOf(o.boardDeck).color.copy(pick(kb?.deck, orig.deck));
      matOf(o.wheel).color.copy(pick(kb?.accent, orig.wheel));
      o.hitColor.copy(pick(kb?.hit, orig.hit));
      o.keyList.forEach((k, i) => {
        const hex = o.accentLabels.includes(k.label) ? kb?.accent : o.modLabels.includes(k.label) ? kb?.mod : kb?.key;
        bases[i].copy(pick(hex, orig.keys[i]));
        o.capMesh.setColorAt(i, k.prevLit ? o.hitColor : bases[i]);
      });
      if (o.capMesh.instanceColor) o.capMesh.instanceColor.needsUpdate = true;
      removeAccessory();
      if (theme && theme.accessory !== 'none') {
        accessory = buildAccessory(theme.accessory, new THREE.Color(theme.accessoryColor), o.anchor);
        o.head.add(accessory);
      }
      report();
      return theme;
    },
    get: () => theme,
    getHeadwearState: () => resolveHeadwearState(o.skinId, theme?.accessory ?? 'none'),
    /** @param {number} t seconds */
    update(t) {
      const halo = accessory?.getObjectByName('halo');
      if (halo) { halo.position.y = o.anchor.topY + (o.anchor.byType?.halo?.topY ?? o.anchor.topY) - o.anchor.topY + 0.14 + Math.sin(t * 2.2) * 0.015; halo.rotation.z = t * 0.8; }
      const crown = accessory?.getObjectByName('crown');
      if (crown) crown.position.y = (o.anchor.byType?.crown?.topY ?? o.anchor.topY) + 0.04 + Math.sin(t * 1.8) * 0.008;
    },
    dispose() {
      removeAccessory();
      theme = null;
      report();
    },
  };
}

// ---- sleep and mood sprites ----------------------------------------------------------------

/**
 * @typedef {{zzzStroke: string, zzzTop: string, zzzMid: string, zzzBottom: string, bubble: string,
 *   motifStroke: string, motifFills: string[]}} VfxPalette
 */

/** @param {CanvasMaker} makeCanvas @param {(ctx: CanvasRenderingContext2D) => void} paint */
function spriteTexture(makeCanvas, paint) {
  const canvas = makeCanvas(128, 128);
  const ctx = context2d(canvas);
  if (!ctx) return null;
  ctx.clearRect(0, 0, 128, 128);
  paint(ctx);
  const tex = new THREE.CanvasTexture(/** @type {any} */ (canvas));
  tex.colorSpace = THREE.SRGBColorSpace;
  return tex;
}

/**
 * Sleep "Z"s, dream bubbles and mood motifs drifting up from an anchor; an optional snore bubble.
 * @param {THREE.Object3D} scene
 * @param {{motif: string, palette: VfxPalette, scale?: number, renderOrder?: number, snoreEnabled?: boolean,
 *   snoreParent?: THREE.Object3D, snoreOffset?: THREE.Vector3, snoreScale?: number,
 *   bounds?: {x: [number, number], y: [number, number], z: [number, number]}, makeCanvas?: CanvasMaker}} o
 */
export function createIpVfxController(scene, o) {
  const group = new THREE.Group();
  group.name = 'vfx';
  const makeCanvas = o.makeCanvas ?? makeCanvas2D;
  const scale = o.scale ?? 1;
  /** @type {THREE.Sprite[]} */
  const zs = [];
  /** @type {THREE.Sprite[]} */
  const bubbles = [];
  /** @type {THREE.Sprite[]} */
  const motifs = [];
  /** @type {THREE.SpriteMaterial[]} */
  const mats = [];
  const paintZ = (/** @type {VfxPalette} */ p) => (/** @type {CanvasRenderingContext2D} */ ctx) => {
    const g = ctx.createLinearGradient(0, 20, 0, 108);
    g.addColorStop(0, p.zzzTop); g.addColorStop(0.5, p.zzzMid); g.addColorStop(1, p.zzzBottom);
    ctx.font = '900 96px sans-serif'; ctx.textAlign = 'center'; ctx.textBaseline = 'middle';
    ctx.lineWidth = 10; ctx.strokeStyle = p.zzzStroke; ctx.strokeText('Z', 64, 66);
    ctx.fillStyle = g; ctx.fillText('Z', 64, 66);
  };
  const paintBubble = (/** @type {VfxPalette} */ p) => (/** @type {CanvasRenderingContext2D} */ ctx) => {
    ctx.beginPath(); ctx.arc(64, 64, 48, 0, Math.PI * 2);
    ctx.fillStyle = p.bubble; ctx.globalAlpha = 0.55; ctx.fill(); ctx.globalAlpha = 1;
    ctx.lineWidth = 5; ctx.strokeStyle = '#ffffff'; ctx.stroke();
  };
  const paintMotif = (/** @type {VfxPalette} */ p, /** @type {number} */ i) => (/** @type {CanvasRenderingContext2D} */ ctx) => {
    ctx.translate(64, 64);
    ctx.beginPath();
    const arms = o.motif === 'frost' ? 6 : 5;
    for (let k = 0; k < arms * 2; k++) {
      const r = k % 2 ? 20 : 50;
      const a = (k / (arms * 2)) * Math.PI * 2;
      ctx.lineTo(Math.sin(a) * r, -Math.cos(a) * r);
    }
    ctx.closePath();
    ctx.fillStyle = p.motifFills[i % p.motifFills.length]; ctx.fill();
    ctx.lineWidth = 6; ctx.strokeStyle = p.motifStroke; ctx.stroke();
  };
  /** @param {THREE.Sprite[]} list @param {number} n @param {(i: number) => THREE.Texture | null} tex @param {number} size */
  const make = (list, n, tex, size) => {
    for (let i = 0; i < n; i++) {
      const m = new THREE.SpriteMaterial({ map: tex(i), transparent: true, opacity: 0, depthWrite: false, depthTest: false });
      mats.push(m);
      const s = new THREE.Sprite(m);
      s.scale.setScalar(size * scale);
      s.renderOrder = o.renderOrder ?? 6;
      s.visible = false;
      list.push(s);
      group.add(s);
    }
  };
  /** @param {VfxPalette} p */
  const build = (p) => {
    const zTex = spriteTexture(makeCanvas, paintZ(p));
    const bTex = spriteTexture(makeCanvas, paintBubble(p));
    make(zs, 3, () => zTex, 0.26);
    make(bubbles, 2, () => bTex, 0.2);
    make(motifs, 3, (i) => spriteTexture(makeCanvas, paintMotif(p, i)), 0.22);
  };
  build(o.palette);
  /** The snore bubble's material, listed with the others so a new palette or `dispose` reaches it. @param {VfxPalette} p */
  const snoreMaterial = (p) => {
    const m = new THREE.SpriteMaterial({ map: spriteTexture(makeCanvas, paintBubble(p)), transparent: true, opacity: 0 });
    mats.push(m);
    return m;
  };
  /** @type {THREE.Sprite | null} */
  let snore = null;
  if (o.snoreEnabled && o.snoreParent) {
    snore = new THREE.Sprite(snoreMaterial(o.palette));
    snore.position.copy(o.snoreOffset ?? new THREE.Vector3());
    snore.scale.setScalar((o.snoreScale ?? 0.2) * scale);
    o.snoreParent.add(snore);
  }
  scene.add(group);
  const amt = { sleep: 0, snore: 0, mood: 0 };
  const b = o.bounds ?? { x: [-Infinity, Infinity], y: [-Infinity, Infinity], z: [-Infinity, Infinity] };
  /** @param {number} v @param {number} goal @param {number} up @param {number} down @param {number} dt */
  const ease = (v, goal, up, down, dt) => approach(v, goal, goal > v ? up : down, dt);
  return {
    group,
    /**
     * @param {{anchor: THREE.Vector3, sleepAmt: number, snoreAmt: number, moodAmt: number, offsets?: [number, number],
     *   halo?: [number, number], drift?: [number, number], t: number, phase?: number, dt: number}} f
     */
    update({ anchor, sleepAmt, snoreAmt, moodAmt, offsets = [0.6, 0.4], halo = [0.8, 0.4], drift = [0.4, 0.5], t, phase = 0, dt }) {
      amt.sleep = ease(amt.sleep, sleepAmt, 4.8, 16, dt);
      amt.snore = ease(amt.snore, snoreAmt, 4.8, 16, dt);
      amt.mood = ease(amt.mood, moodAmt, 7.5, 15, dt);
      const place = (/** @type {THREE.Sprite} */ s, /** @type {number} */ i, /** @type {number} */ n, /** @type {number} */ a, /** @type {number} */ side, /** @type {number} */ speed) => {
        const u = ((t * speed + i / n) % 1 + 1) % 1;
        s.visible = a > 0.01;
        const m = /** @type {THREE.SpriteMaterial} */ (s.material);
        m.opacity = a * Math.sin(Math.PI * u);
        s.position.set(
          clamp(anchor.x + side * (offsets[0] + drift[0] * u) + Math.sin(t * 2 + i) * 0.04, b.x[0], b.x[1]),
          clamp(anchor.y + offsets[1] + drift[1] * u * 2, b.y[0], b.y[1]),
          clamp(anchor.z + 0.1, b.z[0], b.z[1]));
      };
      zs.forEach((s, i) => place(s, i, 3, amt.sleep, 1, 0.28));
      bubbles.forEach((s, i) => place(s, i, 2, amt.sleep * 0.8, -1, 0.22));
      motifs.forEach((s, i) => {
        place(s, i, 3, amt.mood, i % 2 ? 1 : -1, 0.35);
        s.position.x = clamp(anchor.x + Math.cos(t * 1.3 + i * 2.1) * halo[0], b.x[0], b.x[1]);
        s.position.y = clamp(anchor.y + halo[1] + Math.sin(t * 1.7 + i) * 0.08, b.y[0], b.y[1]);
      });
      if (snore) {
        snore.visible = amt.snore > 0.01;
        /** @type {THREE.SpriteMaterial} */ (snore.material).opacity = amt.snore;
        snore.scale.setScalar((o.snoreScale ?? 0.2) * scale * (0.8 + 0.25 * Math.sin(phase)));
      }
      const animating = Math.abs(amt.sleep - sleepAmt) > 0.015 || Math.abs(amt.snore - snoreAmt) > 0.015 ||
        Math.abs(amt.mood - moodAmt) > 0.015 || amt.mood > 0.04;
      return { animating, zzzAmt: amt.sleep, snoreAmt: amt.snore, moodAmt: amt.mood };
    },
    /** @param {VfxPalette} p */
    setPalette(p) {
      for (const s of [...zs, ...bubbles, ...motifs]) group.remove(s);
      for (const m of mats) { m.map?.dispose(); m.dispose(); }
      zs.length = bubbles.length = motifs.length = mats.length = 0;
      build(p);
      // The bubble stays on its parent; a released material left on it would come back to the
      // GPU at its next draw, in the old colours and out of reach of `dispose`.
      if (snore) snore.material = snoreMaterial(p);
    },
    dispose() {
      scene.remove(group);
      if (snore) snore.parent?.remove(snore);
      for (const m of mats) { m.map?.dispose(); m.dispose(); }
      // Every sprite draws three.js's one shared quad: this renderer lets its copy go as well (a
      // later sprite uploads it again).
      (zs[0] ?? snore)?.geometry.dispose();
    },
  };
}
