// @ts-check
// 小黑, the black cat: flat unlit colours, one lofted body that leans by shear, soft tube legs
// with white socks, yellow eyes laid on the head, whiskers and a thick tail. The smallest
// engine of the family: no pokes, no strike, no hit region of its own (the page then sends
// only its HUD rectangles). Form and per-frame shaping rules live in model.js.
import * as THREE from 'three';
import {
  approach, between, buildKeyLayout, clamp, createIdleActs, keyFor, legendOf, LOW_TIER_DPR, MOD_LABELS, smooth,
} from '../kit/family.js';
import {
  canvasPointOf, canvasRay, closeEngine, createDrawGate, createFrameBook, fitView, openEngine, stageCamera,
} from '../kit/engine-shell.js';
import { createDesignerMouse3D, createKeyboardReveal, roundedSlab } from '../kit/desk.js';
import { createEdgePeekController } from '../kit/poses.js';
import { createIpVfxController, createThemeController } from '../kit/looks.js';
import { smootherstep } from '../../shared/theme-kit.js';
import {
  bodyGeometry, CAT_COLORS, CAT_GEO, clampLegReach, clampTypingX, createCatPawChooser, eyePatch, eyeShape, HEAD_TOP,
  leanShear, legControl, legOutlineRadius, legRadius, lidGoal, mayBlink, shearedPoint, stepLid, tailNeedsRebuild,
  tailPoints, tailRadius, tubeGeometry,
} from './model.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../kit/family.js').KeyCap} KeyCap */
/** @typedef {import('../kit/engine-shell.js').EngineSeams} EngineSeams */

export const UNIT = 0.214, Z0 = 0.48, DESK_DX = 0.3, KEY_TOP = 0.11;
export const RISE = 34, FALL = 48, TAP = RISE + FALL, PRESS_DELAY = TAP + 70;
export const CAT_ACTS = Object.freeze([
  { kind: 'groom_paw', length: 6400 }, { kind: 'cat_loaf', length: 10200 }, { kind: 'curious_tail', length: 5600 },
]);

/** @param {THREE.ColorRepresentation} color @param {Partial<THREE.MeshBasicMaterialParameters>} [extra] */
const flat = (color, extra = {}) => new THREE.MeshBasicMaterial({ color, ...extra });

/**
 * The cat engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} [seams] @returns {LivePet | null}
 */
export function createCatLive(canvas, seams = {}) {
  // The cat needs no stencil: it has no outlines drawn by stencil.
  const core = openEngine(canvas, seams, { warning: 'live3d unavailable', stencil: false });
  if (!core) return null;
  const { clock, random, env, makeCanvas, renderer } = core;
  let tier = core.tier;
  const createdTier = tier;
  let maxDpr = tier === 'low' ? LOW_TIER_DPR : 2;

  const scene = new THREE.Scene();
  // The designer mouse is lit; an ambient light of π draws its colours flat like the rest.
  scene.add(new THREE.AmbientLight(0xffffff, Math.PI));
  const camera = stageCamera([0, 4.55, 8.1], [0, 1.32, 0]);

  // ---- desk: every key its own group, cap material and legend texture ----
  const keys = buildKeyLayout({ unit: UNIT, z0: Z0, deskDx: DESK_DX });
  const deskGroup = new THREE.Group();
  deskGroup.name = 'keyboard';
  const capGeo = roundedSlab(UNIT - 0.028, UNIT - 0.028, 0.04, 0.09, 3);
  const accentLabels = ['ret', '`'];
  /** @param {KeyCap} k */
  const baseOf = (k) => (accentLabels.includes(k.label) ? CAT_COLORS.accent : MOD_LABELS.includes(k.label) ? CAT_COLORS.mod : CAT_COLORS.key);
  const bases = keys.map((k) => new THREE.Color(baseOf(k)));
  const pressedColor = new THREE.Color(CAT_COLORS.pressed);
  const keyGroups = keys.map((k) => {
    const g = new THREE.Group();
    g.position.set(k.x, 0.02, k.z);
    const cap = new THREE.Mesh(capGeo, flat(bases[k.index]));
    cap.scale.x = (k.w * UNIT - 0.028) / (UNIT - 0.028);
    g.add(cap);
    const c2d = makeCanvas(128, 128);
    const ctx = c2d ? /** @type {CanvasRenderingContext2D | null} */ (c2d.getContext('2d')) : null;
    if (ctx) {
      const text = legendOf(k.label, false);
      ctx.clearRect(0, 0, 128, 128);
      ctx.fillStyle = CAT_COLORS.ink;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.font = [...text].length > 1 ? '600 36px sans-serif' : '700 64px sans-serif';
      ctx.fillText(text, 64, 72);
      const tex = new THREE.CanvasTexture(/** @type {any} */ (c2d));
      tex.colorSpace = THREE.SRGBColorSpace;
      tex.center.set(0.5, 0.5);
      tex.rotation = Math.PI;
      const legend = new THREE.Mesh(new THREE.PlaneGeometry(Math.min(k.w * UNIT - 0.05, 0.46), UNIT - 0.05),
        flat(0xffffff, { map: tex, transparent: true, depthWrite: false }));
      legend.rotation.x = -Math.PI / 2;
      legend.position.y = 0.094;
      g.add(legend);
    }
    deskGroup.add(g);
    return { group: g, cap };
  });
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
  cat.add(tailGroup);
  /** @type {{down: number, wag: number} | null} */
  let tailDrawn = null;

  // A stand-in deck: the cat's board is one slab, the theme controller asks for two.
  const deckStandIn = new THREE.Mesh(new THREE.BufferGeometry(), flat(CAT_COLORS.board));
  const theme = createThemeController({
    skinId: 'cat', head, boardBase: board, boardDeck: deckStandIn, wheel: mouse.wheel, keyList: keys,
    capMesh: /** @type {any} */ ({ setColorAt: (/** @type {number} */ i, /** @type {THREE.Color} */ c) => keyGroups[i].cap.material.color.copy(c), instanceColor: null }),
    hitColor: pressedColor, baseColors: bases, modLabels: MOD_LABELS, accentLabels,
    anchor: { rx: 0.7, topY: 0.57, eyeY: 0.04, frontZ: 0.6, scale: 0.86 },
  });
  const vfx = createIpVfxController(scene, {
    motif: 'moon', scale: 1.06, makeCanvas, snoreEnabled: true, snoreParent: head, snoreOffset: new THREE.Vector3(0.08, -0.06, 0.75), snoreScale: 0.115,
    bounds: { x: [-1.95, 1.95], y: [0.70, 3.12], z: [-0.95, 1.25] },
    palette: { zzzStroke: '#4c3b73', zzzTop: '#fffef5', zzzMid: '#f5e396', zzzBottom: '#c2cff0', bubble: '#dde3ff',
      motifStroke: '#584486', motifFills: ['#fffce0', '#ffd54f'] },
  });
  const peek = createEdgePeekController({
    camera, random, petZ: -0.62, petScale: 1.1, basePoke: 0.04, liftY: 0.16, leanZ: 0.28, turnY: 0.28, headTurn: 0.32,
    upperGripY: 1.40, lowerGripY: 0.86, gripInsetUpper: 0.12, gripInsetLower: 0.20, gripFwdZ: 0.82, lowerFwdZ: 0.88,
    waveOutX: 1.38, waveY: 1.72, waveZ: 0.82, maxReach: 1.10,
  });

  // ---- behaviour state ----
  const created = clock();
  const idle = createIdleActs({ random, now: created, acts: CAT_ACTS, firstWait: 5600 });
  const choosePaw = createCatPawChooser();
  const v = (/** @type {{x: number, y: number, z: number}} */ p, sx = 1) => new THREE.Vector3(sx * p.x, p.y, p.z);
  /** @typedef {{side: PawSide, sg: number, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, landed: boolean, keyX: number, keyZ: number}} Paw */
  /** @type {Record<PawSide, Paw>} */
  const paws = {
    L: { side: 'L', sg: -1, held: [], pos: v(CAT_GEO.rest, -1), from: new THREE.Vector3(), tapAt: -1e9, landed: true, keyX: 0, keyZ: 0 },
    R: { side: 'R', sg: 1, held: [], pos: v(CAT_GEO.rest), from: new THREE.Vector3(), tapAt: -1e9, landed: true, keyX: 0, keyZ: 0 },
  };
  const book = createFrameBook({
    keys, paws, now: created,
    retap: (paw, newest) => {
      const at = tapPoint(newest, paw.side);
      if (at) { paw.from.copy(paw.pos); paw.tapAt = clock(); paw.landed = false; paw.keyX = at.x; paw.keyZ = at.z; }
    },
  });
  const B = {
    disposed: false, mousing: false, lastKeyAt: -1e9, lastPaw: /** @type {PawSide} */ ('R'), landAt: -1e9,
    jumpAt: -1e9, secondJumpAt: -1e9, celebrateSeen: 0, celebrateUntil: -1e9, waveAt: -1e9, nextAiWave: 0, aiWave: 0,
    f: 0, s: 0, mouseLean: 0, shift: 0, phase: 0, pet: 0, grab: 0, shield: 0, peek: 0,
    turn: 0, nod: 0, tilt: 0, lid: 0, gazeX: 0, gazeY: 0, down: 0, blinkAt: created + 4800, blinkUntil: -1e9,
    groom: 0, loaf: 0, watch: 0, animating: false, theme: /** @type {PetTheme | null} */ (null),
  };

  // ---- geometry helpers ----
  const toCanvas = canvasPointOf(canvas, camera);
  /** @param {string} label @param {PawSide} side */
  const tapPoint = (label, side) => {
    const key = keyFor(keys, label, side);
    if (!key) return null;
    return { key, x: key.x + (label === 'space' ? (side === 'L' ? -0.28 : 0.28) : 0), z: key.z };
  };
  /** The key's world point in cat space at the paw's typing height. @param {Paw} paw */
  const keyTarget = (paw) => {
    cat.updateWorldMatrix(true, false);
    const t = cat.worldToLocal(new THREE.Vector3(paw.keyX, KEY_TOP, paw.keyZ));
    t.y = KEY_TOP / 1.1 + 0.09;
    return t;
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    idle.interrupt(now);
    book.hold(label, now);
    const side = choosePaw(label, B.mousing);
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const paw = paws[side];
    paw.held = paw.held.filter((l) => l !== label).concat(label);
    paw.from.copy(paw.pos);
    paw.tapAt = now;
    paw.landed = false;
    paw.keyX = at.x;
    paw.keyZ = at.z;
    B.lastKeyAt = now;
    B.lastPaw = side;
    const g = keyGroups[at.key.index].group;
    g.updateWorldMatrix(true, false);
    return { side, label, delay: PRESS_DELAY, point: toCanvas(g.localToWorld(new THREE.Vector3(0, 0.1, 0))) };
  }

  /** @param {PetFrameState} s @param {number} now */
  const mousingAt = (s, now) => !s.grabbed && !s.petting && s.showKeyboard !== false && (s.sleep ?? 0) < 0.35 &&
    (Boolean(s.mouseDown) || now - (s.lastMouse ?? -1e9) < 1600);

  // ---- hit testing ----
  const rayAt = canvasRay(canvas, scene, camera);
  const v3 = new THREE.Vector3();
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (!cat.visible || B.disposed) return null;
    const ray = rayAt(x, y);
    if (ray.intersectObjects([headBall, ...ears], false).length) {
      const centre = toCanvas(head.getWorldPosition(v3));
      return { part: 'head', side: x < centre.x ? -1 : 1 };
    }
    const bodyParts = [body, tail, ...legs.flatMap((l) => [l.fill, l.ball, l.sock])];
    if (ray.intersectObjects(bodyParts, false).length) return { part: 'body', side: 0 };
    if (deskGroup.visible && ray.intersectObjects([deskGroup, mouse.group], true).length) return { part: 'desk', side: 0 };
    return null;
  }

  // ---- drawing the soft parts ----
  const shoulderOf = (/** @type {number} */ sg) => shearedPoint(B.s, B.f, { x: sg * CAT_GEO.shoulder.x, y: CAT_GEO.shoulder.y, z: CAT_GEO.shoulder.z });
  /** @param {Leg} leg @param {THREE.Vector3} paw @param {number} cover */
  function drawLimb(leg, paw, cover) {
    const sg = leg.side === 'L' ? -1 : 1;
    const sh = shoulderOf(sg);
    clampLegReach(sh, paw, B.shield, B.peek);
    const key = [sh.x, sh.y, sh.z, paw.x, paw.y, paw.z, B.shield];
    const moved = !leg.drawn || key.some((n, i) => Math.abs(n - /** @type {number[]} */ (leg.drawn)[i]) >= (i === 6 ? 0.01 : 0.002));
    leg.sock.position.copy(paw);
    leg.ball.position.copy(sh);
    /** @type {THREE.MeshBasicMaterial} */ (leg.fill.material).color.setHex(CAT_COLORS.fur).lerp(new THREE.Color(CAT_COLORS.shieldArm), B.shield);
    if (!moved) return;
    leg.drawn = key;
    const tip = paw.clone().add(new THREE.Vector3(0, 0.0445, -0.089));
    const curve = new THREE.QuadraticBezierCurve3(sh, legControl(sh, tip, sg, cover, paw.y), tip);
    const far = Math.hypot(tip.x - sh.x, tip.z - sh.z);
    const outLift = Math.max(smooth(0.6, 1.0, far), smooth(0.25, 0.7, paw.y));
    tubeGeometry(curve, legRadius, legSeg, legSides, leg.fill.geometry);
    tubeGeometry(curve, (t) => legOutlineRadius(t, B.shield, outLift), legSeg, legSides, leg.outline.geometry);
  }

  /** @param {number} c @param {boolean} happy @param {boolean} looking @param {number} grab */
  function drawEyes(c, happy, looking, grab) {
    const shape = eyeShape(c, happy);
    const key = [c, B.gazeX, B.gazeY, happy ? 1 : 0].map((n) => Math.round(n * 200)).join();
    for (const eye of eyes) {
      if (eye.drawn === key) continue;
      eye.drawn = key;
      const { sg, parts } = eye;
      const turn = -sg * 0.08, cx = sg * 0.27;
      const cy = 0.18 - shape.drop;
      const irisMat = /** @type {THREE.MeshBasicMaterial} */ (parts.iris.material);
      irisMat.color.setHex(shape.arc ? CAT_COLORS.line : CAT_COLORS.eye);
      const ih = shape.arc ? 0.045 : shape.h;
      eyePatch({ cx, cy, hw: 0.2 * (shape.arc ? shape.arcWidth : 1), hh: ih, turn, lift: 0.006 }, parts.iris.geometry);
      const lidH = shape.arc ? ih * 0.8 : 0.158 * c;
      parts.lid.visible = lidH > 0.004;
      const lidY = shape.lidOver === 'upper' ? cy + ih - lidH * 0.9 : cy - ih + lidH * 0.9;
      eyePatch({ cx, cy: lidY, hw: 0.215 * (shape.arc ? shape.arcWidth : 1), hh: lidH, turn, lift: 0.012 }, parts.lid.geometry);
      const pw = 0.06 * (looking ? 1.2 : 1) * (1 + 0.35 * grab);
      const px = cx + B.gazeX * 0.084, py = cy - B.gazeY * 0.054;
      parts.pupil.visible = shape.pupil;
      eyePatch({ cx: px, cy: py, hw: pw, hh: Math.min(0.12, shape.h * 0.85), turn, lift: 0.008 }, parts.pupil.geometry);
      parts.glint.visible = shape.glint;
      eyePatch({ cx: px - pw * 0.45, cy: py + pw * 0.7, hw: 0.32 * pw, hh: 0.32 * pw, turn, lift: 0.010 }, parts.glint.geometry);
    }
  }

  // ---- the frame ----
  const headWorld = new THREE.Vector3();
  const shear = new THREE.Matrix4();
  const breathM = new THREE.Matrix4();
  const gate = createDrawGate();
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);

    // Flags and amounts.
    const shown = s.showKeyboard !== false;
    const sleep = clamp(s.sleep ?? 0, 0, 1), asleep = sleep > 0.5;
    const petted = Boolean(s.petting) && !asleep;
    const grabbed = Boolean(s.grabbed);
    const shielding = Boolean(s.shield) && !asleep && !grabbed;
    const mousing = shown && mousingAt(s, now);
    B.mousing = mousing;
    const aiWaiting = Boolean(s.ai?.waiting) && !asleep && !grabbed && !petted;
    const anyHeld = paws.L.held.length + paws.R.held.length > 0;
    const typing = shown && now - B.lastKeyAt < 3000;
    const hovering = shown && (anyHeld || now - B.lastKeyAt < 900);
    const looking = now - B.lastKeyAt < 1000;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythm = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const rSide = (s.rhythmSide ?? 1) < 0 ? -1 : 1;
    B.pet = approach(B.pet, petted ? 1 : 0, petted ? 10 : 6, dt);
    B.grab = approach(B.grab, grabbed ? 1 : 0, grabbed ? 14 : 5, dt);
    B.shield = approach(B.shield, shielding ? 1 : 0, shielding ? 14 : 9, dt);
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    head.getWorldPosition(headWorld);
    const headNdc = headWorld.clone().project(camera);
    const following = Boolean(s.pointer) && !asleep && !looking && cw > 2 && ch > 2;
    const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
    const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;

    // Edge peek and AI reactions.
    const pk = peek.update(s, dt, now, { asleep });
    const p = pk.amt;
    B.peek = p;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const ai = s.ai;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !grabbed) {
      B.celebrateSeen = ai.celebrateAt;
      B.celebrateUntil = now + 1450;
      B.jumpAt = now;
      B.secondJumpAt = now + 640;
    }
    if (B.secondJumpAt > 0 && now >= B.secondJumpAt) {
      if (!grabbed && !asleep) B.jumpAt = now;
      B.secondJumpAt = -1e9;
    }
    const celebrating = now < B.celebrateUntil && !grabbed;
    if (aiWaiting) {
      if (now >= B.nextAiWave) { B.waveAt = now; B.nextAiWave = now + 1350; }
    } else B.nextAiWave = 0;
    const waving = aiWaiting && now - B.waveAt < 960;
    B.aiWave = approach(B.aiWave, waving ? 1 : 0, waving ? 16 : 9, dt);
    if (B.aiWave < 0.002) B.aiWave = 0;

    // Idle acts.
    const busy = hovering || mousing || petted || grabbed || rhythm;
    const allowed = !s.viewDebug && !asleep && !busy && !shielding && !aiWaiting && !celebrating && p < 0.05;
    const dev = /** @type {any} */ (s).actDebug;
    const act = dev ? { kind: dev.kind, u: dev.u } : idle.update(now, allowed);
    const envl = act.kind ? smootherstep(0, 0.16, act.u) * (1 - smootherstep(0.84, 1, act.u)) : 0;
    const holdLoaf = asleep && shown && !grabbed && !shielding && p < 0.05;
    const gGoal = act.kind === 'groom_paw' ? envl : 0;
    const lGoal = holdLoaf ? 1 : act.kind === 'cat_loaf' ? envl : 0;
    const wGoal = act.kind === 'curious_tail' ? envl : 0;
    B.groom = approach(B.groom, gGoal, gGoal > B.groom ? 5.6 : 12, dt);
    B.loaf = approach(B.loaf, lGoal, lGoal > B.loaf ? 4.2 : 12, dt);
    B.watch = approach(B.watch, wGoal, wGoal > B.watch ? 6.2 : 12, dt);
    const loafRest = smootherstep(0.28, 0.85, B.loaf);
    const groom = B.groom, watch = B.watch;

    // Body: lean, breathing, jump, shift.
    const typingPaw = (/** @type {Paw} */ pw) => pw.held.length > 0 || now - pw.tapAt < 260;
    let fGoal = 0;
    if (asleep) fGoal = 0;
    else if (mousing) fGoal = 0.25;
    else if (hovering) {
      const zs = [paws.L, paws.R].filter(typingPaw).map((pw) => keyTarget(pw).z);
      fGoal = clamp(0.14 + ((zs.length ? Math.max(...zs) : 0.95) - 0.95) * 0.3, 0.14, 0.42);
    }
    B.f = approach(B.f, fGoal, 7, dt);
    B.mouseLean = approach(B.mouseLean, mousing ? 1 : 0, 6, dt);
    let reach = 0;
    if (shown) for (const pw of [paws.L, paws.R]) if (pw.pos.z > 0.9) reach += pw.pos.x - pw.sg * CAT_GEO.rest.x;
    B.s = approach(B.s, clamp(0.12 * reach, -0.2, 0.2) - 0.24 * B.mouseLean + (s.sway ?? 0) * 0.04, 9, dt);
    B.phase += dt * (asleep ? 0.9 : 1.7);
    const b = Math.sin(B.phase);
    const ju = (now - B.jumpAt) / 580;
    const jumping = ju >= 0 && ju < 1;
    const jumpH = jumping ? Math.sin(Math.PI * ju) * 0.40 : 0;
    const q = jumping ? (ju < 0.2 || ju > 0.8 ? 0.04 : -0.03) : 0;
    leanShear(B.s, B.f, shear);
    breathM.makeScale(1 + 0.012 * b + q, 1 + 0.012 * b - 0.04 * sleep - 1.4 * q, 1 + 0.02 * b + 0.5 * q);
    upper.matrix.multiplyMatrices(shear, breathM);
    upper.matrixWorldNeedsUpdate = true;

    const shiftOk = shown && B.shield <= 0.12 && !asleep && !grabbed && !celebrating;
    let shiftGoal = 0;
    const active = [paws.L, paws.R].filter(typingPaw);
    if (shiftOk && active.length && typing) {
      const t = clamp((active.reduce((a, pw) => a + pw.keyX, 0) / active.length - DESK_DX) * 0.48, -0.58, 0.58);
      shiftGoal = mousing ? clamp(t + (-0.44 - t) * 0.45, -0.58, 0.18) : t;
    } else if (shiftOk && mousing) shiftGoal = -0.66;
    else if (shiftOk && hovering) shiftGoal = clamp((paws[B.lastPaw].keyX - DESK_DX) * 0.32, -0.36, 0.36);
    B.shift = approach(B.shift, shiftGoal, mousing ? 9 : 7, dt);
    cat.position.set(B.shift * (1 - p) + (pk.rootX / 1.1) * p,
      (0.28 * (s.hop ?? 0) - 0.07 * B.mouseLean) * (1 - p) + jumpH * (1 - 0.5 * p) + pk.rootY * p + B.grab * (0.06 + Math.sin(now / 120) * 0.025), 0);
    cat.rotation.set(0, pk.rootRotY * p, pk.rootRotZ * p);
    cat.visible = true;
    petRoot.updateMatrixWorld(true);

    // Head place and pose.
    shearedPoint(B.s, B.f, { x: 0, y: G.y + 0.018 * b - 0.14 * Math.max(sleep, 0.78 * loafRest), z: G.z - 0.5 * B.f }, head.position);
    const quiet = !grabbed && !shielding && !petted && !celebrating && p < 0.08;
    const lastSg = B.lastPaw === 'L' ? -1 : 1;
    /** @type {[number, number, number]} */
    let hg;
    if (asleep) hg = [0, 0.5, 0.16];
    else if (shielding) hg = [-0.18, 0.06, 0.09];
    else if (celebrating) hg = [0, -0.14, Math.sin(now / 150) * 0.08];
    else if (petted) { const ps = (s.petSide ?? 1) < 0 ? -1 : 1; hg = [-0.08 * ps, -0.12, 0.12 * ps + Math.sin(now / 330) * 0.06]; }
    else if (looking) hg = [-lastSg * 0.26, 0.28, 0];
    else if (aiWaiting) hg = [0.10, -0.14, 0.12 + Math.sin(now / 380) * 0.05];
    else if (!shown && p > 0.02) hg = [pk.headTurn + (following ? clamp(0.22 * pdx, -0.18, 0.18) : 0), pk.headNod + (following ? clamp(0.20 * pdy, -0.14, 0.18) : 0), pk.headTilt];
    else if (rhythm) hg = peekDir ? [peekDir * (0.28 + 0.08 * beat), -0.05 + 0.16 * beat, -0.09 * peekDir + rSide * (0.05 + 0.07 * beat)]
      : [rSide * 0.12 + Math.sin(now / 360) * 0.07, -0.05 + 0.16 * beat, rSide * (0.08 + 0.08 * beat)];
    else if (following) hg = [clamp(0.55 * pdx, -0.42, 0.42), clamp(0.45 * pdy, -0.24, 0.4), grabbed ? Math.sin(now / 140) * 0.08 : 0];
    else if (mousing) hg = [-0.34, 0.22, 0];
    else if (peekDir) hg = [peekDir * 0.24 + Math.sin(now / 2400) * 0.05, -0.04, -0.08 * peekDir + Math.sin(now / 2200) * 0.03];
    else hg = [Math.sin(now / 2600) * 0.05, 0, grabbed ? Math.sin(now / 140) * 0.08 : 0];
    const wActs = groom + B.loaf + watch;
    if (quiet && wActs > 0.001) {
      const actHead = [[0.24, 0.22 + Math.sin(now / 210) * 0.05, -0.14], [0.04, 0.36, 0.12], [0.44, 0.14, -0.16 + Math.sin(now / 420) * 0.04]];
      const wts = [groom, B.loaf, watch];
      const k = Math.min(1, wActs);
      hg = /** @type {[number, number, number]} */ (hg.map((g, i) => g + (wts.reduce((a, w, j) => a + w * actHead[j][i], 0) / wActs - g) * k));
    }
    const fast = shielding || B.shield > 0.08;
    B.turn = approach(B.turn, hg[0], fast ? 15 : 7, dt);
    B.nod = approach(B.nod, hg[1], fast ? 15 : 6, dt);
    B.tilt = approach(B.tilt, hg[2], fast ? 12 : 5, dt);
    head.rotation.set(B.nod, B.turn, B.tilt);
    head.updateMatrixWorld(true);

    // Ears.
    const perk = (!asleep ? (rhythm ? 0.06 + 0.13 * beat : peekDir ? 0.05 : 0) : 0) + p * (0.06 * pk.waveAmt + 0.05 * pk.tapBeat) + 0.12 * watch;
    const relax = 0.15 * Math.max(sleep, 0.85 * loafRest) + 0.2 * B.pet - 0.12 * B.grab + 0.16 * B.shield - 0.12 * (aiWaiting || celebrating ? 1 : 0) - perk;
    ears.forEach((ear, i) => {
      const sg = i === 0 ? -1 : 1;
      ear.rotation.z = -sg * (0.24 + relax) + (!asleep ? sg * beat * 0.07 : 0);
    });

    // Paws.
    const mouseWorld = mouse.group.position;
    for (const paw of [paws.L, paws.R]) {
      const sg = paw.sg;
      const since = now - paw.tapAt;
      const covering = B.shield > 0.03;
      const typesNow = shown && (paw.held.length > 0 || since < 192) && !covering;
      if (typesNow) {
        const target = keyTarget(paw);
        target.x = clampTypingX(target.x, paw.side);
        if (since < TAP) {
          const e = 1 - (1 - Math.min(1, since / 64)) ** 3;
          const top = Math.max(paw.from.y, target.y + 0.6);
          paw.pos.x = paw.from.x + (target.x - paw.from.x) * e;
          paw.pos.z = paw.from.z + (target.z - paw.from.z) * e;
          if (since < RISE) paw.pos.y = paw.from.y + (top - paw.from.y) * (since / RISE);
          else { const u = (since - RISE) / FALL; paw.pos.y = top + (target.y - 0.03 - top) * u * u; }
        } else {
          if (!paw.landed) { paw.landed = true; B.landAt = now; }
          if (paw.held.length) paw.pos.lerp(target.setY(target.y - 0.04), Math.min(1, 30 * dt));
          else paw.pos.lerp(v(CAT_GEO.hover, sg).setZ(CAT_GEO.hover.z + 0.6 * B.f), Math.min(1, 20 * dt));
        }
      } else {
        if (!paw.landed) { paw.landed = true; B.landAt = now; }
        /** @type {[THREE.Vector3, number]} */
        let goal;
        const noKey = !shown || paw.held.length === 0;
        if (paw.side === 'L' && mousing && !shielding) {
          goal = [cat.worldToLocal(new THREE.Vector3(mouseWorld.x + 0.04, s.mouseDown ? 0.24 : 0.28, mouseWorld.z - 0.03)), 16];
        } else if (B.grab > 0.05) {
          const hp = v(CAT_GEO.hover, sg);
          goal = [hp.set(hp.x * 0.8, hp.y + 0.1 + Math.sin(now / 130 + (sg < 0 ? 0 : 1.6)) * 0.05, hp.z), 14];
        } else if (B.shield > 0.03) {
          const eye = cat.worldToLocal(head.localToWorld(new THREE.Vector3(sg * 0.27, 0.09 + Math.sin(now / 320 + sg) * 0.015, 0.86)));
          eye.z += Math.sin(Math.PI * B.shield) * 0.20;
          goal = [eye, 24];
        } else if (!shown && p > 0.02) {
          goal = [pk.getPawTarget(paw.side, cat, shoulderOf(sg), new THREE.Vector3()), pk.waveAmt > 0.05 ? 20 : 14];
        } else if (celebrating && noKey) {
          goal = [new THREE.Vector3(sg * 0.66, 1.46 + Math.sin(now / 80 + sg) * 0.09, 0.72), 16];
        } else if (paw.side === 'R' && B.aiWave > 0.05 && noKey) {
          goal = [new THREE.Vector3(0.68 + Math.sin(now / 72) * 0.16, 1.48 + Math.cos(now / 72) * 0.06, 0.76), 18];
        } else if (hovering) {
          goal = [v(CAT_GEO.hover, sg).setZ(CAT_GEO.hover.z + 0.6 * B.f).add(new THREE.Vector3(0, Math.sin(now / 240 + (sg < 0 ? 0 : 1.8)) * 0.004, 0)), 20];
        } else if (p > 0.02) {
          goal = [v(CAT_GEO.rest, sg).lerp(pk.getPawTarget(paw.side, cat, shoulderOf(sg), new THREE.Vector3()), p), 14];
        } else {
          const g = v(CAT_GEO.rest, sg);
          if (paw.side === 'R' && groom > 0) g.lerp(new THREE.Vector3(0.58 + Math.sin(now / 210) * 0.06, 2.04 + Math.cos(now / 210) * 0.08, 0.78 + Math.sin(now / 210) * 0.04), groom);
          if (B.loaf > 0) g.lerp(new THREE.Vector3(sg * 0.13, 0.14, 0.46), smootherstep(0, 1, B.loaf));
          goal = [g, 9];
        }
        paw.pos.lerp(goal[0], Math.min(1, goal[1] * dt));
      }
      drawLimb(legs[sg < 0 ? 0 : 1], paw.pos, Math.max(B.shield, p));
    }

    // Desk: caps, board dip, mouse wiggle.
    keys.forEach((k, i) => {
      if (k.lit === k.prevLit) return;
      k.prevLit = k.lit;
      keyGroups[i].group.position.y = k.lit ? -0.015 : 0.02;
      keyGroups[i].cap.material.color.copy(k.lit ? pressedColor : bases[i]);
    });
    board.position.y = -0.025 * Math.exp(-Math.max(0, now - B.landAt) / 55);
    mouse.group.position.set(mouseAt.x + (mousing ? Math.min(Math.sin(now / 170) * 0.05 + Math.sin(now / 410) * 0.03, 0.04) : 0), 0,
      mouseAt.z + (mousing ? Math.cos(now / 230) * 0.04 : 0));
    mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown), hitColor: pressedColor });

    // Eyes.
    if (!s.noBlink && now >= B.blinkAt && mayBlink(grabbed, loafRest)) {
      B.blinkUntil = now + 130;
      B.blinkAt = now + between(random, 2600, 5600);
    }
    const goalLid = lidGoal({ sleep, loafRest, groom, close: s.close ?? 0, squint: s.squint ?? 0, shield: B.shield,
      blinking: now < B.blinkUntil, petted, celebrating });
    B.lid = stepLid(B.lid, goalLid, dt);
    const happy = (B.pet > 0.5 || celebrating || groom > 0.45) && !shielding && B.shield < 0.25;
    let gx = 0, gy = 0;
    if (watch > 0.3) { gx = 0.88; gy = 0.48; } else if (looking) { gx = -lastSg * 0.5; gy = 1; } else if (aiWaiting) { gx = 0.06; gy = -0.35; }
    else if (!shown && p > 0.02) { gx = clamp(2.2 * pk.gazeX + clamp(0.45 * pdx, -0.2, 0.2), -0.65, 0.65); gy = clamp(2.2 * pk.gazeY + clamp(0.45 * pdy, -0.2, 0.2), -0.45, 0.45); }
    else if (peekDir && rhythm) { gx = 0.6 * peekDir; gy = -0.06 + 0.12 * beat; } else if (following) { gx = clamp(2.4 * pdx, -1, 1); gy = clamp(2.4 * pdy, -1, 1); }
    else if (peekDir) { gx = 0.45 * peekDir; gy = -0.04; } else if (mousing) { gx = -0.8; gy = 1; }
    B.gazeX = approach(B.gazeX, gx, 9, dt);
    B.gazeY = approach(B.gazeY, gy, 9, dt);
    drawEyes(B.lid, happy, looking, B.grab);

    // Tail.
    B.down = approach(B.down, asleep || loafRest > 0.4 ? 1 : 0, 2.6, dt);
    const wag = B.grab * Math.sin(now / 95) * 0.7 + B.pet * Math.sin(now / 260) * 0.35 + (celebrating ? Math.sin(now / 75) * 0.65 : 0) +
      (rhythm && !asleep ? Math.sin(now / 135) * (0.16 + 0.22 * beat) : 0) + (p > 0.02 && !asleep ? Math.sin(now / 320) * (0.10 + 0.22 * (s.peekHover ? 1 : 0)) : 0) +
      watch * Math.sin(now / 150) * 0.85 + groom * Math.sin(now / 620) * 0.22;
    const next = { down: B.down, wag };
    if (tailNeedsRebuild(tailDrawn, next)) {
      tailDrawn = next;
      tubeGeometry(new THREE.CatmullRomCurve3(tailPoints(next.down, next.wag)), tailRadius, legSeg, legSides, tail.geometry);
    }
    tailGroup.rotation.z = Math.sin(now / 900) * 0.05 * (1 - B.down) + (typing || rhythm ? Math.sin(now / 160) * 0.028 : 0);

    // Sprites and the animating flag.
    const blocked = grabbed || shielding || typing || mousing || p > 0.12 || Boolean(s.viewDebug);
    const zz = blocked ? 0 : asleep ? 1 : loafRest;
    head.getWorldPosition(headWorld);
    const fx = vfx.update({
      anchor: headWorld, sleepAmt: zz, snoreAmt: zz,
      moodAmt: blocked || asleep || loafRest > 0.25 ? 0 : Math.min(1, 0.85 * groom + 0.75 * watch + (petted ? 0.85 : 0) + (celebrating ? 0.95 : 0)),
      offsets: [0.68, 0.12], halo: [0.96, 0.18], drift: [0.42, 0.46], t: now / 1000, phase: B.phase, dt,
    });
    const lu = act.kind === 'cat_loaf' ? act.u : -1;
    B.animating = Math.abs(B.groom - gGoal) > 0.01 || Math.abs(B.loaf - lGoal) > 0.01 || Math.abs(B.watch - wGoal) > 0.01 ||
      act.kind === 'groom_paw' || act.kind === 'curious_tail' || (lu >= 0 && (lu < 0.2 || lu > 0.8)) || jumping || fx.animating;

    theme.update(now / 1000);
    reveal.apply(shown, dt, Boolean(s.viewDebug?.board === false));
    const draw = gate.shouldDraw(scene, camera, renderer, s.redraw);
    if (draw) {
      renderer.info.reset();
      renderer.render(scene, camera);
    }
    reveal.restore();
    return draw;
  }

  const resize = () => { fitView(renderer, canvas, camera, maxDpr, env); };
  resize();
  // Legs and tail exist from the start, so hit tests before the first frame find them.
  for (const leg of legs) drawLimb(leg, paws[leg.side].pos, 0);
  tailDrawn = { down: 0, wag: 0 };
  tubeGeometry(new THREE.CatmullRomCurve3(tailPoints(0, 0)), tailRadius, legSeg, legSides, tail.geometry);
  leanShear(0, 0, upper.matrix);
  shearedPoint(0, 0, { x: 0, y: G.y, z: G.z }, head.position);
  drawEyes(0, false, false, 0);

  /** @type {LivePet} */
  const pet = {
    id: 'cat',
    tier: createdTier,
    setQuality(next) {
      tier = next === 'low' ? 'low' : 'high';
      maxDpr = tier === 'low' ? LOW_TIER_DPR : 2;
      resize();
    },
    resize,
    frame,
    press,
    release: book.release,
    isMousing: (s) => mousingAt(s, s.now ?? clock()),
    hitTest,
    headPoint: () => { head.updateWorldMatrix(true, false); return toCanvas(head.localToWorld(new THREE.Vector3(...HEAD_TOP))); },
    pawPoint: (side) => {
      if (side !== 'L' && side !== 'R') return null;
      const sock = legs[side === 'L' ? 0 : 1].sock;
      sock.updateWorldMatrix(true, false);
      return toCanvas(sock.getWorldPosition(new THREE.Vector3()));
    },
    isAnimating: () => B.animating,
    setTheme(t) { B.theme = theme.apply(t); },
    getTheme: () => B.theme,
    dispose() {
      if (B.disposed) return;
      B.disposed = true;
      closeEngine(renderer, [scene, deckStandIn], [vfx, theme]);
    },
  };
  return pet;
}

/**
 * The loader's entry. @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} [_options]
 * @param {EngineSeams} [seams]
 */
export function createLivePet(canvas, _options, seams) {
  return createCatLive(canvas, seams);
}
