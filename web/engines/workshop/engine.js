// @ts-check
// The workshop pet: a round plush figure drawn from a user's blueprint behind the family's
// keyboard and mouse. It offers the whole live pet interface, plus `setBlueprint`, so the page
// can swap one workshop pet for another without a new canvas.
//
// The blueprint ("mizzlet-pet", version 2), as files (".mizzlet-pet.json") and share codes
// ("mz1." + base64url of the compact JSON, without `format`, `version`, `id`, `createdAt`) carry it:
//   {
//     "format": "mizzlet-pet", "version": 2,
//     "id": "pet-lq2x9k",            letters, digits, "_" and "-", up to 32; "pet-" + creation time in base 36 when none
//     "name": "团子", "author": "",  text only, up to 28 characters each
//     "createdAt": 1765584000000,     ms since the epoch; 0 for the default pet
//     "colors": {"primary": "#f2c38f", "secondary": "#fff4e6", "accent": "#ff8fa3", "outline": "#3b2f2f"},
//     "parts": {"ears": "round", "tail": "short", "eyes": "dot", "mouth": "smile", "accessory": "none"},
//     "shape": {"head": 1, "body": 1, "ear": 1}
//   }
// Pages read `id`, `name`, `author`, the four colours and `parts.accessory`; this engine reads
// the colours, the parts and the shape. Choices: ears round | pointy | bunny | bear | none;
// tail short | long | fluffy | none; eyes dot | round | sleepy | sparkle; mouth smile | cat |
// none; accessory none | headphones | visor | halo | crown. Shape factors: head and body
// 0.8..1.3, ear 0.6..1.5. A blueprint is outside input: whatever arrives goes through
// `normalizePetBlueprint` first, so unknown parts fall back to the first choice, colours to the
// defaults, and names are only ever shown as text.
import * as THREE from 'three';
import { approach, between, clamp, createPawChooser, keyTapPoint, LOW_TIER_DPR, smooth } from '../kit/family.js';
import {
  canvasPointOf, canvasRay, createFrameBook, createGatedDraw, deskHit, deskMousing, disposerOf, disposeTree,
  firstPartHit, openDeskStage, stageProjector,
} from '../kit/engine-shell.js';
import { createThemeController } from '../kit/looks.js';
import { outlineMaterial } from '../kit/outline.js';
import { normalizeTheme } from '../../shared/theme-kit.js';
import { normalizePetBlueprint } from '../../shared/pet-blueprint.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PetHitRegion} PetHitRegion */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('../kit/engine-shell.js').EngineSeams} EngineSeams */
/** @typedef {import('../../shared/types.js').HeadwearState} HeadwearState */
/** @typedef {LivePet & {blueprint(): PetBlueprint, setBlueprint(raw: unknown): PetBlueprint, headwear(): HeadwearState}} WorkshopPet */

export const UNIT = 0.2, Z0 = 0.36, DESK_DX = 0.28, KEY_TOP = 0.12;
export const RISE = 40, FALL = 70, PRESS_DELAY = RISE + FALL + 70;
const SHOULDER = Object.freeze({ x: 0.42, y: 0.78, z: 0.28 });
const REST = Object.freeze({ x: 0.5, y: 0.42, z: 0.5 });

/**
 * The figure of a blueprint: every mesh it makes, grouped by the part a click finds.
 * @param {PetBlueprint} bp @param {'low' | 'high'} tier @param {THREE.Object3D} headMount
 */
export function buildFigure(bp, tier, headMount) {
  const seg = tier === 'low' ? 20 : 32;
  const c = bp.colors;
  const mat = (/** @type {string} */ hex) => new THREE.MeshToonMaterial({ color: hex });
  const primary = mat(c.primary), secondary = mat(c.secondary), accent = mat(c.accent);
  const ink = new THREE.MeshBasicMaterial({ color: c.outline });
  const line = outlineMaterial(c.outline);
  const sphere = (/** @type {number} */ r) => new THREE.SphereGeometry(r, seg, Math.round(seg * 0.7));
  /** @type {Record<'head' | 'body' | 'tail' | 'earL' | 'earR' | 'pawL' | 'pawR', THREE.Mesh[]>} */
  const parts = { head: [], body: [], tail: [], earL: [], earR: [], pawL: [], pawR: [] };
  /** A mesh with its outline shell; only the fill is hit. @param {THREE.BufferGeometry} geo @param {THREE.Material} m @param {THREE.Object3D} parent @param {keyof typeof parts} part */
  const add = (geo, m, parent, part, shell = 0.035) => {
    const mesh = new THREE.Mesh(geo, m);
    parent.add(mesh);
    parts[part].push(mesh);
    if (shell > 0) {
      const out = new THREE.Mesh(geo, line);
      out.scale.setScalar(1 + shell);
      mesh.add(out);
    }
    return mesh;
  };

  const figure = new THREE.Group();
  figure.name = 'figure';
  const bodyK = bp.shape.body;
  const body = add(sphere(0.62), primary, figure, 'body');
  body.scale.set(bodyK, 0.9 * bodyK, 0.82 * bodyK);
  body.position.y = 0.56 * bodyK;
  const belly = add(sphere(0.42), secondary, figure, 'body', 0);
  belly.scale.set(bodyK, 0.95 * bodyK, 0.5 * bodyK);
  belly.position.set(0, 0.52 * bodyK, 0.3 * bodyK);
  for (const sg of [-1, 1]) {
    const foot = add(sphere(0.2), secondary, figure, 'body');
    foot.scale.set(1, 0.6, 1.3);
    foot.position.set(sg * 0.3 * bodyK, 0.1, 0.36 * bodyK);
  }
  headMount.position.set(0, 1.02 * bodyK + 0.5 * bp.shape.head, 0.04);
  headMount.scale.setScalar(bp.shape.head);

  // The head group is rebuilt with each blueprint; the mount (and any theme accessory on it) stays.
  const head = new THREE.Group();
  head.name = 'head-parts';
  headMount.add(head);
  const skull = add(sphere(0.58), primary, head, 'head');
  skull.scale.set(1.05, 0.92, 0.95);
  const muzzle = add(sphere(0.2), secondary, head, 'head', 0);
  muzzle.scale.set(1.3, 0.8, 0.7);
  muzzle.position.set(0, -0.14, 0.46);
  for (const sg of [-1, 1]) {
    const cheek = new THREE.Mesh(new THREE.CircleGeometry(0.07, 16), accent);
    cheek.position.set(sg * 0.33, -0.12, 0.5);
    cheek.rotation.y = sg * 0.55;
    head.add(cheek);
  }
  const nose = new THREE.Mesh(sphere(0.045), accent);
  nose.position.set(0, -0.06, 0.6);
  head.add(nose);

  // Ears.
  const earK = bp.shape.ear;
  const earKind = bp.parts.ears;
  for (const sg of [-1, 1]) {
    if (earKind === 'none') break;
    const ear = new THREE.Group();
    const part = sg < 0 ? 'earL' : 'earR';
    ear.position.set(sg * 0.36, 0.4, -0.02);
    ear.scale.setScalar(earK);
    head.add(ear);
    if (earKind === 'round' || earKind === 'bear') {
      const r = earKind === 'bear' ? 0.17 : 0.15;
      const outer = add(sphere(r), primary, ear, part);
      outer.scale.z = 0.6;
      const inner = add(sphere(r * 0.6), earKind === 'bear' ? secondary : accent, ear, part, 0);
      inner.scale.z = 0.4;
      inner.position.z = 0.05;
      ear.rotation.z = -sg * 0.4;
    } else if (earKind === 'pointy') {
      const cone = add(new THREE.ConeGeometry(0.16, 0.34, seg), primary, ear, part);
      cone.position.y = 0.1;
      cone.scale.z = 0.55;
      ear.rotation.z = -sg * 0.3;
    } else {
      const long = add(new THREE.CapsuleGeometry(0.09, 0.42, 6, seg / 2), primary, ear, part);
      long.position.y = 0.3;
      long.scale.z = 0.6;
      const inner = add(new THREE.CapsuleGeometry(0.05, 0.34, 6, seg / 2), accent, ear, part, 0);
      inner.position.set(0, 0.3, 0.04);
      inner.scale.z = 0.4;
      ear.rotation.z = -sg * 0.15;
    }
  }

  // Eyes and mouth, in the outline colour.
  /** @type {THREE.Object3D[]} */
  const eyes = [];
  for (const sg of [-1, 1]) {
    const eye = new THREE.Group();
    eye.position.set(sg * 0.2, 0.04, 0.53);
    head.add(eye);
    eyes.push(eye);
    const kind = bp.parts.eyes;
    if (kind === 'sleepy') {
      const lid = new THREE.Mesh(new THREE.TorusGeometry(0.06, 0.014, 6, 16, Math.PI), ink);
      lid.rotation.z = Math.PI;
      eye.add(lid);
    } else {
      const r = kind === 'round' ? 0.085 : 0.055;
      if (kind === 'round') {
        const white = new THREE.Mesh(sphere(r), new THREE.MeshBasicMaterial({ color: '#ffffff' }));
        white.scale.z = 0.4;
        eye.add(white);
      }
      const pupil = new THREE.Mesh(sphere(kind === 'round' ? r * 0.6 : r), ink);
      pupil.scale.z = 0.45;
      pupil.position.z = kind === 'round' ? 0.02 : 0;
      eye.add(pupil);
      if (kind === 'sparkle' || kind === 'round') {
        const glint = new THREE.Mesh(sphere(r * 0.32), new THREE.MeshBasicMaterial({ color: '#ffffff' }));
        glint.position.set(-r * 0.3, r * 0.35, 0.035);
        eye.add(glint);
      }
    }
  }
  if (bp.parts.mouth !== 'none') {
    const arcs = bp.parts.mouth === 'cat' ? [-0.045, 0.045] : [0];
    for (const x of arcs) {
      const r = bp.parts.mouth === 'cat' ? 0.045 : 0.07;
      const m = new THREE.Mesh(new THREE.TorusGeometry(r, 0.012, 6, 16, Math.PI), ink);
      m.rotation.z = Math.PI;
      m.position.set(x, -0.14, 0.6);
      head.add(m);
    }
  }

  // Tail.
  const tailKind = bp.parts.tail;
  if (tailKind !== 'none') {
    const tail = new THREE.Group();
    tail.position.set(0.2 * bodyK, 0.3 * bodyK, -0.5 * bodyK);
    figure.add(tail);
    if (tailKind === 'long') {
      const curve = new THREE.CatmullRomCurve3([[0, 0, 0], [0.3, 0.1, -0.15], [0.5, 0.4, -0.2], [0.45, 0.7, -0.15]].map(([x, y, z]) => new THREE.Vector3(x, y, z)));
      add(new THREE.TubeGeometry(curve, 24, 0.07, 10, false), primary, tail, 'tail');
    } else {
      const ball = add(sphere(tailKind === 'fluffy' ? 0.22 : 0.13), tailKind === 'fluffy' ? secondary : primary, tail, 'tail');
      ball.position.z = -0.04;
    }
  }

  // Paws (moved by the engine).
  /** @type {Record<PawSide, THREE.Mesh>} */
  const paws = {
    L: add(sphere(0.14), secondary, figure, 'pawL'),
    R: add(sphere(0.14), secondary, figure, 'pawR'),
  };
  for (const p of Object.values(paws)) p.scale.set(1, 0.8, 1.1);
  return { figure, head, eyes, paws, parts };
}

/**
 * The workshop engine on `canvas` for a blueprint; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {unknown} blueprint @param {EngineSeams} [seams] @returns {WorkshopPet | null}
 */
export function createCustomLive(canvas, blueprint, seams = {}) {
  const stage = openDeskStage(canvas, seams, {
    warning: 'live3d-custom unavailable', camera: [[0, 3.9, 7.4], [0, 1.05, 0]], lights: [0xd8d0c8, 1.7, 1.3],
    quality: { lowDpr: LOW_TIER_DPR }, unit: UNIT, z0: Z0, deskDx: DESK_DX,
    palette: { plain: 0xfffdf8, mod: 0xf1e9df, ret: 0xffb37a, accent: 0xffb37a, space: 0xffffff, pressed: 0xffd6a8,
      ink: '#5a4a40', accentInk: '#ffffff', board: 0x6f6259, deck: 0xe9dfd3, upper: true },
    mouse: {
      rim: 0x6f6259, skirt: '#d9cdbf', palm: '#fbf6ef', button: '#ffffff', seam: '#8d7d70',
      ao: '#cbbfb1', bezel: '#6f6259', channel: '#4a3f37', wheel: 0xffb37a, wheelRing: '#d98a4e', hit: 0xffd6a8, emblem: 'star',
    },
  });
  if (!stage) return null;
  const { clock, random, renderer, scene, camera, view, viewMembers } = stage;
  const { keys, board, mouseAt, mouse, reveal, themed } = stage.desk;
  const createdTier = stage.tier;
  let bp = normalizePetBlueprint(blueprint);

  const rig = new THREE.Group();
  rig.position.set(0, 0, -0.3);
  scene.add(rig);
  const headMount = new THREE.Group();
  headMount.name = 'head';
  let fig = buildFigure(bp, createdTier, headMount);
  rig.add(fig.figure);
  rig.add(headMount);

  /** @type {PetTheme | null} */
  let userTheme = null;
  const theme = createThemeController({
    skinId: 'custom', head: headMount, ...themed,
    accentLabels: ['`', 'ret'], anchor: { rx: 0.6, topY: 0.56, eyeY: 0.04, frontZ: 0.55, scale: 0.82 },
  });
  /** A user's theme wins; without one the pet wears the accessory its blueprint names. */
  const applyLook = () => {
    theme.apply(userTheme ?? (bp.parts.accessory !== 'none' ? { accessory: bp.parts.accessory, accessoryColor: bp.colors.accent } : null));
  };
  applyLook();

  // ---- behaviour ----
  const created = clock();
  const choosePaw = createPawChooser();
  /** @typedef {{side: PawSide, sg: number, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, keyX: number, keyZ: number}} Paw */
  const restOf = (/** @type {number} */ sg) => new THREE.Vector3(sg * REST.x, REST.y, REST.z);
  /** @type {Record<PawSide, Paw>} */
  const paws = {
    L: { side: 'L', sg: -1, held: [], pos: restOf(-1), from: new THREE.Vector3(), tapAt: -1e9, keyX: 0, keyZ: 0 },
    R: { side: 'R', sg: 1, held: [], pos: restOf(1), from: new THREE.Vector3(), tapAt: -1e9, keyX: 0, keyZ: 0 },
  };
  const book = createFrameBook({
    keys, paws, now: created,
    retap: (paw, newest) => {
      const at = tapPoint(newest, paw.side);
      if (at) { paw.from.copy(paw.pos); paw.tapAt = clock(); paw.keyX = at.x; paw.keyZ = at.z; }
    },
  });
  const B = {
    disposed: false, lastKeyAt: -1e9, jumpAt: -1e9, wiggleAt: -1e9, wiggleSide: 1, waveAt: -1e9, waveSide: 1,
    mousePokeUntil: -1e9, celebrateSeen: 0,
    phase: 0, turn: 0, nod: 0, tilt: 0, blinkAt: created + 3000, blinkUntil: -1e9, lid: 0, animating: false,
  };

  const toCanvas = canvasPointOf(canvas, camera);
  /** @param {string} label @param {PawSide} side */
  const tapPoint = (label, side) => keyTapPoint(keys, label, side, 0.28);
  /** @param {Paw} paw */
  const keyTarget = (paw) => {
    rig.updateWorldMatrix(true, false);
    const t = rig.worldToLocal(new THREE.Vector3(paw.keyX, KEY_TOP + 0.1, paw.keyZ));
    return t.set(clamp(t.x, paw.sg * SHOULDER.x - 0.5, paw.sg * SHOULDER.x + 0.5), clamp(t.y, 0.2, 0.7), clamp(t.z, 0.3, 0.95));
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    book.hold(label, now);
    const side = choosePaw(label);
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const paw = paws[side];
    paw.held = paw.held.filter((l) => l !== label).concat(label);
    paw.from.copy(paw.pos);
    paw.tapAt = now;
    paw.keyX = at.x;
    paw.keyZ = at.z;
    B.lastKeyAt = now;
    return { side, label, delay: PRESS_DELAY, point: toCanvas(new THREE.Vector3(at.x, 0.1, at.z)) };
  }
  /** @param {PetFrameState} s @param {number} now */
  const mousingAt = (s, now) => deskMousing(s, now, B.mousePokeUntil);

  /** @param {string} [part] @param {number} [side] @param {number} [_combo] */
  function poke(part = 'body', side = 0, _combo = 1) {
    const now = clock();
    const sg = side < 0 ? -1 : 1;
    if (part === 'head' || part === 'ear') { B.wiggleAt = now; B.wiggleSide = sg; }
    else if (part === 'paw') { B.waveAt = now; B.waveSide = sg; }
    else if (part === 'tail') B.wiggleAt = now;
    else if (part === 'mouse') B.mousePokeUntil = now + 420;
    else if (part === 'desk') {
      const label = ['a', 's', 'd', 'f', 'j', 'k', 'l', 'space'][Math.min(7, Math.floor(random() * 8))];
      press(label);
      book.releaseAt(label, now + 120);
    } else if (now - B.jumpAt > 700) B.jumpAt = now;
  }

  // ---- hit testing and the hit region ----
  const rayAt = canvasRay(canvas, scene, camera);
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (!rig.visible || B.disposed) return null;
    const ray = rayAt(x, y);
    const P = fig.parts;
    /** @type {[THREE.Object3D[], PetHit | 'head'][]} */
    const order = [[P.earL, { part: 'ear', side: -1 }], [P.earR, { part: 'ear', side: 1 }], [P.head, 'head'],
      [P.pawL, { part: 'paw', side: -1 }], [P.pawR, { part: 'paw', side: 1 }], [P.tail, { part: 'tail', side: 1 }], [P.body, { part: 'body', side: 0 }]];
    return firstPartHit(ray, order, x, () => toCanvas(headMount.getWorldPosition(new THREE.Vector3())).x) ?? deskHit(ray, board, mouse);
  }
  /** The region at rest in the 560 x 520 stage. @returns {PetHitRegion} */
  function computeHit() {
    const { wholeRect: rect, ellipse } = stageProjector(camera);
    scene.updateMatrixWorld(true);
    const P = fig.parts;
    const ears = [...P.earL, ...P.earR];
    return {
      ellipses: [ellipse(rect(P.head)), ellipse(rect([...P.body, ...P.pawL, ...P.pawR]))],
      rects: [...(ears.length ? [rect(ears)] : []), ...(P.tail.length ? [rect(P.tail)] : []), rect([board.group, mouse.group])],
    };
  }

  // ---- the frame ----
  const draw = createGatedDraw({ scene, camera, renderer, reveal });
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    const shown = s.showKeyboard !== false;
    const sleep = clamp(s.sleep ?? 0, 0, 1), asleep = sleep > 0.6;
    const mousing = shown && mousingAt(s, now);
    const ai = s.ai;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !s.grabbed) { B.celebrateSeen = ai.celebrateAt; B.jumpAt = now; }

    // Body: breathing, jump, the head's look.
    B.phase += dt * (asleep ? 1.2 : 2.4);
    const ju = (now - B.jumpAt) / 600;
    const jumpH = ju >= 0 && ju < 1 ? Math.sin(Math.PI * ju) * 0.38 : 0;
    rig.position.y = jumpH + (s.grabbed ? 0.08 : 0) + 0.2 * (s.hop ?? 0);
    fig.figure.scale.set(1 + Math.sin(B.phase) * 0.01, 1 + Math.sin(B.phase) * 0.015 - 0.03 * sleep, 1);
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    const following = Boolean(s.pointer) && !asleep && cw > 2 && ch > 2;
    const typing = shown && now - B.lastKeyAt < 900;
    const wu = (now - B.wiggleAt) / 700;
    const wiggle = wu >= 0 && wu < 1 ? Math.sin(wu * Math.PI * 3) * (1 - wu) * 0.25 * B.wiggleSide : 0;
    const turnGoal = asleep ? 0 : following && s.pointer ? clamp((s.pointer.x / cw - 0.5) * 1.2, -0.45, 0.45) : typing ? 0 : mousing ? -0.3 : Math.sin(now / 2600) * 0.06;
    const nodGoal = asleep ? 0.35 : typing ? 0.22 : following && s.pointer ? clamp((s.pointer.y / ch - 0.35) * 0.6, -0.2, 0.3) : 0;
    B.turn = approach(B.turn, turnGoal, 7, dt);
    B.nod = approach(B.nod, nodGoal, 6, dt);
    B.tilt = approach(B.tilt, (s.petting ? 0.15 * (s.petSide ?? 1) : 0), 5, dt);
    headMount.rotation.set(B.nod, B.turn, B.tilt + wiggle);

    // Eyes: blink, sleep and petting close them.
    if (!s.noBlink && now >= B.blinkAt) { B.blinkUntil = now + 130; B.blinkAt = now + between(random, 2600, 5600); }
    const lidGoal = Math.max(sleep > 0.4 ? 1 : 0, now < B.blinkUntil ? 1 : 0, s.petting ? 0.8 : 0, s.close ?? 0);
    B.lid = approach(B.lid, lidGoal, lidGoal > B.lid ? 30 : 14, dt);
    for (const eye of fig.eyes) eye.scale.y = Math.max(0.08, 1 - B.lid);

    // Paws.
    const waveU = (now - B.waveAt) / 800;
    for (const paw of [paws.L, paws.R]) {
      const since = now - paw.tapAt;
      const rest = restOf(paw.sg);
      if (shown && (paw.held.length || since < RISE + FALL + 120)) {
        const target = keyTarget(paw);
        if (since < RISE) {
          const u = since / RISE;
          paw.pos.copy(paw.from).lerp(target, smooth(0, 1, u));
          paw.pos.y += Math.sin(u * Math.PI) * 0.16;
        } else paw.pos.lerp(target, Math.min(1, 24 * dt));
      } else if (paw.sg === B.waveSide && waveU >= 0 && waveU < 1) {
        paw.pos.lerp(new THREE.Vector3(paw.sg * 0.62, 1.0 + Math.sin(waveU * Math.PI * 4) * 0.08, 0.45), Math.min(1, 16 * dt));
      } else if (paw.side === 'L' && mousing) {
        paw.pos.lerp(rig.worldToLocal(new THREE.Vector3(mouseAt.x, 0.26, mouseAt.z)), Math.min(1, 14 * dt));
      } else paw.pos.lerp(rest, Math.min(1, 9 * dt));
      fig.paws[paw.side].position.copy(paw.pos);
    }

    board.syncCaps((k) => k.lit);
    mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown), hitColor: board.pressed });
    theme.update(now / 1000);
    B.animating = jumpH > 0 || (wu >= 0 && wu < 1) || (waveU >= 0 && waveU < 1) || Math.abs(B.lid - lidGoal) > 0.02;

    return draw(shown, dt, Boolean(s.viewDebug?.board === false), s.redraw);
  }

  view.resize();
  for (const paw of Object.values(paws)) fig.paws[paw.side].position.copy(paw.pos);

  /** @type {WorkshopPet} */
  const pet = {
    id: 'custom',
    ...viewMembers,
    frame,
    press,
    release: book.release,
    isMousing: (s) => mousingAt(s, s.now ?? clock()),
    hitTest,
    poke,
    headPoint: () => toCanvas(headMount.localToWorld(new THREE.Vector3(0, 0.62, 0))),
    pawPoint: (side) => (side === 'L' || side === 'R' ? toCanvas(rig.localToWorld(paws[side].pos.clone())) : null),
    isAnimating: () => B.animating,
    moodState: () => ({ annoy: 0, grumpy: 0, strike: 0, dir: 1 }),
    hit: computeHit(),
    hitVersion: 0,
    setTheme(t) { userTheme = normalizeTheme(t); applyLook(); },
    getTheme: () => userTheme,
    blueprint: () => bp,
    headwear: () => theme.getHeadwearState(),
    /** Swaps the figure in place; the desk, the canvas and a user's theme stay. */
    setBlueprint(raw) {
      if (B.disposed) return bp;
      bp = normalizePetBlueprint(raw);
      rig.remove(fig.figure);
      headMount.remove(fig.head);
      disposeTree(fig.figure);
      disposeTree(fig.head);
      fig = buildFigure(bp, createdTier, headMount);
      rig.add(fig.figure);
      applyLook();
      for (const paw of Object.values(paws)) fig.paws[paw.side].position.copy(paw.pos);
      pet.hit = computeHit();
      pet.hitVersion = (pet.hitVersion ?? 0) + 1;
      return bp;
    },
    dispose: disposerOf(B, renderer, [scene], [theme]),
  };
  return pet;
}

/**
 * The loader's entry. @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} options
 * @param {EngineSeams} [seams]
 */
export function createLivePet(canvas, options, seams) {
  return createCustomLive(canvas, options?.blueprint ?? null, seams);
}
