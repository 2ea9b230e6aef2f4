// @ts-check
// The figure template: one engine for the chibi plush figures (usagi, hellokitty, rilakkuma).
// A figure is a big soft head on a small body with short round arms, typing on its own keyboard
// with no moods. What the three share lives here once: the desk, the fur shader and its single
// ink contour, the plush arms, and the wiring of the engine; the rules that need no GPU (typing,
// the idle-act scheduler, the timers, the goal rows) are figure-rules.js, the behaviour on the
// driven clock figure-behaviour.js, the posing and hit testing figure-rig.js. A member module
// gives only what differs: its numbers, colours, head and face, ears or bow, and its three idle
// acts.
import * as THREE from 'three';
import { buildKeyLayout, clamp, LOW_TIER_DPR, MOD_LABELS } from './family.js';
import {
  addStageLights, canvasPointOf, createDrawGate, createViewQuality, drawScene, engineStats, livePetOf, openEngine,
  stageCamera,
} from './engine-shell.js';
import { buildKeyboard, createDesignerMouse3D, createKeyboardReveal, roundedSlab } from './desk.js';
import { createEdgePeekController, createPlushArmOutline, createPlushArmPose } from './poses.js';
import { createIpVfxController, createThemeController } from './looks.js';
import { smoothNormals } from './outline.js';
import { FIGURE_DESK_DX, FIGURE_DESK_RECT, FIGURE_UNIT, FIGURE_Z0, figureIsMousing } from './figure-rules.js';
import { createFigureBehaviour } from './figure-behaviour.js';
import { createFigureRig } from './figure-rig.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').HeadwearState} HeadwearState */
/** @typedef {import('./poses.js').EdgePeekOptions} EdgePeekOptions */
/** @typedef {import('./looks.js').VfxPalette} VfxPalette */
/** @typedef {import('./looks.js').AccessoryAnchor} AccessoryAnchor */
/** @typedef {import('./figure-rules.js').Vec3} Vec3 */
/** @typedef {import('./figure-rules.js').FigureNumbers} FigureNumbers */
/** @typedef {import('./figure-rules.js').FigureAct} FigureAct */

const CALM_MOOD = Object.freeze({ annoy: 0, grumpy: 0, strike: 0, dir: 1 });

// ---- shading --------------------------------------------------------------------------------

const FUR_VERTEX = /* glsl */ `
  uniform float uBend;
  uniform float uThick;
  uniform float uRootFade;
  uniform float uHeight;
  attribute float along;
  varying vec3 vN;
  varying vec3 vV;
  varying vec3 vP;
  varying vec3 vON;
  varying float vAlong;
  vec3 bendPoint(vec3 p) {
    if (abs(uBend) < 0.002) return p;
    float r = 1.0 / uBend;
    float th = uBend * p.y;
    return vec3(r * (1.0 - cos(th)) + p.x * cos(th), r * sin(th) - p.x * sin(th), p.z);
  }
  void main() {
    vP = position;
    vON = normal;
    vAlong = along;
    float fade = uRootFade > 0.0 ? smoothstep(0.02, 0.12, position.y / uHeight) : 1.0;
    vec3 p = bendPoint(position + normal * uThick * fade);
    // The normal bends with the arc: rotate it by the same angle.
    float th = abs(uBend) < 0.002 ? 0.0 : uBend * position.y;
    vec3 n = vec3(normal.x * cos(th) - normal.y * sin(th), normal.x * sin(th) + normal.y * cos(th), normal.z);
    vec4 mv = modelViewMatrix * vec4(p, 1.0);
    vN = normalize(normalMatrix * n);
    vV = normalize(-mv.xyz);
    gl_Position = projectionMatrix * mv;
  }`;

/**
 * The fur cel shader. `paint` is GLSL that may change `col` using the object-space point `vP`,
 * its normal `vON`, `vAlong` (0..1 along an arm) and `ink`; `uniforms` are its extra inputs.
 * @typedef {{base: number, shade: number, bounce: number, band?: [number, number], bounceMix?: [number, number],
 *   rim?: [number, number, number], rimAmt?: number, rimBand?: boolean, paint?: string, ink?: number,
 *   uniforms?: Record<string, THREE.IUniform>}} FurOptions
 */

/** @param {FurOptions} o */
export function furMaterial(o) {
  const [band, bias] = o.band ?? [0.85, 0.15];
  const [ba, bb] = o.bounceMix ?? [0.35, 0.65];
  const rim = o.rim ?? [1.0, 0.992, 0.95];
  return new THREE.ShaderMaterial({
    uniforms: {
      uBase: { value: new THREE.Color(o.base) }, uShade: { value: new THREE.Color(o.shade) }, uBounce: { value: new THREE.Color(o.bounce) },
      uRim: { value: new THREE.Color().setRGB(rim[0], rim[1], rim[2], THREE.SRGBColorSpace) }, uInk: { value: new THREE.Color(o.ink ?? 0x000000) },
      uBand: { value: band }, uBias: { value: bias }, uBA: { value: ba }, uBB: { value: bb }, uRimAmt: { value: o.rimAmt ?? 0.12 },
      uBend: { value: 0 }, uThick: { value: 0 }, uRootFade: { value: 0 }, uHeight: { value: 1 },
      ...(o.uniforms ?? {}),
    },
    vertexShader: FUR_VERTEX,
    fragmentShader: /* glsl */ `
      uniform vec3 uBase; uniform vec3 uShade; uniform vec3 uBounce; uniform vec3 uRim; uniform vec3 uInk;
      uniform float uBand; uniform float uBias; uniform float uBA; uniform float uBB; uniform float uRimAmt;
      ${Object.keys(o.uniforms ?? {}).map((name) => `uniform ${glslType(/** @type {any} */ (o.uniforms)[name].value)} ${name};`).join('\n')}
      varying vec3 vN; varying vec3 vV; varying vec3 vP; varying vec3 vON; varying float vAlong;
      void main() {
        vec3 n = normalize(vN);
        float ndl = dot(n, normalize(vec3(0.24, 0.72, 0.65)));
        float band = smoothstep(-0.35, 0.25, ndl);
        vec3 col = mix(uShade, uBase, uBand * band + uBias);
        float bounceBand = smoothstep(-0.92, -0.45, ndl);
        col = mix(uBounce, col, bounceBand * uBA + uBB);
        float rim = pow(1.0 - max(dot(n, normalize(vV)), 0.0), 2.8) * smoothstep(-0.1, 0.6, n.y);
        col = mix(col, uRim, rim * uRimAmt * ${o.rimBand ? 'bounceBand' : 'smoothstep(-0.78, -0.32, ndl)'});
        vec3 ink = uInk;
        float ndv = max(dot(n, normalize(vV)), 0.0);
        ${o.paint ?? ''}
        gl_FragColor = vec4(col, 1.0);
        #include <colorspace_fragment>
      }`,
  });
}

/** @param {unknown} v */
function glslType(v) {
  if (v instanceof THREE.Color || v instanceof THREE.Vector3) return 'vec3';
  if (v instanceof THREE.Vector2) return 'vec2';
  return 'float';
}

/** The ink contour: the fill's geometry pushed out along its normals, back faces, no depth write. @param {number} ink @param {number} thick */
export function inkShellMaterial(ink, thick) {
  return new THREE.ShaderMaterial({
    uniforms: { uInk: { value: new THREE.Color(ink) }, uBend: { value: 0 }, uThick: { value: thick }, uRootFade: { value: 0 }, uHeight: { value: 1 } },
    vertexShader: FUR_VERTEX,
    fragmentShader: /* glsl */ `uniform vec3 uInk; void main() { gl_FragColor = vec4(uInk, 1.0);
      #include <colorspace_fragment>
    }`,
    side: THREE.BackSide,
    depthWrite: false,
  });
}

/** @param {THREE.Material} m @param {number} ref */
function writeStencil(m, ref) {
  m.stencilWrite = true;
  m.stencilRef = ref;
  m.stencilFunc = THREE.AlwaysStencilFunc;
  m.stencilZPass = THREE.ReplaceStencilOp;
}
/** @param {THREE.Material} m @param {number} ref */
function testStencil(m, ref) {
  m.stencilWrite = true;
  m.stencilRef = ref;
  m.stencilFunc = THREE.NotEqualStencilFunc;
  m.stencilFail = THREE.KeepStencilOp;
  m.stencilZFail = THREE.KeepStencilOp;
  m.stencilZPass = THREE.KeepStencilOp;
}

// ---- shapes ---------------------------------------------------------------------------------

/**
 * The super-ellipsoid point in direction d (unit), horizontal exponent p, vertical q, radii r.
 * @param {Vec3} d @param {number} p @param {number} q @param {Vec3} r @returns {Vec3}
 */
export function superPoint(d, p, q, r) {
  const h = Math.pow(Math.pow(Math.abs(d[0]), p) + Math.pow(Math.abs(d[2]), p), q / p) + Math.pow(Math.abs(d[1]), q);
  const s = 1 / Math.pow(h, 1 / q);
  return [d[0] * s * r[0], d[1] * s * r[1], d[2] * s * r[2]];
}

/** The surface direction of a face feature. @param {number} yaw @param {number} pitch @returns {Vec3} */
export const featureDir = (yaw, pitch) => [Math.sin(yaw) * Math.cos(pitch), Math.sin(pitch), Math.cos(yaw) * Math.cos(pitch)];

/**
 * A closed mesh whose every vertex is `shape` of its direction; normals smoothed over the seam.
 * @param {(d: Vec3) => Vec3} shape @param {number} w @param {number} h
 */
export function radialGeometry(shape, w, h) {
  const geo = new THREE.SphereGeometry(1, w, h);
  const pos = geo.getAttribute('position');
  for (let i = 0; i < pos.count; i++) {
    const d = new THREE.Vector3(pos.getX(i), pos.getY(i), pos.getZ(i)).normalize();
    const p = shape([d.x, d.y, d.z]);
    pos.setXYZ(i, p[0], p[1], p[2]);
  }
  geo.computeVertexNormals();
  geo.setAttribute('normal', new THREE.BufferAttribute(smoothNormals(geo), 3));
  geo.computeBoundingSphere();
  return geo;
}

/** A four-point star in the xy plane. @param {number} size */
export function starGeometry(size) {
  const s = new THREE.Shape();
  for (let i = 0; i < 8; i++) {
    const a = (i / 8) * Math.PI * 2;
    const r = i % 2 ? size * 0.32 : size;
    if (i === 0) s.moveTo(Math.sin(a) * r, Math.cos(a) * r); else s.lineTo(Math.sin(a) * r, Math.cos(a) * r);
  }
  return new THREE.ShapeGeometry(s);
}

/** A heart in the xy plane. @param {number} size */
export function heartGeometry(size) {
  const s = new THREE.Shape();
  const k = size / 1.1;
  s.moveTo(0, -k);
  s.bezierCurveTo(-1.2 * k, -0.1 * k, -0.9 * k, 0.9 * k, 0, 0.45 * k);
  s.bezierCurveTo(0.9 * k, 0.9 * k, 1.2 * k, -0.1 * k, 0, -k);
  return new THREE.ShapeGeometry(s, 8);
}

// ---- the engine ------------------------------------------------------------------------------

/**
 * What the template hands a member while it builds: the places to hang parts and the helpers
 * that give every fill its contour.
 * @typedef {{
 *   tier: 'low' | 'high', upper: THREE.Group, head: THREE.Group, ink: number,
 *   fill: (parent: THREE.Object3D, geo: THREE.BufferGeometry, mat: THREE.ShaderMaterial,
 *     o?: {thick?: number, ref?: number, order?: number, outline?: boolean, bend?: boolean, height?: number}) => {fill: THREE.Mesh, outline: THREE.Mesh | null},
 *   surface: (yaw: number, pitch: number, lift?: number) => THREE.Vector3,
 *   tube: (parent: THREE.Object3D, pts: [number, number][], r: number, o?: {color?: number, lift?: number, order?: number}) => THREE.Mesh,
 *   solid: (color: number, o?: {order?: number, opacity?: number}) => THREE.MeshBasicMaterial,
 * }} FigureBuildKit
 */

/**
 * What a member's build returns. Head and body meshes answer hit tests; `sparkles` pulse.
 * @typedef {{head: THREE.Mesh, headMeshes: THREE.Object3D[], bodyMeshes: THREE.Object3D[], tail: THREE.Object3D,
 *   torso: THREE.Object3D, feet: THREE.Object3D[], sparkles: THREE.Mesh[], armMaterial: THREE.ShaderMaterial,
 *   parts: any}} FigureModel
 */

/**
 * Per-frame facts the member's own parts read, and the traits it reports back to the template.
 * @typedef {{now: number, dt: number, asleep: boolean, sleep: number, petted: boolean, typing: boolean, beat: number,
 *   rhythmSide: number, celebrating: boolean, shielding: boolean, pet: number, shield: number, jump: number,
 *   headTilt: number, wink: boolean, weights: Record<string, number>, earKick: number, following: boolean,
 *   pdy: number, happy: boolean, jumping: boolean, actKind: string | null, actU: number}} FigureFrame
 * @typedef {{rest: number, sleepFx: number, happy: boolean, winkHold: boolean, winkBlock: boolean, lively: boolean,
 *   mood: number, edge: number, paused?: string[], winkHush?: number}} FigureTraits
 */

/**
 * @typedef {{
 *   id: string, warning: string, k: FigureNumbers,
 *   keyboard: {board: string, deck: string, key: string, mod: string, accent: string, pressed: string, ink: string},
 *   mouse: {skirt: string, palm: string, button: string, seam: string, ao: string, bezel: string, channel: string,
 *     wheelRing: string, emblem: string},
 *   eyes: {yaw: number, pitch: number, lift: number, dome: Vec3, highlight: [number, number, number, number],
 *     lowHighlight?: [number, number, number, number], gazeK: [number, number], happy: [number, number][], shut: [number, number][],
 *     arcR: [number, number], wink: [number, number][], winkR: number, ink: number},
 *   acts: readonly FigureAct[], napKind: string, napRest: [number, number],
 *   traits: (w: Record<string, number>, model: FigureModel) => FigureTraits,
 *   vfx: {motif: string, scale: number, palette: VfxPalette, snore: {at: Vec3, size: number} | null,
 *     offsets: [number, number], halo: [number, number], drift: [number, number]},
 *   peek: Omit<EdgePeekOptions, 'camera' | 'random'>, anchor: AccessoryAnchor,
 *   headShape: (d: Vec3) => Vec3, build: (kit: FigureBuildKit) => FigureModel,
 *   update?: (model: FigureModel, f: FigureFrame) => void,
 *   poke?: (model: FigureModel, now: number) => void,
 *   onHeadwear?: (model: FigureModel, state: HeadwearState) => void,
 *   yahaHiddenPaws?: Vec3,
 * }} FigureMember
 */

/** What a test or a preview may put in place of the browser. @typedef {import('./engine-shell.js').EngineSeams} FigureSeams */

/** @param {Vec3} v */
const vec = (v) => new THREE.Vector3(v[0], v[1], v[2]);

/**
 * A figure's desk and body in `scene`: the keyboard reshaped to the template's plate and frame,
 * the designer mouse, the member's build on the template's head and upper body, the eyes, the
 * wink arc and the plush arms, posed at rest.
 * @param {THREE.Scene} scene @param {THREE.PerspectiveCamera} camera @param {FigureMember} M
 * @param {{tier: 'low' | 'high', makeCanvas: import('./canvas2d.js').CanvasMaker}} o
 */
export function buildFigure(scene, camera, M, { tier, makeCanvas }) {
  const k = M.k;
  const UNIT = FIGURE_UNIT, Z0 = FIGURE_Z0, DESK_DX = FIGURE_DESK_DX;

  // ---- desk ----
  const keys = buildKeyLayout({ unit: UNIT, z0: Z0, deskDx: DESK_DX });
  const kc = M.keyboard;
  const hex = (/** @type {string} */ h) => parseInt(h.slice(1), 16);
  const board = buildKeyboard({
    keys, unit: UNIT, z0: Z0, deskDx: DESK_DX, makeCanvas,
    palette: { plain: hex(kc.key), mod: hex(kc.mod), ret: hex(kc.accent), accent: hex(kc.accent), space: hex(kc.key),
      pressed: hex(kc.pressed), ink: kc.ink, accentInk: kc.ink, board: hex(kc.board), deck: hex(kc.deck), upper: false },
  });
  const curve = tier === 'low' ? 3 : 5;
  const bw = board.width, bd = 5 * UNIT + 0.24;
  // The kit's two slabs become the template's plate (deck colour, painted by a theme's board
  // colour) over a wider frame (board colour, painted by a theme's deck colour).
  board.caps.geometry.dispose();
  board.caps.geometry = roundedSlab(UNIT - 0.024, UNIT - 0.024, 0.04, 0.086, curve);
  const plate = board.boardBase, frameSlab = board.boardDeck;
  plate.geometry.dispose();
  plate.geometry = roundedSlab(bw, bd, 0.13, 0.072, curve);
  plate.position.set(DESK_DX, 0, Z0 + 2.5 * UNIT);
  /** @type {THREE.MeshLambertMaterial} */ (plate.material).color.set(kc.deck);
  frameSlab.geometry.dispose();
  frameSlab.geometry = roundedSlab(bw + 0.08, bd + 0.08, 0.15, 0.05, curve);
  frameSlab.position.set(DESK_DX, -0.022, Z0 + 2.5 * UNIT);
  /** @type {THREE.MeshLambertMaterial} */ (frameSlab.material).color.set(kc.board);
  board.legends.position.y = 0.11 - 0.114;
  scene.add(board.group);
  const mouseAt = new THREE.Vector3(DESK_DX - bw / 2 - 0.36, 0, Z0 + 1.45 * UNIT);
  const mc = M.mouse;
  const mouse = createDesignerMouse3D({
    at: mouseAt, isLow: tier === 'low', rim: M.eyes.ink, skirt: mc.skirt, palm: mc.palm, button: mc.button, seam: mc.seam,
    ao: mc.ao, bezel: mc.bezel, channel: mc.channel, wheel: kc.accent, wheelRing: mc.wheelRing, hit: kc.pressed, emblem: mc.emblem,
  });
  scene.add(mouse.group);
  const reveal = createKeyboardReveal(board.group, mouse.group);

  // ---- the figure ----
  const root = new THREE.Group();
  root.name = `${M.id}-figure`;
  root.scale.setScalar(k.petScale);
  root.position.set(0, 0, k.petZ);
  const upper = new THREE.Group();
  root.add(upper);
  const head = new THREE.Group();
  head.position.copy(vec(k.headCentre));
  head.rotation.x = k.restPitch;
  upper.add(head);
  scene.add(root);
  const ink = M.eyes.ink;
  /** @type {FigureBuildKit['fill']} */
  const fill = (parent, geo, mat, o = {}) => {
    const ref = o.ref ?? 1;
    writeStencil(mat, ref);
    const f = new THREE.Mesh(geo, mat);
    f.renderOrder = o.order ?? 1;
    parent.add(f);
    /** @type {THREE.Mesh | null} */
    let line = null;
    if (o.outline !== false) {
      const lm = inkShellMaterial(ink, o.thick ?? k.outline[0]);
      if (o.bend) { lm.uniforms.uRootFade.value = 1; lm.uniforms.uHeight.value = o.height ?? 1; }
      testStencil(lm, ref);
      line = new THREE.Mesh(geo, lm);
      line.renderOrder = (o.order ?? 1) + 1;
      line.raycast = () => {};
      f.add(line);
    }
    return { fill: f, outline: line };
  };
  const headShape = M.headShape;
  /** @type {FigureBuildKit['surface']} */
  const surface = (yaw, pitch, lift = 0) => {
    const d = featureDir(yaw, pitch);
    const p = headShape(d);
    return new THREE.Vector3(p[0] + d[0] * lift, p[1] + d[1] * lift, p[2] + d[2] * lift);
  };
  /** @type {FigureBuildKit['solid']} */
  const solid = (color, o = {}) => new THREE.MeshBasicMaterial({ color, transparent: o.opacity !== undefined, opacity: o.opacity ?? 1 });
  /** @type {FigureBuildKit['tube']} */
  const tube = (parent, pts, r, o = {}) => {
    const path = new THREE.CatmullRomCurve3(pts.map(([y, p]) => surface(y, p, o.lift ?? 0.012)));
    const m = new THREE.Mesh(new THREE.TubeGeometry(path, Math.max(6, pts.length * 6), r, 6, false), solid(o.color ?? ink));
    m.renderOrder = o.order ?? 3;
    m.raycast = () => {};
    parent.add(m);
    return m;
  };
  const model = M.build({ tier, upper, head, ink, fill, surface, tube, solid });

  // Eyes: open domes with highlights, "^" happy and "u" shut arcs, and the "<" wink on the right.
  const E = M.eyes;
  const eyes = [-1, 1].map((sg) => {
    const socket = new THREE.Group();
    const at = surface(sg * E.yaw, E.pitch, E.lift);
    socket.position.copy(at);
    socket.lookAt(at.clone().add(vec(featureDir(sg * E.yaw, E.pitch))));
    head.add(socket);
    const open = new THREE.Group();
    const dome = new THREE.Mesh(new THREE.SphereGeometry(1, 18, 12, 0, Math.PI * 2, 0, Math.PI / 2), solid(E.ink));
    dome.rotation.x = Math.PI / 2;
    dome.scale.set(E.dome[0], E.dome[2], E.dome[1]);
    dome.renderOrder = 3;
    const hi = new THREE.Mesh(new THREE.CircleGeometry(E.highlight[0], 12), solid(0xffffff));
    hi.position.set(E.highlight[1], E.highlight[2], E.highlight[3]);
    hi.renderOrder = 4;
    open.add(dome, hi);
    /** @type {THREE.Mesh | null} */
    let lowHi = null;
    if (E.lowHighlight) {
      lowHi = new THREE.Mesh(new THREE.CircleGeometry(E.lowHighlight[0], 10), solid(0xffffff));
      lowHi.scale.set(1.4, 0.8, 1);
      lowHi.position.set(E.lowHighlight[1], E.lowHighlight[2], E.lowHighlight[3]);
      lowHi.renderOrder = 4;
      open.add(lowHi);
    }
    socket.add(open);
    const arc = (/** @type {[number, number][]} */ pts, /** @type {number} */ r) => tube(head, pts.map(([dy, p]) => [sg * E.yaw + dy, p]), r);
    return { open, hi, lowHi, happy: arc(E.happy, E.arcR[0]), shut: arc(E.shut, E.arcR[1]), eyeAnchor: socket };
  });
  const winkArc = tube(head, E.wink, E.winkR);

  // Plush arms: forearm capsules from the shoulders along +y, upper arms shown while covering.
  const armGeo = (/** @type {number} */ len, /** @type {number} */ r0, /** @type {number} */ r1) => {
    const pts = [];
    const n = tier === 'low' ? 10 : 14;
    for (let i = 0; i <= n; i++) {
      const a = (i / n) * Math.PI / 2;
      pts.push(new THREE.Vector2(Math.sin(a) * r0, -Math.cos(a) * r0 * 0.6 + r0 * 0.6));
    }
    for (let i = 1; i <= n; i++) {
      const a = (i / n) * Math.PI / 2;
      const y = len - r1 + Math.sin(a) * r1;
      pts.push(new THREE.Vector2(Math.max(0.0005, Math.cos(a) * r1), y));
    }
    const geo = new THREE.LatheGeometry(pts, tier === 'low' ? 14 : 20);
    const pos = geo.getAttribute('position');
    const along = new Float32Array(pos.count);
    for (let i = 0; i < pos.count; i++) along[i] = clamp(pos.getY(i) / len, 0, 1);
    geo.setAttribute('along', new THREE.BufferAttribute(along, 1));
    geo.computeVertexNormals();
    geo.setAttribute('normal', new THREE.BufferAttribute(smoothNormals(geo), 3));
    return geo;
  };
  const armOutline = inkShellMaterial(ink, k.outline[1]);
  testStencil(armOutline, 1);
  writeStencil(model.armMaterial, 1);
  const plush = createPlushArmOutline(/** @type {any} */ (armOutline), model.armMaterial, (parent, geo, hits) => {
    const f = new THREE.Mesh(geo, model.armMaterial);
    f.renderOrder = 1;
    const o = new THREE.Mesh(geo, armOutline);
    o.renderOrder = 2;
    o.raycast = () => {};
    f.add(o);
    parent.add(f);
    hits.push(f);
    return { fill: f, outline: o };
  });
  /** @type {THREE.Object3D[]} */
  const armHits = [];
  /** @type {Record<PawSide, {forearm: THREE.Group, upperArm: THREE.Group, shoulder: THREE.Vector3, pose: (t: THREE.Vector3, m: number, c: number) => number}>} */
  const arms = /** @type {any} */ ({});
  for (const side of /** @type {PawSide[]} */ (['L', 'R'])) {
    const sg = side === 'L' ? -1 : 1;
    const shoulder = new THREE.Vector3(sg * Math.abs(k.shoulder[0]), k.shoulder[1], k.shoulder[2]);
    const forearm = new THREE.Group();
    const upperArm = new THREE.Group();
    upper.add(forearm, upperArm);
    plush.addPart(forearm, armGeo(k.armLength, k.armRadius[0], k.armRadius[1]), armHits);
    plush.addPart(upperArm, armGeo(k.armLength, k.armRadius[0] * 0.92, k.armRadius[0] * 0.9), []);
    upperArm.visible = false;
    const pose = createPlushArmPose({ camera, upper, eye: eyes[side === 'L' ? 0 : 1].eyeAnchor, shoulder,
      elbow: new THREE.Vector3(sg * Math.abs(k.elbow[0]), k.elbow[1], k.elbow[2]), upperArm, forearm, armLength: k.armLength });
    arms[side] = { forearm, upperArm, shoulder, pose };
  }
  const restOf = (/** @type {PawSide} */ side) => new THREE.Vector3((side === 'L' ? -1 : 1) * Math.abs(k.rest[0]), k.rest[1], k.rest[2]);
  scene.updateMatrixWorld(true);
  arms.L.pose(restOf('L'), k.stretch[0], 0);
  arms.R.pose(restOf('R'), k.stretch[0], 0);
  return { keys, board, plate, frameSlab, mouseAt, mouse, reveal, root, upper, head, model, E, eyes, winkArc, plush, armHits, arms,
    restOf };
}

/**
 * A figure engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {FigureMember} M @param {FigureSeams} [seams]
 * @returns {(LivePet & {debug: () => Record<string, unknown>}) | null}
 */
export function createFigureLive(canvas, M, seams = {}) {
  const core = openEngine(canvas, seams, { warning: M.warning });
  if (!core) return null;
  const { clock, random, env, makeCanvas, renderer } = core;
  const tier = core.tier;
  const k = M.k;

  const scene = new THREE.Scene();
  const camera = stageCamera([0, 3.85, 7.80], [0, 1.15, 0.08]);
  addStageLights(scene, 0xd8d0c4, 1.7, 1.2);

  const fig = buildFigure(scene, camera, M, { tier, makeCanvas });
  const { keys, board, plate, frameSlab, mouse, reveal, root, head, model, eyes, winkArc, arms, restOf } = fig;

  const theme = createThemeController({
    skinId: M.id, head, boardBase: plate, boardDeck: frameSlab, wheel: mouse.wheel, keyList: keys, capMesh: board.caps,
    hitColor: board.pressed, baseColors: board.base, modLabels: MOD_LABELS, accentLabels: ['ret', '`'], anchor: M.anchor,
    onAccessoryChange: (state) => M.onHeadwear?.(model, state),
  });
  const vfx = createIpVfxController(scene, {
    motif: M.vfx.motif, scale: M.vfx.scale, palette: M.vfx.palette, makeCanvas, snoreEnabled: Boolean(M.vfx.snore),
    snoreParent: head, snoreOffset: M.vfx.snore ? vec(M.vfx.snore.at) : undefined, snoreScale: M.vfx.snore?.size,
    bounds: { x: [-1.85, 1.85], y: [0.70, 3.35], z: [-0.95, 1.25] },
  });
  const peek = createEdgePeekController({ camera, random, ...M.peek });

  const toCanvas = canvasPointOf(canvas, camera);
  const headWorld = new THREE.Vector3();
  const behaviour = createFigureBehaviour({ M, model, keys, clock, random, canvas, peek, restOf,
    keyPoint: (x, z) => {
      board.group.updateWorldMatrix(true, false);
      return toCanvas(board.group.localToWorld(new THREE.Vector3(x, 0.11, z)));
    },
    headNdcOf: () => head.getWorldPosition(headWorld).clone().project(camera) });
  const { B, paws, book, acts, wink, amounts } = behaviour;
  const rig = createFigureRig({ M, fig, canvas, scene, camera, vfx, behaviour, toCanvas });

  const gate = createDrawGate();
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    view.resize();
    const m = behaviour.step(s, now, dt);
    rig.pose(s, m, now, dt);
    theme.update(now / 1000);

    // Drawing: one pass inside the keyboard reveal.
    reveal.apply(m.shown, dt, Boolean(s.viewDebug?.board === false));
    const draw = gate.shouldDraw(scene, camera, renderer, s.redraw);
    if (draw) drawScene(renderer, scene, camera);
    reveal.restore();
    return draw;
  }

  // A switch of quality always refits.
  const view = createViewQuality(renderer, canvas, camera, env, tier, { lowDpr: LOW_TIER_DPR, refitSame: true });
  view.resize();

  const [hx, hy, hrx, hry] = k.hit;
  return livePetOf({
    id: M.id, state: B, release: book.release, mousing: figureIsMousing, clock, theme, renderer, trees: [scene], parts: [vfx, theme],
    view: { tier, setQuality: view.setQuality, resize: view.resize, stats: () => engineStats(M.id, renderer, view.tier) },
  }, {
    frame,
    press: behaviour.press,
    hitTest: rig.hitTest,
    poke: behaviour.poke,
    headPoint: () => { scene.updateMatrixWorld(true); return toCanvas(head.localToWorld(new THREE.Vector3(0, k.headRadii[1] + k.headTop, 0))); },
    pawPoint: (side) => {
      if (side !== 'L' && side !== 'R') return null;
      scene.updateMatrixWorld(true);
      return toCanvas(arms[side].forearm.localToWorld(new THREE.Vector3(0, k.armLength, 0)));
    },
    moodState: () => ({ ...CALM_MOOD }),
    hit: { ellipses: [[hx, hy, hrx, hry]], rects: [[...FIGURE_DESK_RECT]] },
    debug: () => ({ weights: { ...amounts }, act: acts.s.kind, lid: B.lid, wink: wink.s, paws: { L: paws.L.pos.toArray(), R: paws.R.pos.toArray() },
      head: [B.turn, B.nod, B.tilt], eyes: eyes.map((e) => ({ open: e.open.visible, happy: e.happy.visible, shut: e.shut.visible })),
      winkEye: winkArc.visible, root: root.position.toArray(), rootRoll: root.rotation.z, mousing: B.mousing, model }),
  });
}
