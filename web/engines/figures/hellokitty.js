// @ts-check
// Hello Kitty: a white cat figure with a wide oval head whose ears grow out of the skull, black
// oval eyes, a yellow nose and no mouth, whiskers, blue overalls over a yellow shirt, and a red
// five-piece bow on the ear at the screen's right, on the figure template. Only what differs
// lives here: the numbers, the head, face, body and bow, and the three idle acts. A theme's
// headphones or crown hide the bow (the theme kit's headwear rule).
import * as THREE from 'three';
import { damp, smooth, spring } from '../kit/family.js';
import { createFigureLive, furMaterial, heartGeometry, radialGeometry, starGeometry, superPoint } from '../kit/figure-template.js';
import { smootherstep } from '../../shared/theme-kit.js';

/** @typedef {import('../kit/figure-template.js').FigureMember} FigureMember */
/** @typedef {import('../kit/figure-template.js').FigureSeams} FigureSeams */
/** @typedef {import('../kit/figure-template.js').Vec3} Vec3 */

const FUR = 0xfffdfe, FUR_SHADE = 0xf5ebf0, FUR_BOUNCE = 0xfffcfd, INK = 0x3b222a, EYE_INK = 0x201016, BLUSH = 0xff9ec0;
const NOSE = 0xffd828, BOW = 0xf22846, BOW_HI = 0xff758f, BOW_SHADE = 0xc91633, BOW_PLEAT = 0xdc1b3a;
const OVERALLS = 0x4b8bf2, OVERALLS_HI = 0x7cb0ff, OVERALLS_SHADE = 0x2f6cd4, SHIRT = 0xffe26a, SHIRT_SHADE = 0xf0c644;
const BUTTON = 0xfffdfb, HEART = 0xff6b8b, GOLD = 0xffd646;
const EAR_DIRS = [-1, 1].map((s) => new THREE.Vector3(s * 0.55, 0.83, -0.04).normalize());

/** The cat head: a wide oval whose two ears are pushed out of the skull, with no seam. @param {Vec3} d @returns {Vec3} */
export function kittyHead(d) {
  const q = 2.02 + (2.20 - 2.02) * smooth(0.10, -0.50, d[1]);
  let [x, y, z] = superPoint(d, 2.06, q, [0.92, 0.66, 0.68]);
  const cheek = Math.exp(-(((Math.abs(x) - 0.62) / 0.36) ** 2 + ((y + 0.22) / 0.38) ** 2)) * smooth(-0.18, 0.35, z);
  x += Math.sign(x) * 0.024 * cheek;
  z += 0.015 * cheek;
  y += 0.020 * smooth(-0.62, -0.66, y);
  for (const e of EAR_DIRS) {
    const angle = Math.acos(Math.min(1, d[0] * e.x + d[1] * e.y + d[2] * e.z));
    if (angle >= 0.48) continue;
    const push = 0.35 * Math.pow(smooth(0.48, 0, angle), 1.32);
    x += e.x * push; y += e.y * push; z += e.z * push;
  }
  return [x, y, z];
}

/**
 * The bow's swing goal about z.
 * @param {{now: number, typing: boolean, beat: number, side: number, celebrating: boolean, petted: boolean,
 *   pat: number, patU: number, jump: number, headTilt: number}} c
 */
export function bowSwingGoal(c) {
  const idle = c.typing ? Math.sin(c.now / 100) * 0.06 : c.beat > 0.02 ? 0.12 * c.beat * c.side : Math.sin(c.now / 920) * 0.02;
  return -0.40 + idle + (c.celebrating || c.petted ? Math.sin(c.now / 95) * 0.11 : 0) + c.pat * Math.sin(6 * Math.PI * c.patU) * 0.14 +
    (c.jump > 0.02 ? 0.10 : 0) - 0.25 * c.headTilt;
}

/** @param {number} base @param {number} shade @param {number} bounce */
const cel = (base, shade, bounce) => furMaterial({ base, shade, bounce, band: [0.84, 0.16], bounceMix: [0.35, 0.65], rim: [1.0, 0.99, 0.995],
  rimAmt: 0.14, ink: INK });

/** @type {FigureMember} */
export const HELLO_KITTY = {
  id: 'hellokitty',
  warning: 'live3d-hellokitty unavailable',
  k: {
    petScale: 0.98, petZ: -0.22, headRadii: [0.92, 0.66, 0.68], headCentre: [0, 1.20, 0.03], restPitch: -0.18, armLength: 0.36,
    armRadius: [0.130, 0.128], shoulder: [0.44, 0.60, 0.14], rest: [0.70, 0.44, 0.24], hover: [0.68, 0.52, 0.44], elbow: [0.52, 0.67, 0.80],
    boxX: [0.30, -0.30], boxY: [0.20, 0.20], outline: [0.023, 0.020], hit: [278, 210, 136, 198], breath: [1.90, 0.95], jump: 0.38,
    headTop: 0.16,
    acts: { first: 5500, stopped: [6000, 10000], ended: [6500, 11000], margin: 6500, edge: 0.16 },
    blink: { first: 3200, every: [2700, 5600] },
    wink: { first: 2100, every: [5400, 10200], length: 1200, poke: 1300, celebrate: 1500 },
    tap: { lift: 0.25, out: 0.09 },
    paws: { celebrate: [0.84, 0.84], up: [0.84, 0.56, 0.24], rhythmLift: 0.065 },
    shift: { mouseMix: -0.78, mouseLow: -0.96, mouseOnly: -0.88, hover: 0.44, hoverMax: 0.52 },
    breathScale: [0.012, 0.014, 0.014], hop: 0.24, bounce: [0.042, 0.038], feetJump: 0.04,
    lean: { typing: 0.08, rhythm: [0.03, 0.04], asleep: 0.02, yaw: 0.20, actCut: 0.75, rock: [0.05, 0.042] },
    tail: { grab: 0.45, pet: 0.35, celebrate: 0.55, typing: 0.16, idlePeriod: 680, idle: 0.08 },
    head: { asleepNod: -0.06, asleepTilt: 0.09, shieldNod: 0.10, rhythmBeat: 0.10, lookTurn: 0.16, lookNod: -0.12, followStrong: false,
      winkPose: [0.06, -0.04, -0.08], mouseNod: -0.14, idlePeriod: [2500, 3200], idleTurn: 0.05, earKickTilt: 0.05 },
    gaze: { follow: [0.020, 0.022], look: [0.012, 0.010] },
    sparkle: { periods: [280, 320], big: [1.25, 1.15], small: [0.88, 0.78], boost: 0.44, quiet: 0.85 },
    stretch: [1.18, 1.72],
  },
  keyboard: { board: '#4e2c39', deck: '#ffd6e5', key: '#fffdfe', mod: '#ffa6c1', accent: '#f2385a', pressed: '#ff7296', ink: '#462833' },
  mouse: { skirt: '#ff9ec0', palm: '#ffe4ee', button: '#fffdfe', seam: '#8f3b58', ao: '#df799e', bezel: '#4e2c39', channel: '#321923',
    wheelRing: '#b81834', emblem: 'bow' },
  eyes: { yaw: 0.44, pitch: -0.078, lift: 0.005, dome: [0.066, 0.090, 0.034], highlight: [0.016, 0.014, 0.028, 0.032], gazeK: [0.45, 0],
    happy: [[-0.078, -0.105], [0, -0.035], [0.078, -0.105]], shut: [[-0.074, -0.060], [0, -0.102], [0.074, -0.060]], arcR: [0.0135, 0.0125],
    wink: [[0.516, -0.030], [0.382, -0.078], [0.516, -0.124]], winkR: 0.013, ink: EYE_INK },
  acts: [
    { kind: 'chin_rest', length: 6400, up: 5.2, down: 12, pose: ({ now, B }) => ({
      body: { pitch: 0.05, roll: -0.03 }, stretch: 1.92,
      paws: { L: [-0.50, 1.02 + Math.sin(now / 680 - 1) * 0.016, 0.60], R: [0.50, 1.02 + Math.sin(now / 680 + 1) * 0.016, 0.60] },
      head: [0.08, B - 0.03, -0.15 + Math.sin(now / 820) * 0.03] }) },
    { kind: 'bow_pat', length: 5400, up: 5.8, down: 12, pose: ({ now, u, breath, B }) => ({
      body: { roll: 0.03 }, stretch: 2.15,
      paws: { R: [0.94 + Math.cos(6 * Math.PI * u) * 0.03, 1.18 + Math.sin(6 * Math.PI * u) * 0.06, 0.68], L: [-0.34, 0.46 + 0.01 * breath, 0.46] },
      head: [-0.08, B - 0.04, 0.12 + Math.sin(now / 460) * 0.03] }) },
    { kind: 'graceful_nap', length: 9600, up: 4.2, down: 13, nap: true, calm: true, pose: ({ breath, B }) => ({
      body: { y: -0.055, z: 0.06, pitch: 0.14, roll: 0.04 },
      paws: { L: [-0.22, 0.42 + 0.012 * breath, 0.60], R: [0.22, 0.42 + 0.012 * breath, 0.60] }, head: [0.05, B + 0.14, 0.18] }) },
  ],
  napKind: 'graceful_nap',
  napRest: [0.28, 0.85],
  traits: (w, model) => {
    const rest = smootherstep(0.28, 0.85, w.graceful_nap ?? 0);
    const chin = w.chin_rest ?? 0, pat = w.bow_pat ?? 0;
    return { rest, sleepFx: rest, happy: pat > 0.45, winkHold: chin > 0.45, winkBlock: false, lively: chin > 0.2 || pat > 0.2,
      mood: chin + pat, edge: 0.2, paused: model.parts.bow.visible ? [] : ['bow_pat'] };
  },
  vfx: {
    motif: 'sakura', scale: 0.98, snore: null,
    palette: { zzzStroke: '#c93b6b', zzzTop: '#fff8fb', zzzMid: '#ffd1e3', zzzBottom: '#ff8eb8', bubble: '#ffc4dc',
      motifStroke: '#c93b6b', motifFills: ['#fff2f7', '#ff8db8'] },
    offsets: [0.84, 0.52], halo: [1.14, 0.34], drift: [0.42, 0.56],
  },
  peek: { petZ: -0.22, petScale: 0.98, basePoke: 0.20, liftY: 0.16, leanZ: 0.28, turnY: 0.26, headTurn: 0.30, upperGripY: 0.66,
    lowerGripY: 0.44, shortArmGrip: true, gripInsetUpper: 0.14, gripInsetLower: 0.72, gripFwdZ: 0.70, lowerFwdZ: 0.76, waveOutX: 1.44,
    waveY: 1.06, waveZ: 0.72, maxReach: 0.62 },
  anchor: { rx: 0.92, topY: 0.70, eyeY: -0.02, frontZ: 0.68, scale: 1.0, byType: {
    crown: { topY: 0.675, offsetX: 0, offsetZ: 0.03, rotZ: -0.05 },
    headphones: { topY: 0.68, bandRx: 0.90, bandY: -0.04, cupRx: 0.91, cupY: -0.02, z: 0.04 } } },
  headShape: kittyHead,
  build: (kit) => {
    const { upper, head, fill, solid, surface, tier } = kit;
    const k = HELLO_KITTY.k;
    const n = (/** @type {number} */ v) => Math.max(8, Math.round(v * (tier === 'low' ? 2 / 3 : 1)));

    // Overalls over a yellow shirt that shows at the collar and the shoulders.
    const torso = new THREE.Group();
    torso.position.set(0, 0.48, 0.02);
    upper.add(torso);
    const torsoGeo = radialGeometry((d) => {
      const p = superPoint(d, 2.3, d[1] < 0 ? 4.4 : 2.1, [1, 1, 1]);
      const t = smooth(-0.55, 0.82, p[1] * 0.44);
      return [p[0] * (0.54 + (0.44 - 0.54) * t), p[1] * 0.44, p[2] * (0.43 + (0.35 - 0.43) * t)];
    }, n(40), n(30));
    const overalls = furMaterial({ base: OVERALLS, shade: OVERALLS_SHADE, bounce: OVERALLS_HI, band: [0.84, 0.16], bounceMix: [0.28, 0.72],
      rim: [1, 1, 1], rimAmt: 0.12, ink: INK,
      uniforms: { uShirt: { value: new THREE.Color(SHIRT) }, uShirtShade: { value: new THREE.Color(SHIRT_SHADE) } },
      paint: /* glsl */ `
        vec3 shirt = mix(uShirtShade, uShirt, 0.84 * band + 0.16);
        float ax = abs(vP.x);
        float collar = smoothstep(-0.012, 0.012, vP.y - (0.03 + 2.2 * vP.x * vP.x)) * (1.0 - smoothstep(0.155, 0.175, ax)) * step(0.0, vP.z);
        float shoulders = smoothstep(0.245, 0.265, ax) * smoothstep(0.02, 0.06, vP.y);
        col = mix(col, shirt, max(collar, shoulders));
        col *= 1.0 - 0.12 * smoothstep(0.16, 0.40, vP.y);` });
    const torsoFill = fill(torso, torsoGeo, overalls, { thick: k.outline[1] }).fill;
    for (const sg of [-1, 1]) {
      const rimGeo = new THREE.SphereGeometry(0.048 * 1.2, 14, 10);
      rimGeo.scale(1, 1, 0.56);
      const rimM = new THREE.Mesh(rimGeo, solid(INK));
      rimM.position.set(sg * 0.185, -0.02, 0.378);
      const btnGeo = new THREE.SphereGeometry(0.048, 14, 10);
      btnGeo.scale(1, 1, 0.56);
      const btn = new THREE.Mesh(btnGeo, solid(BUTTON));
      btn.position.set(sg * 0.185, -0.02, 0.390);
      for (const m of [rimM, btn]) { m.renderOrder = 3; m.raycast = () => {}; torso.add(m); }
    }
    const feet = [-1, 1].map((sg) => {
      const g = new THREE.SphereGeometry(1, n(20), n(14));
      g.scale(0.155, 0.115, 0.185);
      const f = fill(torso, g, cel(FUR, FUR_SHADE, FUR_BOUNCE), { thick: k.outline[1] }).fill;
      f.position.set(sg * 0.21, -0.37, 0.18);
      f.rotation.y = sg * 0.14;
      return f;
    });
    const tail = fill(torso, new THREE.SphereGeometry(0.125, n(18), n(12)), cel(FUR, FUR_SHADE, FUR_BOUNCE), { thick: k.outline[1] }).fill;
    tail.position.set(0, -0.14, -0.40);

    // Head with blush, face, nose and whiskers.
    const headGeo = radialGeometry(kittyHead, tier === 'low' ? 48 : 72, tier === 'low' ? 36 : 52);
    const headMat = furMaterial({ base: FUR, shade: FUR_SHADE, bounce: FUR_BOUNCE, band: [0.88, 0.12], bounceMix: [0.28, 0.72], rim: [1, 1, 1],
      rimAmt: 0.14, ink: INK, uniforms: { uBlush: { value: new THREE.Color(BLUSH) } },
      paint: /* glsl */ `
        vec2 e = vec2((abs(vP.x) - 0.52) / 0.175, (vP.y + 0.14) / 0.105);
        float blush = exp(-2.15 * dot(e, e)) * smoothstep(0.24, 0.42, vP.z);
        col = mix(col, uBlush, blush * 0.60);` });
    const headFill = fill(head, headGeo, headMat, { thick: k.outline[0] }).fill;
    const noseAt = surface(0, -0.130, 0.007);
    const nose = new THREE.Group();
    nose.position.copy(noseAt);
    nose.lookAt(noseAt.clone().multiplyScalar(2));
    head.add(nose);
    const noseInk = new THREE.Mesh(new THREE.SphereGeometry(1, 16, 12), solid(INK));
    noseInk.scale.set(0.078, 0.052, 0.030);
    const noseTop = new THREE.Mesh(new THREE.SphereGeometry(1, 16, 12), solid(NOSE));
    noseTop.scale.set(0.067, 0.043, 0.036);
    noseTop.position.z = 0.003;
    for (const m of [noseInk, noseTop]) { m.renderOrder = 3; m.raycast = () => {}; nose.add(m); }
    noseTop.renderOrder = 4;
    const whiskerGeo = new THREE.CapsuleGeometry(0.0125, 0.25, 4, 8);
    whiskerGeo.rotateZ(Math.PI / 2);
    for (const sg of [-1, 1]) {
      for (const [pos, rot] of /** @type {[Vec3, Vec3][]} */ ([[[0.87, 0.025, 0.27], [0, -0.26, 0.16]], [[0.91, -0.085, 0.29], [0, -0.24, 0]],
        [[0.87, -0.195, 0.27], [0, -0.26, -0.20]]])) {
        const m = new THREE.Mesh(whiskerGeo, solid(INK));
        m.position.set(sg * pos[0], pos[1], pos[2]);
        m.rotation.set(rot[0], sg * rot[1], sg * rot[2]);
        m.renderOrder = 3;
        m.raycast = () => {};
        head.add(m);
      }
    }

    // The bow: five pieces, each with a stencil reference of its own so ink lines stay between them.
    const bow = new THREE.Group();
    bow.position.set(0.50, 0.50, 0.31);
    bow.rotation.set(-0.08, 0.16, -0.40);
    bow.scale.setScalar(1.04);
    head.add(bow);
    const bowMat = () => cel(BOW, BOW_SHADE, BOW_HI);
    // A wing widens towards its outer end; the left one is the mirror image, built mirrored
    // rather than scaled by −1, so every fill keeps the same winding.
    const wingGeo = (/** @type {number} */ sg) => radialGeometry((d) => {
      const x = sg * d[0];
      const flare = 0.70 + (1.24 - 0.70) * smooth(-0.6, 0.85, x);
      const plump = 1 + 0.14 * Math.cos(Math.PI * x / 2);
      return [d[0] * 0.22, d[1] * 0.165 * flare, d[2] * 0.13 * plump];
    }, n(28), n(18));
    /** @type {THREE.Object3D[]} */
    const bowHits = [];
    for (const sg of [-1, 1]) {
      const wing = fill(bow, wingGeo(sg), bowMat(), { ref: 2, order: 3, thick: 0.023 }).fill;
      wing.position.set(sg * 0.20, 0, 0);
      wing.rotation.y = -sg * 0.12;
      bowHits.push(wing);
    }
    const pleatGeo = new THREE.SphereGeometry(0.078, n(16), n(12));
    pleatGeo.scale(0.84, 1.12, 0.98);
    for (const sg of [-1, 1]) {
      const pleat = fill(bow, pleatGeo, cel(BOW_PLEAT, BOW_SHADE, BOW_HI), { ref: 4, order: 5, thick: 0.020 }).fill;
      pleat.position.set(sg * 0.125, 0, 0.052);
      bowHits.push(pleat);
    }
    const knotGeo = new THREE.SphereGeometry(0.118, n(18), n(14));
    knotGeo.scale(1.04, 0.98, 1.02);
    const knot = fill(bow, knotGeo, bowMat(), { ref: 3, order: 7, thick: 0.020 }).fill;
    knot.position.set(0, 0, 0.074);
    bowHits.push(knot);
    const glossGeo = new THREE.SphereGeometry(0.024, 10, 8);
    glossGeo.scale(1.2, 0.72, 0.6);
    const gloss = new THREE.Mesh(glossGeo, solid(0xffffff, { opacity: 0.72 }));
    gloss.position.set(-0.025, 0.042, 0.190);
    gloss.renderOrder = 9;
    gloss.raycast = () => {};
    bow.add(gloss);

    const sparkles = /** @type {[THREE.BufferGeometry, number, number, Vec3][]} */ ([
      [heartGeometry(0.11), HEART, 0.92, [1.12, 0.42, 0.16]], [starGeometry(0.088), GOLD, 0.90, [-1.08, -0.22, 0.20]],
    ]).map(([geo, color, opacity, at]) => {
      const m = new THREE.Mesh(geo, new THREE.MeshBasicMaterial({ color, transparent: true, opacity, side: THREE.DoubleSide, depthWrite: false }));
      m.position.set(...at);
      m.renderOrder = 4;
      m.raycast = () => {};
      head.add(m);
      return m;
    });

    // A white paw in a yellow shirt sleeve, with a darker ring where the sleeve ends.
    const armMaterial = furMaterial({ base: FUR, shade: FUR_SHADE, bounce: FUR_BOUNCE, band: [0.85, 0.15], bounceMix: [0.32, 0.68], ink: INK,
      uniforms: { uShirt: { value: new THREE.Color(SHIRT) }, uShirtShade: { value: new THREE.Color(SHIRT_SHADE) } },
      paint: /* glsl */ `
        vec3 sleeve = mix(uShirtShade, uShirt, 0.84 * band + 0.16);
        sleeve *= 1.0 - 0.08 * smoothstep(0.35, 0.38, vAlong) * (1.0 - smoothstep(0.39, 0.42, vAlong));
        col = mix(sleeve, col, smoothstep(0.34, 0.40, vAlong));` });

    const parts = { bow, bowSwing: spring(-0.40), headBase: head.position.clone() };
    return { head: headFill, headMeshes: [headFill, ...bowHits], bodyMeshes: [torsoFill, ...feet, tail], tail, torso, feet, sparkles,
      armMaterial, parts };
  },
  update: (model, f) => {
    const P = model.parts;
    const pat = f.weights.bow_pat ?? 0;
    const goal = bowSwingGoal({ now: f.now, typing: f.typing, beat: f.beat, side: f.rhythmSide, celebrating: f.celebrating, petted: f.petted,
      pat, patU: f.actKind === 'bow_pat' ? f.actU : 0, jump: f.jump, headTilt: f.headTilt });
    P.bow.rotation.z = damp(P.bowSwing, goal, 11, f.dt);
    const inward = 0.018 * Object.values(f.weights).reduce((x, y) => x + y, 0);
    model.feet.forEach((foot, i) => { foot.position.x -= (i === 0 ? -1 : 1) * inward; });
    const rest = smootherstep(0.28, 0.85, f.weights.graceful_nap ?? 0);
    const headGroup = model.head.parent;
    if (headGroup) headGroup.position.set(P.headBase.x, P.headBase.y - 0.06 * rest, P.headBase.z + 0.05 * rest);
  },
  onHeadwear: (model, state) => { model.parts.bow.visible = !state.hideNative; },
};

/**
 * The Hello Kitty engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {FigureSeams} [seams]
 */
export function createHelloKittyLive(canvas, seams = {}) {
  return createFigureLive(canvas, HELLO_KITTY, seams);
}

/** The loader's entry. @param {HTMLCanvasElement} canvas @param {unknown} [_options] @param {FigureSeams} [seams] */
export function createLivePet(canvas, _options, seams) {
  return createHelloKittyLive(canvas, seams);
}
