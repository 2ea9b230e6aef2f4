// @ts-check
// Usagi (乌萨奇): a cream-yellow rabbit with a wide mochi head, two long round-tipped ears in a
// slight V and an "ω" mouth, on the figure template. Its signature is the "yaha": a right-eye
// wink with one ear flopping over and the mouth wide open. Only what differs lives here: the
// numbers, the head and face, the bending ears, the mouth and the three idle acts.
import * as THREE from 'three';
import { damp, smooth, spring } from '../kit/family.js';
import { createFigureLive, furMaterial, radialGeometry, starGeometry, superPoint } from '../kit/figure-template.js';
import { ease } from '../kit/figure-rules.js';
import { smootherstep } from '../../shared/theme-kit.js';

/** @typedef {import('../kit/figure-template.js').FigureMember} FigureMember */
/** @typedef {import('../kit/figure-template.js').FigureSeams} FigureSeams */
/** @typedef {import('../kit/figure-template.js').Vec3} Vec3 */

const FUR = 0xfff4c9, FUR_SHADE = 0xfae7b0, FUR_BOUNCE = 0xfff7dc, INNER_EAR = 0xfbc2c8, INK = 0x382419, EYE_INK = 0x221611;
const BLUSH = 0xf9a9b7, MOUTH_DARK = 0x4a2520, MOUTH_PINK = 0xf5929a, TAIL = 0xfffcf0, SPARKLE = 0xf29990;
const EAR_HEIGHT = 0.78;

/** The mochi head: squarer towards the chin, cheeks bulging, the top a little flat. @param {Vec3} d @returns {Vec3} */
export function usagiHead(d) {
  const q = 2.04 + (2.34 - 2.04) * smooth(0.15, -0.45, d[1]);
  const [x, y, z] = superPoint(d, 2.12, q, [0.86, 0.63, 0.68]);
  const cheek = Math.exp(-(((Math.abs(x) - 0.62) / 0.34) ** 2 + ((y + 0.22) / 0.36) ** 2)) * smooth(-0.15, 0.35, z);
  return [x + Math.sign(x) * 0.045 * cheek, y - 0.016 * smooth(0.58, 0.63, y), z + 0.025 * cheek];
}

/**
 * One ear's spring goals. Side −1 is the left ear; `flop` is the eased flop amount, `sneak`
 * and `groove` the act weights.
 * @param {{side: number, now: number, flop: number, napEar: number, pet: number, shield: number, celebrating: boolean,
 *   typing: boolean, beat: number, earKick: number, sneak: number, groove: number}} c
 * @returns {{tilt: number, bend: number}}
 */
export function usagiEarGoals(c) {
  const s = c.side;
  const right = s > 0;
  const wave = c.groove * Math.max(0, Math.sin(c.now / 155 + (right ? 0 : Math.PI)));
  const tilt = -0.125 * s - s * (0.22 * c.napEar + 0.12 * c.pet + 0.12 * c.shield) +
    (c.celebrating ? Math.sin(c.now / 85 + s) * 0.11 : 0) +
    (c.typing ? Math.sin(c.now / 110 + 1.4 * s) * 0.045 : 0.09 * c.beat * s) -
    (right ? 0.30 : 0.14) * c.flop + 0.12 * c.earKick * s + c.sneak * Math.sin(c.now / 220 + 1.5 * s) * 0.06 - 0.18 * s * wave;
  const flopBend = (right ? 0.96 : 0.16) * c.flop;
  // Sneaking ears stand up like radar, even through a yaha.
  const bend = c.sneak > 0.2 ? flopBend * (1 - c.sneak) : Math.max(flopBend, 1.02 * wave, 0.68 * c.napEar);
  return { tilt, bend };
}

/**
 * How far the mouth opens. @param {{asleep: boolean, napRest: number, sneak: number, yaha: boolean, celebrating: boolean,
 *   petted: boolean, typing: boolean}} c
 */
export function usagiMouthGoal(c) {
  if (c.asleep || c.napRest > 0.4) return 0;
  if (c.sneak > 0.35) return 0.14;
  if (c.yaha || c.celebrating || c.petted) return 0.96;
  return c.typing ? 0.72 : 0.56;
}

/** The ear: a closed lathe, rounded root, narrowing body with a mid swell, rounded tip. @param {'low' | 'high'} tier */
function earGeometry(tier) {
  const [around, along] = tier === 'low' ? [18, 22] : [24, 28];
  /** @type {THREE.Vector2[]} */
  const pts = [new THREE.Vector2(0.0005, 0)];
  for (let i = 1; i <= along; i++) {
    const h = (i / along) * EAR_HEIGHT;
    let r;
    if (h <= 0.05) r = 0.120 * Math.sin((h / 0.05) * Math.PI / 2);
    else if (h <= 0.68) {
      const t = (h - 0.05) / 0.63;
      r = 0.128 - (0.128 - 0.092) * Math.pow(t, 1.15) + 0.010 * Math.sin(Math.PI * t);
    } else r = 0.092 * Math.cos(((h - 0.68) / 0.10) * Math.PI / 2);
    pts.push(new THREE.Vector2(Math.max(0.0005, r), h));
  }
  const geo = new THREE.LatheGeometry(pts, around);
  // Flatten front to back: the depth is 0.62 of the width.
  geo.scale(1, 1, 0.62);
  geo.computeVertexNormals();
  return geo;
}

/** The "ω" mouth's open shape: a rounded cup, flat along its top. */
function cupGeometry() {
  const s = new THREE.Shape();
  s.moveTo(-0.5, 0);
  s.lineTo(0.5, 0);
  s.bezierCurveTo(0.5, -0.75, 0.25, -1, 0, -1);
  s.bezierCurveTo(-0.25, -1, -0.5, -0.75, -0.5, 0);
  return new THREE.ShapeGeometry(s, 10);
}

/** @type {FigureMember} */
export const USAGI = {
  id: 'usagi',
  warning: 'live3d-usagi unavailable',
  k: {
    petScale: 1.02, petZ: -0.20, headRadii: [0.86, 0.63, 0.68], headCentre: [0, 1.14, 0.02], restPitch: -0.22, armLength: 0.38,
    armRadius: [0.125, 0.11], shoulder: [0.55, 0.64, 0.16], rest: [0.86, 0.50, 0.26], hover: [0.80, 0.60, 0.44], elbow: [0.51, 0.66, 0.82],
    boxX: [0.28, -0.42], boxY: [0.24, 0.20], outline: [0.026, 0.023], hit: [278, 206, 126, 204], breath: [1.95, 0.95], jump: 0.40,
    headTop: 0.22,
    acts: { first: 4800, stopped: [5000, 8800], ended: [5400, 9400], margin: 5600, edge: 0.14 },
    blink: { first: 3400, every: [2700, 5600] },
    wink: { first: 1800, every: [5200, 10000], length: 1300, poke: 1350, celebrate: 1500 },
    tap: { lift: 0.26, out: 0.10 },
    paws: { celebrate: [0.86, 0.86], up: [0.86, 0.60, 0.24], rhythmLift: 0.07 },
    shift: { mouseMix: -0.74, mouseLow: -0.94, mouseOnly: -0.82, hover: 0.45, hoverMax: 0.55 },
    breathScale: [0.014, 0.016, 0.018], hop: 0.26, bounce: [0.045, 0.042], feetJump: 0.12,
    lean: { typing: 0.10, rhythm: [0.04, 0.05], asleep: 0.08, yaw: 0.22, actCut: 0.8, rock: [0.055, 0.045] },
    tail: { grab: 0.45, pet: 0.35, celebrate: 0.55, typing: 0.16, idlePeriod: 680, idle: 0.08 },
    head: { asleepNod: 0.20, asleepTilt: 0.12, shieldNod: 0.12, rhythmBeat: 0.12, lookTurn: 0.18, lookNod: 0.02, followStrong: true,
      winkPose: [0.07, -0.05, -0.08], mouseNod: -0.04, idlePeriod: [2500, 3200], idleTurn: 0.05, earKickTilt: 0 },
    gaze: { follow: [0.024, 0.026], look: [0.015, 0.012] },
    sparkle: { periods: [280, 320], big: [1.25, 1.15], small: [0.85, 0.75], boost: 0.38, quiet: 0.9 },
    stretch: [1.14, 1.68],
  },
  keyboard: { board: '#5e3a26', deck: '#8ec6ea', key: '#fffbf0', mod: '#fbcac4', accent: '#fed564', pressed: '#ff9b8a', ink: '#4a2b18' },
  mouse: { skirt: '#8ec6ea', palm: '#fff0ba', button: '#fffbf0', seam: '#7a5036', ao: '#d9b060', bezel: '#5e3a26', channel: '#3b2316',
    wheelRing: '#d89d22', emblem: 'usagi' },
  eyes: { yaw: 0.28, pitch: 0.075, lift: 0.008, dome: [0.084, 0.092, 0.042], highlight: [0.029, -0.012, 0.029, 0.037],
    lowHighlight: [0.015, 0, -0.042, 0.036], gazeK: [0.55, 0.35],
    happy: [[-0.092, 0.045], [0, 0.118], [0.092, 0.045]], shut: [[-0.088, 0.085], [0, 0.040], [0.088, 0.085]], arcR: [0.0145, 0.0135],
    wink: [[0.37, 0.122], [0.21, 0.075], [0.37, 0.028]], winkR: 0.0145, ink: EYE_INK },
  acts: [
    { kind: 'yaha_groove', length: 5600, up: 7.0, down: 13, pose: ({ now, B }) => {
      const w = Math.sin(now / 155);
      const pl = Math.sin(now / 155), pr = Math.sin(now / 155 + Math.PI);
      /** @param {number} sg @param {number} p @returns {Vec3} */
      const paw = (sg, p) => [sg * (0.86 + 0.08 * p), 0.78 + 0.16 * p, 0.30 + 0.08 * Math.abs(p)];
      return { body: { y: Math.abs(w) * 0.12, x: w * 0.08, roll: w * 0.14 }, paws: { L: paw(-1, pl), R: paw(1, pr) }, stretch: 1.56,
        head: [w * 0.16, B - 0.05 + Math.abs(w) * 0.08, w * 0.14] };
    } },
    { kind: 'sneaky_peek', length: 6200, up: 6.2, down: 13, pose: ({ u, B }) => ({
      body: { y: -0.18, z: 0.05, pitch: 0.12 }, paws: { L: [-0.54, 0.62, 0.56], R: [0.54, 0.62, 0.56] },
      head: [Math.sin(2.2 * Math.PI * u) * 0.34, B + 0.04, -Math.sin(2.2 * Math.PI * u) * 0.09] }) },
    { kind: 'goofy_nap', length: 9600, up: 4.2, down: 13, nap: true, calm: true, pose: ({ breath, B }) => ({
      body: { y: -0.06, z: 0.04, pitch: 0.16, roll: 0.05 }, paws: { L: [-0.44, 0.46 + 0.012 * breath, 0.52], R: [0.44, 0.46 + 0.012 * breath, 0.52] },
      head: [0.06, B + 0.30, 0.15] }) },
  ],
  napKind: 'goofy_nap',
  napRest: [0.26, 0.84],
  traits: (w) => {
    const rest = smootherstep(0.26, 0.84, w.goofy_nap ?? 0);
    const groove = w.yaha_groove ?? 0, sneak = w.sneaky_peek ?? 0;
    return { rest, sleepFx: rest, happy: false, winkHold: groove > 0.35, winkBlock: rest >= 0.3 || sneak >= 0.3, lively: groove > 0.2,
      mood: groove, edge: 0.2, winkHush: sneak };
  },
  vfx: {
    motif: 'yaha', scale: 1.02, snore: { at: [0.12, -0.05, 0.83], size: 0.16 },
    palette: { zzzStroke: '#9c5624', zzzTop: '#fffef4', zzzMid: '#ffe18d', zzzBottom: '#ffa66b', bubble: '#ffdbb5',
      motifStroke: '#9c5624', motifFills: ['#fff8c4', '#ffad73'] },
    offsets: [0.78, 0.56], halo: [1.08, 0.36], drift: [0.44, 0.54],
  },
  peek: { petZ: -0.20, petScale: 1.02, basePoke: 0.16, liftY: 0.16, leanZ: 0.28, turnY: 0.26, headTurn: 0.30, upperGripY: 0.70,
    lowerGripY: 0.46, shortArmGrip: true, gripInsetUpper: 0.14, gripInsetLower: 0.78, gripFwdZ: 0.70, lowerFwdZ: 0.76, waveOutX: 1.48,
    waveY: 1.08, waveZ: 0.72, maxReach: 0.64 },
  anchor: { rx: 0.86, topY: 0.67, eyeY: 0.05, frontZ: 0.68, scale: 1.0 },
  yahaHiddenPaws: [0.98, 0.78, 0.40],
  headShape: usagiHead,
  build: (kit) => {
    const { upper, head, fill, tube, solid, surface, tier } = kit;
    const k = USAGI.k;
    const fur = () => furMaterial({ base: FUR, shade: FUR_SHADE, bounce: FUR_BOUNCE, ink: INK });
    const seg = tier === 'low' ? 2 / 3 : 1;
    const n = (/** @type {number} */ v) => Math.max(8, Math.round(v * seg));

    // Body: a torso narrowing to the waist's top, a neck bridge that melts head and body into
    // one contour, feet, a round tail.
    const torso = new THREE.Group();
    torso.position.set(0, 0.56, 0);
    upper.add(torso);
    const torsoGeo = radialGeometry((d) => {
      const wide = 1.06 + (0.94 - 1.06) * smooth(-0.35, 0.85, d[1]);
      return [d[0] * 0.72 * wide, d[1] * 0.54, d[2] * 0.56 * wide];
    }, n(40), n(30));
    const torsoFill = fill(torso, torsoGeo, fur(), { thick: k.outline[0] }).fill;
    const neck = new THREE.SphereGeometry(0.64, n(32), n(20));
    neck.scale(1.06, 0.52, 0.82);
    const neckFill = fill(upper, neck, fur(), { outline: false }).fill;
    neckFill.position.set(0, 0.88, 0.01);
    const feet = [-1, 1].map((sg) => {
      const g = new THREE.SphereGeometry(1, n(20), n(14));
      g.scale(0.115, 0.09, 0.14);
      const f = fill(torso, g, fur(), { thick: k.outline[1] }).fill;
      f.position.set(sg * 0.20, -0.49, 0.14);
      f.rotation.y = sg * 0.18;
      return f;
    });
    const tail = fill(upper, new THREE.SphereGeometry(0.19, n(20), n(14)),
      furMaterial({ base: TAIL, shade: FUR, bounce: TAIL }), { thick: k.outline[1] }).fill;
    tail.position.set(0, 0.30, -0.50);

    // Head with blush.
    const headGeo = radialGeometry(usagiHead, tier === 'low' ? 34 : 52, tier === 'low' ? 26 : 38);
    const headMat = furMaterial({ base: FUR, shade: FUR_SHADE, bounce: FUR_BOUNCE, ink: INK, uniforms: { uBlush: { value: new THREE.Color(BLUSH) } },
      paint: /* glsl */ `
        vec2 e = vec2((abs(vP.x) - 0.46) / 0.145, (vP.y + 0.025) / 0.085);
        float blush = smoothstep(1.12, 0.72, length(e)) * 0.88 * smoothstep(0.28, 0.44, vP.z);
        col = mix(col, uBlush, blush);` });
    const headFill = fill(head, headGeo, headMat, { thick: k.outline[0] }).fill;

    // Ears that bend along an arc in the shader; the outline fades over the root.
    const earGeo = earGeometry(tier);
    const ears = [-1, 1].map((sg) => {
      const pivot = new THREE.Group();
      pivot.position.set(sg * 0.155, 0.50, -0.02);
      pivot.rotation.set(0.04, 0, -sg * 0.125);
      head.add(pivot);
      const mat = furMaterial({ base: FUR, shade: FUR_SHADE, bounce: FUR_BOUNCE, rimAmt: 0, ink: INK,
        uniforms: { uInner: { value: new THREE.Color(INNER_EAR) } },
        paint: /* glsl */ `
          float h = vP.y / ${EAR_HEIGHT.toFixed(2)};
          float hw = mix(0.068, 0.042, h);
          vec2 q = vec2(vP.x / hw, (h - 0.5) / 0.35);
          float inner = (1.0 - smoothstep(0.9, 1.0, length(q))) * smoothstep(0.012, 0.042, vP.z) * step(0.14, h) * step(h, 0.86);
          col = mix(col, uInner, inner);` });
      const part = fill(pivot, earGeo, mat, { thick: 0.025, bend: true, height: EAR_HEIGHT });
      return { pivot, fill: part.fill, mats: [mat, part.outline ? /** @type {THREE.ShaderMaterial} */ (part.outline.material) : mat],
        tilt: spring(-0.125 * sg), bend: spring(0) };
    });

    // Face: brows, blush strokes, the "ω" and the open mouth.
    const brows = new THREE.Group();
    head.add(brows);
    for (const sg of [-1, 1]) tube(brows, [[sg * 0.16, 0.36], [sg * 0.31, 0.40], [sg * 0.46, 0.30], [sg * 0.54, 0.15]], 0.012, { lift: 0.014 });
    for (const sg of [-1, 1]) {
      for (const j of [-1.5, -0.5, 0.5, 1.5]) {
        const yaw = sg * 0.56 + j * 0.042;
        tube(head, [[yaw - 0.016, -0.075], [yaw + 0.002, -0.044], [yaw + 0.020, -0.012]], 0.0105, { color: BLUSH });
      }
    }
    const omega = new THREE.Group();
    head.add(omega);
    for (const sg of [-1, 1]) tube(omega, [[sg * 0.115, -0.015], [sg * 0.055, -0.068], [0, -0.008]], 0.0135);
    const mouth = new THREE.Group();
    const mAt = surface(0, -0.042, 0.006);
    mouth.position.copy(mAt);
    mouth.lookAt(mAt.clone().multiplyScalar(2));
    head.add(mouth);
    const cup = cupGeometry();
    const dark = new THREE.Mesh(cup, solid(MOUTH_DARK));
    dark.scale.set(0.128, 0.145, 1);
    const tongue = new THREE.Mesh(cup, solid(MOUTH_PINK));
    tongue.scale.set(0.128 * 0.84, 0.145 * 0.72, 1);
    tongue.position.set(0, -0.036, 0.001);
    const rimPts = [];
    for (let i = 0; i <= 16; i++) {
      const a = Math.PI * (i / 16);
      rimPts.push(new THREE.Vector3(-Math.cos(a) * 0.064, -Math.sin(a) * 0.145 * 0.9, 0.002));
    }
    rimPts.push(new THREE.Vector3(-0.064, 0, 0.002));
    const rim = new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(rimPts, true), 40, 0.011, 6, true), solid(INK));
    for (const m of [dark, tongue, rim]) { m.renderOrder = 3; m.raycast = () => {}; }
    const cupFace = new THREE.Group();
    cupFace.add(dark, tongue, rim);
    mouth.add(cupFace);
    const chin = tube(head, [[-0.038, -0.225], [0, -0.240], [0.038, -0.225]], 0.008);

    const sparkleMat = () => new THREE.MeshBasicMaterial({ color: SPARKLE, transparent: true, opacity: 0.9, side: THREE.DoubleSide, depthWrite: false });
    const sparkles = [[0.115, [1.02, 0.48, 0.14]], [0.085, [-0.98, -0.22, 0.18]]].map(([size, at]) => {
      const m = new THREE.Mesh(starGeometry(/** @type {number} */ (size)), sparkleMat());
      m.position.set(.../** @type {Vec3} */ (at));
      m.renderOrder = 3;
      m.raycast = () => {};
      head.add(m);
      return m;
    });

    const armMaterial = furMaterial({ base: FUR, shade: FUR_SHADE, bounce: FUR_BOUNCE, ink: INK,
      uniforms: { uTipShade: { value: 0.22 }, uInkEdge: { value: 0.88 } },
      paint: /* glsl */ `
        float tip = smoothstep(0.62, 0.92, vAlong);
        col *= 1.0 - uTipShade * tip * smoothstep(0.2, -0.6, n.y);
        col = mix(col, ink, uInkEdge * smoothstep(0.80, 0.93, vAlong) * (1.0 - smoothstep(0.18, 0.40, ndv)));` });

    const parts = { ears, brows, omega, cupFace, mouth, chin, open: 0, flop: 0 };
    return { head: headFill, headMeshes: [headFill, ...ears.map((e) => e.fill)], bodyMeshes: [torsoFill, neckFill, ...feet, tail],
      tail, torso, feet, sparkles, armMaterial, parts };
  },
  update: (model, f) => {
    const P = model.parts;
    const groove = f.weights.yaha_groove ?? 0, sneak = f.weights.sneaky_peek ?? 0;
    const napRest = smootherstep(0.26, 0.84, f.weights.goofy_nap ?? 0);
    P.flop = ease(P.flop, f.wink || f.celebrating ? 0.92 : f.petted ? 0.46 : 0, 12, f.dt);
    model.feet.forEach((foot, i) => { foot.position.y += groove * Math.max(0, Math.sin(f.now / 155 + i * Math.PI)) * 0.055; });
    const napEar = Math.max(f.sleep, napRest);
    for (const [i, ear] of P.ears.entries()) {
      const side = i === 0 ? -1 : 1;
      const g = usagiEarGoals({ side, now: f.now, flop: P.flop, napEar, pet: f.pet, shield: f.shield, celebrating: f.celebrating,
        typing: f.typing, beat: f.beat, earKick: f.earKick, sneak, groove });
      damp(ear.tilt, g.tilt, 11, f.dt);
      damp(ear.bend, g.bend, 10, f.dt);
      ear.pivot.rotation.set(0.04 + 0.24 * napEar + (f.typing ? 0.04 : 0) - 0.06 * sneak, 0, ear.tilt.x - 0.12 * f.headTilt);
      const kappa = ear.bend.x * side * 1.15;
      for (const m of ear.mats) m.uniforms.uBend.value = kappa;
    }
    const goal = usagiMouthGoal({ asleep: f.asleep, napRest, sneak, yaha: f.wink, celebrating: f.celebrating, petted: f.petted, typing: f.typing });
    P.open = ease(P.open, goal, 12, f.dt);
    const m = P.open;
    P.cupFace.visible = m > 0.08;
    P.cupFace.scale.set(0.72 + 0.28 * m, Math.max(0.01, m), 1);
    P.omega.visible = m <= 0.08;
    P.chin.visible = m > 0.25;
    const lift = f.wink || f.celebrating || groove > 0.2 ? 0.014 : sneak > 0.2 ? 0.008 : f.following && f.pdy < -0.5 && !f.shielding ? 0.010 : 0;
    P.brows.position.y = lift - (f.petted ? 0.005 : 0);
  },
};

/**
 * The usagi engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {FigureSeams} [seams]
 */
export function createUsagiLive(canvas, seams = {}) {
  return createFigureLive(canvas, USAGI, seams);
}

/** The loader's entry. @param {HTMLCanvasElement} canvas @param {unknown} [_options] @param {FigureSeams} [seams] */
export function createLivePet(canvas, _options, seams) {
  return createUsagiLive(canvas, seams);
}
