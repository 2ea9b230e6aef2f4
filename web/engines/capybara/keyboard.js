// @ts-check
// The capybara's desk: its layout numbers and its keyboard (instanced caps with a two-tone
// shader, the legend atlas, the two slabs), built in node as in the page.
import * as THREE from 'three';
import { legendOf, MOD_LABELS } from '../kit/family.js';
import { legendQuads, roundedSlab } from '../kit/desk.js';
import { evalMouseShellUpperY } from './model.js';

/** @typedef {import('../kit/family.js').KeyCap} KeyCap */
/** @typedef {import('../kit/canvas2d.js').CanvasMaker} CanvasMaker */

export const UNIT = 0.172, Z0 = 0.28, DESK_DX = 0.26, KEY_TOP = 0.11;
export const PET_SCALE = 0.96, PET_Z = -0.22;
const BOARD_W = 15.2 * UNIT + 0.24, BOARD_D = 5 * UNIT + 0.24;

export const CAPY_DESK_LAYOUT = Object.freeze({
  unit: UNIT, z0: Z0, deskDx: DESK_DX, boardW: BOARD_W, boardDeckHalfW: (BOARD_W + 0.08) / 2,
  mouseAtX: DESK_DX - BOARD_W / 2 - 0.38, mouseAtZ: Z0 + 1.60 * UNIT, mouseScaleY: 1.0, mouseRxBase: 0.214, mouseRz: 0.340,
  mouseRim: 0.016, mousePadMinX: -0.072, mousePadMaxX: 0.028, mousePadMaxZ: 0.085, mousePawLocalX: 0.012, mousePawLocalZ: 0.015,
  mousePawSurfY: evalMouseShellUpperY(0.012, 0.015), palmCenterOffset: 0.082, restArmLength: 0.34 * 1.06 + 0.082,
  mouseArmMaxStretch: 1.12, mouseHoldMs: 820, petScale: PET_SCALE, petZ: PET_Z,
  deskIdleL: Object.freeze({ x: -0.684, y: 0.470, z: 0.170 }), bindShoulderL: Object.freeze({ x: -0.498, y: 0.250, z: 0.03 }),
  mouseShoulderL: Object.freeze({ x: -0.498, y: 0.250, z: 0.03 }), bindArmSeg: 0.340, handTipOffset: 0.132,
  torsoPos: Object.freeze({ x: 0, y: 0.76, z: 0.01 }), torsoTiltX: -0.04, waistPivotY: -0.06, waistPivotZ: 0.14,
  mousePelvisPitch: 0, mouseWaistBend: 0, mouseRootDrop: 0,
});

export const KEY_COLORS = Object.freeze({ key: '#fffef7', mod: '#ffb347', accent: '#ff8619', struck: '#ff6d24', ink: '#3a1c08' });
export const ACCENT_LABELS = Object.freeze(['ret', '`']);

const CAP_VERT = /* glsl */ `
varying vec3 vColor;
varying float vTop;
void main() {
  vColor = vec3(1.0);
#ifdef USE_INSTANCING_COLOR
  vColor = instanceColor;
#endif
  vTop = normal.y;
  vec4 p = vec4(position, 1.0);
#ifdef USE_INSTANCING
  p = instanceMatrix * p;
#endif
  gl_Position = projectionMatrix * modelViewMatrix * p;
}`;
const CAP_FRAG = /* glsl */ `
varying vec3 vColor;
varying float vTop;
void main() {
  // The top face in the key's colour, the sides a warm step darker.
  vec3 c = vColor * mix(vec3(0.82, 0.75, 0.66), vec3(1.0), smoothstep(0.5, 0.9, vTop));
  gl_FragColor = vec4(c, 1.0);
  #include <colorspace_fragment>
}`;

/**
 * The capybara's keyboard: 60 instanced caps with a two-tone shader, one legend mesh on a
 * 1024 px atlas, the main slab and the rim slab under it. Everything sits in `stance`, a group
 * at the board's centre, so the board can stand on end for the knight lounge.
 * @param {{keys: KeyCap[], tier: 'low' | 'high', makeCanvas: CanvasMaker, maxAnisotropy: number}} o
 */
export function buildCapybaraKeyboard({ keys, tier, makeCanvas, maxAnisotropy }) {
  const group = new THREE.Group();
  group.name = 'keyboard';
  const centre = new THREE.Vector3(DESK_DX, 0, Z0 + 2.5 * UNIT);
  const stance = new THREE.Group();
  stance.name = 'keyboard-stance';
  stance.rotation.order = 'YXZ';
  stance.position.copy(centre);
  group.add(stance);
  const content = new THREE.Group();
  content.position.copy(centre).negate();
  stance.add(content);

  const curve = tier === 'low' ? 3 : 5;
  const capGeo = roundedSlab(UNIT - 0.024, UNIT - 0.024, 0.04, 0.086, curve);
  const capMat = new THREE.ShaderMaterial({ vertexShader: CAP_VERT, fragmentShader: CAP_FRAG });
  const caps = new THREE.InstancedMesh(capGeo, capMat, keys.length);
  caps.name = 'caps';
  const mods = new Set(MOD_LABELS);
  const base = keys.map((k) => new THREE.Color(ACCENT_LABELS.includes(k.label) ? KEY_COLORS.accent : mods.has(k.label) ? KEY_COLORS.mod : KEY_COLORS.key));
  const struck = new THREE.Color(KEY_COLORS.struck);
  const m = new THREE.Matrix4();
  /** @param {KeyCap} k @param {boolean} lit */
  const writeCap = (k, lit) => {
    m.makeScale((k.w * UNIT - 0.024) / (UNIT - 0.024), 1, 1).setPosition(k.x, lit ? -0.015 : 0.02, k.z);
    caps.setMatrixAt(k.index, m);
    caps.setColorAt(k.index, lit ? struck : base[k.index]);
  };
  for (const k of keys) writeCap(k, false);
  content.add(caps);

  const canvas = makeCanvas(1024, 1024);
  const ctx = canvas ? /** @type {CanvasRenderingContext2D | null} */ (canvas.getContext('2d')) : null;
  if (ctx) {
    ctx.clearRect(0, 0, 1024, 1024);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.lineJoin = 'round';
    ctx.fillStyle = ctx.strokeStyle = KEY_COLORS.ink;
    ctx.lineWidth = 2.2;
    const family = '-apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif';
    keys.forEach((k, i) => {
      const text = legendOf(k.label, false);
      if (!text) return;
      ctx.font = [...text].length > 1 ? `800 40px ${family}` : `900 72px ${family}`;
      const x = (i % 8) * 128 + 64, y = Math.floor(i / 8) * 128 + 70;
      ctx.fillText(text, x, y);
      ctx.strokeText(text, x, y);
    });
  }
  const legendGeo = legendQuads(keys, (k) => Math.min(k.w * UNIT - 0.042, 0.42) / 2, (UNIT - 0.042) / 2, 0.110);
  const tex = canvas ? new THREE.CanvasTexture(/** @type {any} */ (canvas)) : null;
  if (tex) {
    tex.colorSpace = THREE.SRGBColorSpace;
    tex.generateMipmaps = true;
    tex.minFilter = THREE.LinearMipmapLinearFilter;
    tex.anisotropy = Math.min(8, maxAnisotropy);
  }
  const legends = new THREE.Mesh(legendGeo, new THREE.MeshBasicMaterial({ map: tex, transparent: true, depthWrite: false, visible: Boolean(tex) }));
  legends.name = 'legends';
  content.add(legends);

  const tint = (/** @type {string} */ hex) => {
    // A theme recolours the slabs through `material.color`: the uniform itself.
    const c = new THREE.Color(hex);
    return Object.assign(new THREE.ShaderMaterial({
      vertexShader: /* glsl */ `varying vec3 vN; void main() { vN = normalize(normalMatrix * normal); gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }`,
      fragmentShader: /* glsl */ `uniform vec3 uColor; varying vec3 vN;
        void main() { float l = 0.78 + 0.22 * smoothstep(-0.2, 0.9, normalize(vN).y); gl_FragColor = vec4(uColor * l, 1.0);
        #include <colorspace_fragment>
        }`,
      uniforms: { uColor: { value: c } },
    }), { color: c });
  };
  const boardBase = new THREE.Mesh(roundedSlab(BOARD_W, BOARD_D, 0.13, 0.072, curve), tint('#f2be52'));
  boardBase.name = 'board';
  boardBase.position.copy(centre);
  const boardDeck = new THREE.Mesh(roundedSlab(BOARD_W + 0.08, BOARD_D + 0.08, 0.15, 0.05, curve), tint('#6e3c15'));
  boardDeck.name = 'board-rim';
  boardDeck.position.copy(centre).setY(-0.022);
  content.add(boardBase, boardDeck);
  // The board's box about its centre: the knight lounge stands it on its lowest corner.
  const box = new THREE.Box3(new THREE.Vector3(-(BOARD_W + 0.08) / 2, -0.022, -(BOARD_D + 0.08) / 2),
    new THREE.Vector3((BOARD_W + 0.08) / 2, 0.11, (BOARD_D + 0.08) / 2));
  return { group, stance, centre, caps, legends, boardBase, boardDeck, base, struck, writeCap, box };
}

