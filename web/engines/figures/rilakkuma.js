// @ts-check
// Rilakkuma (轻松熊): a relaxed caramel-brown bear figure with round ears lined in yellow, a flat
// cream muzzle with a small nose and a "人" mouth, a cream belly and a zipper on its back, on the
// figure template. Only what differs lives here: the numbers, the head, ears, body and face,
// the ear springs and the three idle acts.
import * as THREE from 'three';
import { damp, smooth, spring } from '../kit/family.js';
import { createFigureLive, furMaterial, heartGeometry, radialGeometry, starGeometry, superPoint } from '../kit/figure-template.js';
import { smootherstep } from '../../shared/theme-kit.js';

/** @typedef {import('../kit/figure-template.js').FigureMember} FigureMember */
/** @typedef {import('../kit/figure-template.js').FigureSeams} FigureSeams */
/** @typedef {import('../kit/figure-template.js').Vec3} Vec3 */

const FUR = 0xc6831a, FUR_SHADE = 0xad6b11, FUR_BOUNCE = 0xdf9f35, INNER_EAR = 0xffd829, INNER_EAR_SHADE = 0xeebc16;
const CREAM = 0xfffdf7, CREAM_SHADE = 0xf2e9db, INK = 0x56341c, FACE_INK = 0x3f2312, BLUSH = 0xf4a07e, HONEY = 0xffd829, HEART = 0xf28b66;
/** @type {[number, number, number]} */
const WARM_RIM = [1.0, 0.96, 0.88];

/** The bear head: wide and round, the cheeks a little full, the chin lifted. @param {Vec3} d @returns {Vec3} */
export function bearHead(d) {
  const q = 2.04 + (2.24 - 2.04) * smooth(0.10, -0.48, d[1]);
  const [x, y, z] = superPoint(d, 2.08, q, [0.88, 0.65, 0.68]);
  const cheek = Math.exp(-(((Math.abs(x) - 0.62) / 0.35) ** 2 + ((y + 0.22) / 0.38) ** 2)) * smooth(-0.18, 0.36, z);
  return [x + Math.sign(x) * 0.032 * cheek, y + 0.018 * smooth(-0.62, -0.66, y), z + 0.018 * cheek];
}

/**
 * One ear's z-rotation goal; side −1 is the left ear.
 * @param {{side: number, now: number, typing: boolean, belly: number, jump: number, headTilt: number}} c
 */
export function bearEarGoal(c) {
  return -0.22 * c.side + (c.typing ? Math.sin(c.now / 110 + c.side) * 0.035 : 0) + c.belly * Math.sin(c.now / 460 + c.side) * 0.05 +
    (c.jump > 0.02 ? 0.06 * c.side : 0) - 0.25 * c.headTilt;
}

/** A poke flicks each ear outward: the velocity its spring gets. @param {number} side */
export const bearEarFlick = (side) => -1.4 * side;

/** @param {Partial<import('../kit/figure-template.js').FurOptions>} [o] */
const bearFur = (o = {}) => furMaterial({ base: FUR, shade: FUR_SHADE, bounce: FUR_BOUNCE, band: [0.84, 0.16], bounceMix: [0.30, 0.70],
  rim: WARM_RIM, rimAmt: 0.12, rimBand: true, ink: INK, ...o });

/** @type {FigureMember} */
export const RILAKKUMA = {
  id: 'rilakkuma',
  warning: 'live3d-rilakkuma unavailable',
  k: {
    petScale: 0.98, petZ: -0.22, headRadii: [0.88, 0.65, 0.68], headCentre: [0, 1.28, 0.03], restPitch: -0.18, armLength: 0.37,
    armRadius: [0.132, 0.122], shoulder: [0.44, 0.72, 0.14], rest: [0.66, 0.48, 0.22], hover: [0.66, 0.58, 0.44], elbow: [0.51, 0.70, 0.76],
    boxX: [0.30, -0.28], boxY: [0.22, 0.20], outline: [0.024, 0.021], hit: [278, 210, 136, 198], breath: [1.75, 0.90], jump: 0.38,
    headTop: 0.16,
    acts: { first: 5200, stopped: [5600, 9800], ended: [6000, 10500], margin: 6200, edge: 0.16 },
    blink: { first: 3400, every: [2900, 5800] },
    wink: { first: 2600, every: [5600, 10400], length: 1150, poke: 1250, celebrate: 1450 },
    tap: { lift: 0.25, out: 0.09 },
    paws: { celebrate: [0.84, 0.92], up: [0.84, 0.64, 0.24], rhythmLift: 0.065 },
    shift: { mouseMix: -0.78, mouseLow: -0.96, mouseOnly: -0.86, hover: 0.44, hoverMax: 0.52 },
    breathScale: [0.012, 0.014, 0.014], hop: 0.24, bounce: [0.042, 0.038], feetJump: 0.04,
    lean: { typing: 0.08, rhythm: [0.03, 0.04], asleep: 0.02, yaw: 0.20, actCut: 0.8, rock: [0.05, 0.042] },
    tail: { grab: 0.35, pet: 0.28, celebrate: 0.42, typing: 0.14, idlePeriod: 720, idle: 0.06 },
    head: { asleepNod: -0.06, asleepTilt: 0.10, shieldNod: 0.10, rhythmBeat: 0.10, lookTurn: 0.16, lookNod: -0.12, followStrong: false,
      winkPose: [0.05, -0.04, -0.07], mouseNod: -0.14, idlePeriod: [2700, 3400], idleTurn: 0.04, earKickTilt: 0.05 },
    gaze: { follow: [0.018, 0.018], look: [0.010, 0.008] },
    sparkle: { periods: [290, 330], big: [1.22, 1.12], small: [0.86, 0.78], boost: 0.42, quiet: 0.88 },
    stretch: [1.16, 1.72],
  },
  keyboard: { board: '#56341c', deck: '#fbe192', key: '#fffdf6', mod: '#e8b878', accent: '#f5a623', pressed: '#ff9b6a', ink: '#4e2e18' },
  mouse: { skirt: '#f5c768', palm: '#f7d8a8', button: '#fffdf6', seam: '#784926', ao: '#c98b44', bezel: '#56341c', channel: '#3b2210',
    wheelRing: '#bf760d', emblem: 'bear' },
  eyes: { yaw: 0.40, pitch: -0.075, lift: 0.005, dome: [0.064, 0.068, 0.032], highlight: [0.013, 0.012, 0.020, 0.030], gazeK: [0.45, 0],
    happy: [[-0.074, -0.100], [0, -0.035], [0.074, -0.100]], shut: [[-0.070, -0.060], [0, -0.100], [0.070, -0.060]], arcR: [0.0135, 0.0125],
    wink: [[0.472, -0.032], [0.346, -0.076], [0.472, -0.120]], winkR: 0.013, ink: FACE_INK },
  acts: [
    { kind: 'belly_pat', length: 6800, up: 5.2, down: 12, pose: ({ now, B }) => {
      /** @param {number} sg @param {number} ph @returns {Vec3} */
      const paw = (sg, ph) => {
        const w = Math.max(0, Math.sin(now / 220 + ph));
        return [sg * (0.24 + 0.05 * (1 - w)), 0.56 + 0.06 * w, 0.44 + 0.05 * w];
      };
      return { body: { pitch: -0.10, roll: Math.sin(now / 760) * 0.03, y: -0.025 }, paws: { L: paw(-1, 0), R: paw(1, Math.PI) },
        head: [Math.sin(now / 1200) * 0.08, B - 0.05, Math.sin(now / 920) * 0.08] };
    } },
    { kind: 'keyboard_nap', length: 10200, up: 4.0, down: 13, nap: true, calm: true, pose: ({ breath, B }) => ({
      body: { pitch: 0.20, roll: 0.04, y: -0.065, z: 0.06 },
      paws: { L: [-0.22, 0.46 + 0.012 * breath, 0.62], R: [0.22, 0.46 + 0.012 * breath, 0.62] }, head: [0.06, B + 0.18, 0.22] }) },
    { kind: 'side_lounge', length: 11200, up: 3.8, down: 13, calm: true, pose: ({ breath, B }) => ({
      body: { x: -0.18, y: -0.045, z: -0.02, roll: -0.46, pitch: 0.04 }, stretch: 1.88,
      paws: { R: [0.72, 0.96, 0.60], L: [-0.18, 0.56 + 0.015 * breath, 0.50] }, head: [-0.06, B + 0.06, 0.14] }) },
  ],
  napKind: 'keyboard_nap',
  napRest: [0.28, 0.85],
  traits: (w) => {
    const nap = smootherstep(0.28, 0.85, w.keyboard_nap ?? 0), lounge = smootherstep(0.32, 0.88, w.side_lounge ?? 0);
    const belly = w.belly_pat ?? 0;
    return { rest: Math.max(nap, lounge), sleepFx: Math.min(1, nap + lounge), happy: belly > 0.45, winkHold: false, winkBlock: false,
      lively: belly > 0.2, mood: belly, edge: 0.22 };
  },
  vfx: {
    motif: 'honey', scale: 1.0, snore: { at: [0.12, -0.18, 0.82], size: 0.15 },
    palette: { zzzStroke: '#7a4212', zzzTop: '#fffef4', zzzMid: '#ffe694', zzzBottom: '#f4b63d', bubble: '#ffdf99',
      motifStroke: '#7a4212', motifFills: ['#fff8cc', '#f5aa28'] },
    offsets: [0.78, 0.54], halo: [1.08, 0.34], drift: [0.44, 0.56],
  },
  peek: { petZ: -0.22, petScale: 0.98, basePoke: 0.22, liftY: 0.16, leanZ: 0.28, turnY: 0.26, headTurn: 0.30, upperGripY: 0.76,
    lowerGripY: 0.50, shortArmGrip: true, gripInsetUpper: 0.14, gripInsetLower: 0.74, gripFwdZ: 0.70, lowerFwdZ: 0.76, waveOutX: 1.46,
    waveY: 1.16, waveZ: 0.72, maxReach: 0.64 },
  anchor: { rx: 0.88, topY: 0.69, eyeY: -0.02, frontZ: 0.68, scale: 1.0 },
  headShape: bearHead,
  build: (kit) => {
    const { upper, head, fill, tube, solid, surface, tier } = kit;
    const k = RILAKKUMA.k;
    const n = (/** @type {number} */ v) => Math.max(8, Math.round(v * (tier === 'low' ? 2 / 3 : 1)));

    // Body: cream belly in front, the zipper and its ring pull behind.
    const torso = new THREE.Group();
    torso.position.set(0, 0.62, 0.02);
    upper.add(torso);
    const torsoGeo = radialGeometry((d) => {
      const p = superPoint(d, 2.2, d[1] < 0 ? 2.35 : 2.1, [1, 1, 1]);
      const t = smooth(-0.55, 0.82, p[1] * 0.40);
      return [p[0] * (0.49 + (0.43 - 0.49) * t), p[1] * 0.40, p[2] * (0.40 + (0.35 - 0.40) * t)];
    }, n(40), n(30));
    const body = bearFur({ bounceMix: [0.28, 0.72], rimAmt: 0.11,
      uniforms: { uCream: { value: new THREE.Color(CREAM) }, uCreamShade: { value: new THREE.Color(CREAM_SHADE) } },
      paint: /* glsl */ `
        vec3 cream = mix(uCreamShade, uCream, 0.84 * band + 0.16);
        vec2 b = vec2(vP.x / 0.265, (vP.y + 0.02) / 0.285);
        float belly = (1.0 - smoothstep(0.94, 1.0, length(b))) * smoothstep(0.06, 0.15, vP.z);
        col = mix(col, cream, belly);
        float back = smoothstep(-0.08, -0.18, vP.z);
        float line = (1.0 - smoothstep(0.012, 0.016, abs(vP.x))) * smoothstep(-0.08, -0.06, vP.y) * (1.0 - smoothstep(0.29, 0.31, vP.y));
        float rr = length(vP.xy - vec2(0.0, -0.14));
        float ring = smoothstep(0.040, 0.044, rr) * (1.0 - smoothstep(0.066, 0.070, rr));
        col = mix(col, ink, max(line, ring) * back);
        col *= 1.0 - 0.11 * smoothstep(0.16, 0.40, vP.y);` });
    const torsoFill = fill(torso, torsoGeo, body, { thick: k.outline[0] }).fill;
    const legs = [-1, 1].map((sg) => {
      const g = new THREE.CapsuleGeometry(0.145, 0.18, n(6), n(16));
      g.scale(1.02, 1.0, 1.08);
      const leg = fill(torso, g, bearFur(), { thick: k.outline[1] }).fill;
      leg.position.set(sg * 0.235, -0.38, 0.04);
      leg.rotation.set(0.04, sg * 0.10, 0);
      return leg;
    });
    const tail = fill(torso, new THREE.SphereGeometry(0.105, n(16), n(12)), bearFur(), { thick: k.outline[1] }).fill;
    tail.position.set(0, -0.23, -0.39);

    // Head: muzzle without an ink edge, a faint blush.
    const headGeo = radialGeometry(bearHead, tier === 'low' ? 44 : 64, tier === 'low' ? 32 : 46);
    const headMat = bearFur({ band: [0.86, 0.14], bounceMix: [0.28, 0.72], rimAmt: 0.11,
      uniforms: { uCream: { value: new THREE.Color(CREAM) }, uCreamShade: { value: new THREE.Color(CREAM_SHADE) }, uBlush: { value: new THREE.Color(BLUSH) } },
      paint: /* glsl */ `
        float front = step(0.22, vP.z);
        vec2 e = vec2((abs(vP.x) - 0.52) / 0.16, (vP.y + 0.15) / 0.095);
        col = mix(col, uBlush, exp(-2.2 * dot(e, e)) * smoothstep(0.24, 0.44, vP.z) * 0.20 * front);
        vec2 m = vec2(vP.x / 0.245, (vP.y + 0.195) / 0.155);
        float muzzle = (1.0 - smoothstep(0.96, 1.0, length(m))) * smoothstep(0.22, 0.36, vP.z);
        col = mix(col, mix(uCreamShade, uCream, 0.86 * band + 0.14), muzzle);` });
    const headFill = fill(head, headGeo, headMat, { thick: k.outline[0] }).fill;
    const earGeo = new THREE.SphereGeometry(1, tier === 'low' ? 18 : 26, tier === 'low' ? 14 : 20);
    earGeo.scale(0.255, 0.245, 0.145);
    const ears = [-1, 1].map((sg) => {
      const mat = bearFur({ bounceMix: [0.28, 0.72],
        uniforms: { uInner: { value: new THREE.Color(INNER_EAR) }, uInnerShade: { value: new THREE.Color(INNER_EAR_SHADE) }, uSide: { value: sg } },
        paint: /* glsl */ `
          vec2 c = vec2((vP.x + uSide * 0.020) / 0.155, (vP.y + 0.025) / 0.148);
          float r = length(c);
          float front = smoothstep(0.01, 0.04, vP.z);
          col = mix(col, mix(uInnerShade, uInner, 0.84 * band + 0.16), (1.0 - smoothstep(0.78, 0.82, r)) * front);
          col = mix(col, ink, smoothstep(0.78, 0.82, r) * (1.0 - smoothstep(0.96, 0.99, r)) * front);` });
      const ear = fill(head, earGeo, mat, { thick: k.outline[0] }).fill;
      ear.position.set(sg * 0.62, 0.50, -0.02);
      ear.rotation.set(0.05, -sg * 0.12, -sg * 0.22);
      return { mesh: ear, z: spring(-sg * 0.22) };
    });

    // Face: nose and the "人" mouth.
    const noseAt = surface(0, -0.210, 0.007);
    const nose = new THREE.Mesh(new THREE.SphereGeometry(1, 16, 12), solid(FACE_INK));
    nose.position.copy(noseAt);
    nose.lookAt(noseAt.clone().multiplyScalar(2));
    nose.scale.set(0.068, 0.048, 0.028);
    nose.renderOrder = 3;
    nose.raycast = () => {};
    head.add(nose);
    tube(head, [[0, -0.228], [0, -0.26], [0, -0.292]], 0.0135, { color: FACE_INK });
    for (const sg of [-1, 1]) tube(head, [[0, -0.292], [sg * 0.052, -0.324], [sg * 0.112, -0.358]], 0.0135, { color: FACE_INK });

    const sparkles = /** @type {[THREE.BufferGeometry, number, Vec3][]} */ ([
      [heartGeometry(0.105), HEART, [1.08, 0.42, 0.16]], [starGeometry(0.088), HONEY, [-1.04, -0.20, 0.20]],
    ]).map(([geo, color, at]) => {
      const m = new THREE.Mesh(geo, new THREE.MeshBasicMaterial({ color, transparent: true, opacity: 0.9, side: THREE.DoubleSide, depthWrite: false }));
      m.position.set(...at);
      m.renderOrder = 4;
      m.raycast = () => {};
      head.add(m);
      return m;
    });

    const armMaterial = bearFur({ rimAmt: 0.10, rimBand: false, uniforms: { uTipShade: { value: 0.18 }, uInkEdge: { value: 0.86 } },
      paint: /* glsl */ `
        float tip = smoothstep(0.62, 0.92, vAlong);
        col *= 1.0 - uTipShade * tip * smoothstep(0.2, -0.6, n.y);
        col = mix(col, ink, uInkEdge * smoothstep(0.80, 0.93, vAlong) * (1.0 - smoothstep(0.18, 0.40, ndv)));` });

    const parts = { ears, headBase: head.position.clone() };
    return { head: headFill, headMeshes: [headFill, ...ears.map((e) => e.mesh)], bodyMeshes: [torsoFill, ...legs, tail], tail, torso, feet: legs,
      sparkles, armMaterial, parts };
  },
  update: (model, f) => {
    const P = model.parts;
    const belly = f.weights.belly_pat ?? 0;
    for (const [i, ear] of P.ears.entries()) {
      const side = i === 0 ? -1 : 1;
      ear.mesh.rotation.z = damp(ear.z, bearEarGoal({ side, now: f.now, typing: f.typing, belly, jump: f.jump, headTilt: f.headTilt }), 12, f.dt);
    }
    // Lying on its side the legs fold: each moves and turns with the lounge rest weight.
    const lounge = smootherstep(0.32, 0.88, f.weights.side_lounge ?? 0);
    const folds = /** @type {[Vec3, number, number][]} */ ([[[0.09, 0.02, 0.08], -0.18, 0.34], [[-0.04, 0.05, 0.02], -0.06, 0.26]]);
    model.feet.forEach((foot, i) => {
      const [move, pitch, roll] = folds[i];
      foot.position.add(new THREE.Vector3(...move).multiplyScalar(lounge));
      foot.rotation.x += pitch * lounge - 0.14 * belly;
      foot.rotation.z += roll * lounge;
    });
    const rest = smootherstep(0.28, 0.85, f.weights.keyboard_nap ?? 0);
    const headGroup = model.head.parent;
    if (headGroup) headGroup.position.set(P.headBase.x, P.headBase.y - 0.08 * rest, P.headBase.z + 0.06 * rest);
  },
  poke: (model) => {
    for (const [i, ear] of model.parts.ears.entries()) ear.z.v += bearEarFlick(i === 0 ? -1 : 1);
  },
};

/**
 * The Rilakkuma engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {FigureSeams} [seams]
 */
export function createRilakkumaLive(canvas, seams = {}) {
  return createFigureLive(canvas, RILAKKUMA, seams);
}

/** The loader's entry. @param {HTMLCanvasElement} canvas @param {unknown} [_options] @param {FigureSeams} [seams] */
export function createLivePet(canvas, _options, seams) {
  return createRilakkumaLive(canvas, seams);
}
