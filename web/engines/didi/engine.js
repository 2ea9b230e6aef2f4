// @ts-check
// The didi ("迪莫"): a small blue creature in a hood behind a dark-blue keyboard. It types with
// its front paws, reaches for the mouse, sulks and strikes when typed at too fast and, left alone,
// gets up and wanders about the desk. This module is the engine: desk, input, moods, the frame
// and drawing; the figure is model.js, its idle life episodes.js, its moods moods.js.
import * as THREE from 'three';
import { approach, clamp, createPawChooser, damp, keyFor, LOW_TIER_DPR, smooth, spring } from '../kit/family.js';
import {
  canvasPointOf, canvasRay, createDrawGate, createFrameBook, deskHit, deskMousing, disposerOf, drawScene,
  firstPartHit, openDeskStage, stageProjector,
} from '../kit/engine-shell.js';
import { createEdgePeekController } from '../kit/poses.js';
import { createIpVfxController, createThemeController } from '../kit/looks.js';
import { buildDidi, DIDI_SCALE, DIDI_Z, HOVER_PAW, REST_PAW, SHOULDERS } from './model.js';
import { DIDI_GEO } from './loft.js';
import { createEpisodeState, holdOff, JUMP_MS, stepEpisodes } from './episodes.js';
import { createDidiMouth, createDidiStrike, DESK_POKE_KEYS, pokeMouth } from './moods.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../../shared/types.js').PetHitRegion} PetHitRegion */

export const UNIT = 0.188, Z0 = 0.39, DESK_DX = 0.24, KEY_TOP = 0.11;
export const RISE = 34, FALL = 48, STRIKE = 82, PRESS_DELAY = STRIKE + 70;
const HIT_EVERY = 250;

/**
 * What a test or a preview may put in place of the browser; `observe` sees each frame's pose.
 * @typedef {import('../kit/engine-shell.js').EngineSeams & {observe?: (pose: import('./episodes.js').EpisodeFrame) => void}} EngineSeams
 */

/** @param {CanvasRenderingContext2D} ctx the space key's four-pointed star, centred on the origin */
function starEmblem(ctx) {
  ctx.fillStyle = '#f5b82e';
  ctx.strokeStyle = '#2c4370';
  ctx.lineWidth = 4;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  for (let i = 0; i < 8; i++) {
    const a = -Math.PI / 2 + i * Math.PI / 4;
    const r = i % 2 ? 15 : 40;
    if (i) ctx.lineTo(Math.cos(a) * r, Math.sin(a) * r); else ctx.moveTo(Math.cos(a) * r, Math.sin(a) * r);
  }
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
}

/** @param {number} v @param {number} goal @param {number} k @param {number} dt */
const ease = (v, goal, k, dt) => v + (goal - v) * (1 - Math.exp(-k * dt));
/** @param {number[]} a @param {number[]} b @param {number} t */
const mix3 = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);

/**
 * The didi engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} [seams] @returns {LivePet | null}
 */
export function createDidiLive(canvas, seams = {}) {
  // A switch of quality always refits, and a low tier chosen later caps the ratio at 1.
  const stage = openDeskStage(canvas, seams, {
    warning: 'live3d unavailable', camera: [[0, 4.55, 8.1], [0, 1.32, 0]], lights: [0xc8d4ea, 1.6, 1.4],
    quality: { lowDpr: LOW_TIER_DPR, refitSame: true }, unit: UNIT, z0: Z0, deskDx: DESK_DX,
    palette: { plain: 0xf7f8fc, mod: 0xc8defa, ret: 0xffdd57, accent: 0xff9b6b, space: 0xf0f6ff, pressed: 0x7ce3ff,
      ink: '#2c4370', accentInk: '#6e4406', board: 0x233963, deck: 0x335087, upper: true, emblem: starEmblem },
    mouse: {
      rim: 0x233963, skirt: '#3b5d9c', palm: '#d4e6fc', button: '#f7f9ff', seam: '#486599',
      ao: '#89ace0', bezel: '#233963', channel: '#162645', wheel: 0xffdd57, wheelRing: '#d4a21c', hit: 0x7ce3ff, emblem: 'didi',
    },
  });
  if (!stage) return null;
  const { clock, random, makeCanvas, renderer, scene, camera, view, viewMembers } = stage;
  const { keys, board, mouseAt, mouse, reveal, themed } = stage.desk;

  // The figure.
  const didi = buildDidi(stage.tier);
  scene.add(didi.root);
  didi.poseBody({ k: 0, lie: 0, stretch: 0, bob: 0 });

  const theme = createThemeController({
    skinId: 'didi', head: didi.head, ...themed,
    accentLabels: ['ret', '`'], anchor: { rx: 0.8, topY: 0.72, eyeY: 0.05, frontZ: 0.75, scale: 1.0 },
  });
  const vfx = createIpVfxController(scene, {
    motif: 'light', scale: 1.08, makeCanvas, snoreEnabled: true, snoreParent: didi.head,
    snoreOffset: new THREE.Vector3(0.10, -0.22, 1.01), snoreScale: 0.135,
    bounds: { x: [-1.95, 1.95], y: [0.70, 3.35], z: [-0.95, 1.25] },
    palette: { zzzStroke: '#31549c', zzzTop: '#ffffff', zzzMid: '#ffe98a', zzzBottom: '#84c5ff', bubble: '#bfe2ff',
      motifStroke: '#31549c', motifFills: ['#ffffe6', '#ffd94a'] },
  });
  const peek = createEdgePeekController({
    camera, random, petZ: DIDI_Z, petScale: DIDI_SCALE, basePoke: 0.08, liftY: 0.22, leanZ: 0.28, turnY: 0.28, headTurn: 0.32,
    upperGripY: 1.04, lowerGripY: 0.58, gripInsetUpper: 0.12, gripInsetLower: 0.20, gripFwdZ: 0.78, lowerFwdZ: 0.86,
    waveOutX: 1.30, waveY: 1.44, waveZ: 0.76, maxReach: 1.05,
  });

  // ---- behaviour state ----
  const created = clock();
  const strike = createDidiStrike();
  const mouth = createDidiMouth({ random, now: created });
  const episodes = createEpisodeState(created);
  const choosePaw = createPawChooser();
  /** @typedef {{side: PawSide, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, landed: boolean,
   *   landAt: number, keyX: number, keyZ: number}} Paw */
  /** @param {PawSide} side @returns {Paw} */
  const newPaw = (side) => ({ side, held: [], pos: REST_PAW[side].clone(), from: new THREE.Vector3(), tapAt: -1e9, landed: true,
    landAt: -1e9, keyX: 0, keyZ: 0 });
  /** @type {Record<PawSide, Paw>} */
  const paws = { L: newPaw('L'), R: newPaw('R') };
  const book = createFrameBook({
    keys, paws, now: created,
    retap: (paw, newest) => {
      const at = tapPoint(newest, paw.side);
      if (at) startTap(paw, at, clock());
    },
  });
  const B = {
    disposed: false, override: /** @type {string | null} */ (null), lastKeyAt: -1e9, lastKeySide: /** @type {PawSide} */ ('R'),
    jumpAt: -1e9, spinAt: -1e9, spinDir: 1, earBounce: [-1e9, -1e9], earTiltAt: -1e9, earTiltSide: 0, tailAt: -1e9,
    waveAt: -1e9, waveSide: /** @type {PawSide} */ ('R'), waveAi: false, wave: 0, mousePokeUntil: -1e9, lastPokeAt: -1e9,
    awakeUntil: -1e9, celebrateSeen: 0, celebrateUntil: -1e9, secondHopAt: -1e9, nextAiWave: 0,
    turn: spring(0), nod: spring(0), tilt: spring(0), lid: 0, gazeX: 0, gazeY: 0, breath: 0,
    blinkAt: created + 4800, blinkUntil: -1e9, pet: 0, grab: 0, shield: 0, pawShield: 0,
    open: 0, wide: 1, tongue: 0, lean: 0, side: 0, mouseLean: 0, seatShift: 0, lowered: 0,
    animating: false, mousing: false, atHome: true, peekAmt: 0, hitKey: '', hitAt: -1e9,
    /** @type {PetTheme | null} */ theme: null,
    /** @type {ReturnType<typeof stepEpisodes> | null} */ pose: null,
  };

  // ---- geometry helpers ----
  const v3 = new THREE.Vector3();
  const toCanvas = canvasPointOf(canvas, camera);
  /** @param {string} label @param {PawSide} side */
  const tapPoint = (label, side) => {
    const key = keyFor(keys, label, side);
    if (!key) return null;
    return { key, x: key.x + (label === 'space' ? (side === 'L' ? -0.28 : 0.28) : 0), z: key.z };
  };
  /** The key's world point in the didi's coordinates. @param {number} x @param {number} z */
  const keyTarget = (x, z) => {
    didi.root.updateWorldMatrix(true, false);
    return didi.root.worldToLocal(new THREE.Vector3(x, 0, z)).setY(KEY_TOP / 0.88 + 0.09);
  };
  /** @param {Paw} paw @param {{x: number, z: number}} at @param {number} now */
  const startTap = (paw, at, now) => {
    paw.from.copy(paw.pos);
    paw.tapAt = now;
    paw.landed = false;
    paw.keyX = at.x;
    paw.keyZ = at.z;
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    book.hold(label, now);
    let side = choosePaw(label);
    // While the left paw works the mouse, the right one takes its keys.
    if (B.mousing && side === 'L') side = 'R';
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const point = toCanvas(new THREE.Vector3(at.x, 0.085, at.z));
    const r = strike.press(now, B.override);
    if (r.started) {
      for (const p of Object.values(paws)) p.held = [];
      holdOff(episodes, now + 4000);
    }
    B.lastKeyAt = now;
    B.lastKeySide = side;
    mouth.onKey(label, now);
    if (r.striking) return { side, label, delay: 0, point, strike: true };
    if (B.atHome) {
      const paw = paws[side];
      paw.held = paw.held.filter((l) => l !== label).concat(label);
      startTap(paw, at, now);
    }
    return { side, label, delay: PRESS_DELAY, point };
  }

  /** @param {PetFrameState} s @param {number} now */
  const mousingAt = (s, now) => deskMousing(s, now, B.mousePokeUntil);

  /** @param {number} now @param {number} [delay] */
  const jump = (now, delay = 0) => { B.jumpAt = now + delay; };

  /** @param {string} [part] @param {number} [side] @param {number} [combo] */
  function poke(part = 'body', side = 0, combo = 1) {
    if (B.disposed) return;
    const now = clock();
    holdOff(episodes, now + 8000);
    B.lastPokeAt = now;
    B.awakeUntil = now + 2500;
    const lying = (B.pose?.lie ?? 0) > 0.3;
    let say = true;
    if (part === 'ear') {
      B.earBounce[side < 0 ? 0 : 1] = now;
      B.earTiltAt = now;
      B.earTiltSide = side < 0 ? -1 : 1;
    } else if (part === 'tail') {
      B.tailAt = now;
    } else if (part === 'paw') {
      B.waveAt = now; B.waveSide = side < 0 ? 'L' : 'R'; B.waveAi = false;
    } else if (part === 'desk') {
      const label = DESK_POKE_KEYS[Math.min(DESK_POKE_KEYS.length - 1, Math.floor(random() * DESK_POKE_KEYS.length))];
      press(label);
      book.releaseAt(label, now + 120);
    } else if (part === 'mouse') {
      B.mousePokeUntil = now + 420;
    } else if (part === 'head') {
      strike.calm(now);
      if (combo >= 2) B.tailAt = now;
    } else if (now - B.jumpAt < JUMP_MS) {
      say = false;
    } else {
      jump(now, lying ? 420 : 0);
      if (combo >= 2) { B.spinAt = B.jumpAt; B.spinDir = combo % 2 ? 1 : -1; }
    }
    if (say) mouth.act(pokeMouth(part, combo), now);
  }

  // ---- hit testing ----
  const rayAt = canvasRay(canvas, scene, camera);
  const legParts = (/** @type {PawSide} */ s) => [didi.legs[s].fill, didi.legs[s].footFill];
  /** @type {[() => THREE.Object3D[], PetHit | 'head'][]} */
  const hitOrder = [
    [() => [didi.earMeshes[0]], { part: 'ear', side: -1 }],
    [() => [didi.earMeshes[1]], { part: 'ear', side: 1 }],
    [() => [didi.headMesh, ...didi.tufts], 'head'],
    [() => legParts('L'), { part: 'paw', side: -1 }],
    [() => legParts('R'), { part: 'paw', side: 1 }],
    [() => [didi.tail, didi.starMesh], { part: 'tail', side: 1 }],
    [() => [didi.torso, didi.collar, didi.hind.L.fill, didi.hind.R.fill, didi.hind.L.foot, didi.hind.R.foot], { part: 'body', side: 0 }],
  ];
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (!didi.root.visible || B.disposed) return null;
    const ray = rayAt(x, y);
    /** @type {[THREE.Object3D[], PetHit | 'head'][]} */
    const order = hitOrder.map(([objects, hit]) => [objects(), hit]);
    return firstPartHit(ray, order, x, () => toCanvas(didi.head.getWorldPosition(v3)).x, true) ?? deskHit(ray, board, mouse);
  }

  // ---- hit region ----
  const { rect, wholeRect, ellipse } = stageProjector(camera);
  /** @type {number[] | null} */
  let deskRect = null;
  /** @returns {PetHitRegion} */
  function computeHit() {
    scene.updateMatrixWorld(true);
    deskRect ??= wholeRect([board.group, mouse.group]);
    return {
      ellipses: [ellipse(rect([didi.headMesh]), 1),
        ellipse(rect([didi.torso, didi.hind.L.foot, didi.hind.R.foot]), 0.96)],
      rects: [wholeRect([didi.earMeshes[0]]), wholeRect([didi.earMeshes[1]]),
        wholeRect([didi.tail, didi.star]), deskRect],
    };
  }

  // ---- the frame ----
  const headWorld = new THREE.Vector3();
  const camLocal = new THREE.Vector3();
  const gate = createDrawGate();
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    const dbg = /** @type {any} */ (globalThis).__DIDI_MOOD_DEBUG;
    const override = s.moodDebug ?? (typeof dbg === 'string' ? dbg : null);
    B.override = override === 'grumpy' || override === 'strike' ? override : null;

    // Inputs.
    const shown = s.showKeyboard !== false;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythm = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const rSide = (s.rhythmSide ?? 1) < 0 ? -1 : 1;
    const mousing = shown && mousingAt(s, now);
    B.mousing = mousing;
    const petted = Boolean(s.petting), grabbed = Boolean(s.grabbed);

    // Sleep, moods and the strike.
    const sleep = now < B.awakeUntil ? 0 : clamp(s.sleep ?? 0, 0, 1);
    const awake = sleep <= 0.5;
    B.pet = approach(B.pet, petted ? 1 : 0, 12, dt);
    const striking = strike.update(now, dt, { petted, petAmount: B.pet, awake, grabbed, override: B.override });
    const sa = strike.m.amount, grumpy = strike.m.grumpy, dir = strike.m.dir;
    const asleep = sleep > 0.5, drowsy = sleep > 0.15;
    const sleepE = smooth(0.12, 0.85, sleep);
    const shielding = Boolean(s.shield) && !grabbed;
    B.grab = approach(B.grab, grabbed ? 1 : 0, 14, dt);
    B.shield = approach(B.shield, shielding ? 1 : 0, shielding ? 14 : 9, dt);
    const hu = (now - strike.m.huffAt) / 380;
    const huff = sa > 0.05 && hu >= 0 && hu < 1 ? Math.sin(Math.PI * hu) : 0;

    // Edge peek and AI.
    const pk = peek.update(s, dt, now, { asleep });
    const p = pk.amt;
    const docked = p > 0.02 || Boolean(peekDir);
    const ai = s.ai;
    const aiOk = !grabbed && awake && sa < 0.25;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !grabbed) {
      B.celebrateSeen = ai.celebrateAt;
      B.celebrateUntil = now + 1450;
      holdOff(episodes, now + 6000);
      const lying = (B.pose?.lie ?? 0) > 0.3;
      jump(now, lying ? 320 : 0);
      B.secondHopAt = B.jumpAt + 660;
      B.tailAt = now;
      B.earBounce = [now, now + 120];
      mouth.act('grin', now);
    }
    if (B.secondHopAt > 0 && now >= B.secondHopAt) {
      if (!grabbed && !asleep) jump(now);
      B.secondHopAt = -1e9;
    }
    const celebrating = now < B.celebrateUntil && aiOk;
    const seated = !B.pose || (B.pose.k < 0.35 && Math.abs(B.pose.x) < 0.08);
    const aiWaiting = Boolean(ai?.waiting) && aiOk && !petted && seated;
    if (aiWaiting) {
      if (now >= B.nextAiWave) {
        B.waveAt = now; B.waveSide = 'R'; B.waveAi = true;
        B.earBounce[1] = now;
        mouth.act('smile', now);
        B.nextAiWave = now + 1180;
      }
    } else B.nextAiWave = 0;
    const waveOn = now - B.waveAt < 920 && seated && !grabbed && awake;
    B.wave = ease(B.wave, waveOn ? 1 : 0, waveOn ? 16 : 9, dt);

    // Idle episodes and posture.
    const pointerInside = Boolean(s.pointer);
    const pose = stepEpisodes(episodes, now, {
      keyboardShown: shown, keyHeld: book.anyHeld(), lastKeyAt: B.lastKeyAt, lastMouse: s.lastMouse ?? -1e9,
      mouseDown: Boolean(s.mouseDown), pointerInside, grabbed, petted, rhythm, aiWaiting: Boolean(ai?.waiting) && aiOk,
      aiCelebrating: celebrating, shield: shielding, sleep, lastPokeAt: B.lastPokeAt, docked, jumpAt: B.jumpAt,
    }, dt, random);
    B.pose = pose;
    seams.observe?.(pose);
    if (pose.cue) mouth.act(pose.cue, now);
    const kE = pose.kE, stand = kE, lieW = pose.lie * kE, stretchW = pose.stretch * kE;
    B.atHome = pose.k < 0.35 && Math.abs(pose.x) < 0.04 && Math.abs(pose.yaw) < 0.2;
    const walking = pose.speed;

    // Seat shift while seated at home.
    let shiftGoal = 0;
    const activePaws = [paws.L, paws.R].filter((pw) => pw.held.length > 0 || now - pw.tapAt < 400);
    if (kE < 0.15 && shown && Math.abs(pose.x) < 0.04) {
      const rKey = activePaws.find((pw) => pw.side === 'R' && pw.keyX > 0.45);
      const lKey = activePaws.find((pw) => pw.side === 'L' && pw.keyX < -0.35);
      if (mousing && rKey) shiftGoal = clamp(-0.18 + 0.16 * (rKey.keyX - 0.5), -0.24, 0.12);
      else if (mousing) shiftGoal = -0.46;
      else if (rKey) shiftGoal = clamp(0.40 * (rKey.keyX - 0.35), 0, 0.46);
      else if (lKey) shiftGoal = clamp(0.40 * (lKey.keyX + 0.25), -0.46, 0);
    }
    B.seatShift = ease(B.seatShift, shiftGoal, 7, dt);

    // Root.
    const su = (now - B.spinAt) / JUMP_MS;
    const spin = su >= 0 && su < 1 ? 2 * Math.PI * B.spinDir * smooth(0.08, 0.9, su) : 0;
    const hop = s.hop ?? 0;
    const rootY = (0.28 * hop * (1 - stand) + pose.jumpH + 0.08 * huff) * (1 - 0.5 * p) + pk.rootY * p +
      B.grab * (0.06 + 0.025 * Math.sin(now / 120));
    didi.root.position.set((pose.x + B.seatShift) * (1 - p) + pk.rootX * p, rootY, DIDI_Z);
    didi.root.rotation.set(0, (pose.yaw + spin) * (1 - p) + pk.rootRotY * p, pk.rootRotZ * p);

    // Body: breathing, lean and the loft.
    B.breath += dt * (asleep ? 0.9 : 1.7);
    const breath = Math.sin(B.breath);
    const anyHeld = paws.L.held.length + paws.R.held.length > 0;
    const hovering = shown && (anyHeld || now - B.lastKeyAt < 1000) && sa < 0.35;
    const leanGoal = asleep ? 0 : striking && sa > 0.2 ? -0.08 * sa : mousing && !shielding ? 0.2 : hovering ? 0.2 : 0;
    B.lean = ease(B.lean, leanGoal, 7, dt);
    B.mouseLean = ease(B.mouseLean, mousing ? 1 : 0, 6, dt);
    B.side = ease(B.side, clamp(0.04 * (s.sway ?? 0), -0.2, 0.2) - 0.24 * B.mouseLean * 0.3, 9, dt);
    didi.body.rotation.set(B.lean * (1 - stand) * 0.5, 0, -B.side * (1 - stand));
    didi.body.scale.set(1 + (0.012 * breath + 0.03 * pose.squash + 0.035 * sa + 0.03 * huff) * (1 - stand),
      1 + (0.012 * breath - 0.04 * sleepE - 0.06 * pose.squash + 0.03 * pose.tuck - 0.02 * huff) * (1 - stand),
      1 + (0.02 * breath + 0.025 * sa) * (1 - stand));
    didi.poseBody({ k: kE, lie: lieW, stretch: stretchW, bob: pose.bob });
    const loft = /** @type {NonNullable<typeof didi.loft>} */ (didi.loft);
    const lift = loft.lift + pose.bob;

    // Head position: sitting place blended to the standing family's head by the stand weight.
    const famHead = mix3(mix3(didi.postures.stand.head, didi.postures.lie.head, pose.lie), didi.postures.stretch.head, pose.stretch);
    const hp = mix3(DIDI_GEO.head, famHead, stand);
    didi.head.position.set(hp[0], hp[1] + lift + 0.018 * breath - 0.14 * sleep * (1 - stand) - 0.06 * pose.gaitAmp * stand,
      hp[2] - 0.5 * B.lean * 0.3 + 0.08 * pose.gaitAmp * stand);

    // Following the pointer.
    didi.head.getWorldPosition(headWorld);
    const headNdc = headWorld.clone().project(camera);
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    const lookKeys = shown && now - B.lastKeyAt < 1000 && awake && sa < 0.35 && !aiWaiting && !celebrating && !shielding;
    const following = Boolean(s.pointer) && awake && !lookKeys && cw > 2 && ch > 2;
    const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
    const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;
    const jumping = pose.jumpH > 0 || pose.squash > 0;
    const lastSide = B.lastKeySide === 'L' ? -1 : 1;
    const petSide = (s.petSide ?? 0) < 0 ? -1 : 1;
    const t = now;

    // Head goals, the first row that applies.
    let turn = 0, nod = 0, tilt = 0;
    const step = pose.stepKind;
    if (jumping) { nod = -0.15; }
    else if (shielding || B.shield > 0.08) { turn = -0.18; nod = 0.06; tilt = 0.09; }
    else if (petted) { turn = -0.08 * petSide; nod = -0.12; tilt = 0.12 * petSide + 0.06 * Math.sin(t / 330); }
    else if (lookKeys) { turn = 0.26 * lastSide; nod = 0.28; }
    else if (aiWaiting) { turn = 0.08; nod = -0.14; tilt = 0.11 + 0.05 * Math.sin(t / 420); }
    else if (p > 0.02 && !shown) {
      turn = pk.headTurn + (following ? clamp(0.22 * pdx, -0.18, 0.18) : 0);
      nod = pk.headNod + (following ? clamp(0.20 * pdy, -0.14, 0.18) : 0);
      tilt = pk.headTilt;
    } else if (rhythm && awake && sa < 0.35) {
      turn = peekDir ? peekDir * (0.28 + 0.08 * beat) : rSide * 0.12 + 0.07 * Math.sin(t / 360);
      nod = -0.05 + 0.16 * beat;
      tilt = peekDir ? -peekDir * 0.09 + rSide * (0.05 + 0.07 * beat) : rSide * (0.08 + 0.08 * beat);
    } else if (step === 'stretch') { nod = -0.3 * pose.stretch; }
    else if (step === 'chase') { turn = 0.6 * pose.chaseDir; }
    else if (step === 'lick') { turn = -0.14 * pose.lick; nod = 0.24 * pose.lick; tilt = 0.08 * pose.lick; }
    else if (step === 'lie' || lieW > 0.12) {
      const side = pose.yaw > 0 ? -1 : 1;
      turn = 0.22 * side + (following ? clamp(0.35 * pdx, -0.28, 0.28) : 0.12 * Math.sin(t / 3100));
      nod = following ? clamp(0.28 * pdy, -0.08, 0.22) : 0.08;
      tilt = 0.06 * Math.sin(t / 2700);
    } else if (following) {
      turn = clamp(0.55 * pdx, -0.42, 0.42); nod = clamp(0.45 * pdy, -0.24, 0.4); tilt = grabbed ? 0.08 * Math.sin(t / 140) : 0;
    } else if (mousing) { turn = -0.34; nod = 0.22; }
    else if (peekDir) { turn = peekDir * 0.24 + 0.05 * Math.sin(t / 2400); nod = -0.04; tilt = -peekDir * 0.08 + 0.03 * Math.sin(t / 2200); }
    else {
      turn = 0.05 * Math.sin(t / 2600) + 0.32 * stand * Math.sin(t / 1900);
      nod = -0.06 * stand;
      tilt = grabbed ? 0.08 * Math.sin(t / 140) : 0.07 * stand * Math.sin(t / 2300);
    }
    const walkW = smooth(0.03, 0.22, walking) * pose.gaitAmp;
    if (walkW > 0 && !jumping && !petted && !lookKeys && !pose.chasing) {
      turn += (-0.32 * Math.sign(pose.yaw) - turn) * walkW;
      nod += (0.04 + 0.03 * Math.sin(4 * Math.PI * pose.gaitPhase) - nod) * walkW;
      tilt += (0 - tilt) * walkW;
    }
    if (sleepE > 0 && !jumping && !petted) {
      turn += (0.24 * lieW - turn) * sleepE;
      nod += (0.28 + (0.12 - 0.28) * lieW - nod) * sleepE;
      tilt += (0.14 + (0.08 - 0.14) * lieW - tilt) * sleepE;
    }
    const tf = (now - B.tailAt) / 780;
    const flick = tf >= 0 && tf < 1 ? Math.sin(Math.PI * tf) : 0;
    if (flick > 0) { turn += (0.46 - turn) * flick; tilt += (-0.1 - tilt) * flick; }
    const et = (now - B.earTiltAt) / 620;
    if (et >= 0 && et < 1) tilt += 0.22 * Math.sin(Math.PI * et) * B.earTiltSide;
    const waveSgn = B.waveSide === 'L' ? -1 : 1;
    if (B.wave > 0.05) {
      turn += (0.14 * waveSgn - turn) * 0.65 * B.wave;
      tilt += (0.14 * waveSgn - tilt) * 0.65 * B.wave;
      nod += (-0.1 - nod) * 0.7 * B.wave;
    }
    if (grumpy > 0.15 && stand < 0.35) tilt += 0.06 * grumpy * Math.sin(t / 380);
    if (sa > 0.03 && stand < 0.35 && !jumping && !petted) {
      turn += (0.44 * dir - turn) * sa;
      nod += (-0.08 - nod) * sa;
      tilt += (-0.14 * dir - tilt) * sa + 0.05 * huff * Math.sin(t / 40);
    }
    const quick = shielding || B.shield > 0.08;
    damp(B.turn, turn, quick ? 14 : 6.8, dt);
    damp(B.nod, nod, quick ? 14 : 6.0, dt);
    damp(B.tilt, tilt, quick ? 11 : 5.2, dt);
    didi.head.rotation.set(B.nod.x, B.turn.x, B.tilt.x);

    // Ears.
    const perk = (rhythm && awake ? 0.06 + 0.14 * beat : 0) + (peekDir && awake ? 0.05 : 0) + p * (0.06 * pk.waveAmt + 0.05 * pk.tapBeat);
    const relax = 0.15 * sleep + 0.2 * B.pet - 0.12 * B.grab + 0.28 * grumpy + 0.16 * sa + 0.16 * B.shield -
      (aiWaiting || celebrating ? 0.1 : 0) - perk;
    const twitch = huff * 0.08 * Math.sin(t / 45);
    const rTilt = rhythm ? rSide * beat * 0.08 : 0;
    didi.ears.forEach((ear, i) => {
      const u = (now - B.earBounce[i]) / 520;
      const bounce = u >= 0 && u < 1 ? 0.36 * Math.sin(2.5 * Math.PI * u) * (1 - u) : 0;
      ear.rotation.z = (i === 0 ? 1 : -1) * (relax + bounce + twitch) + rTilt;
    });

    // Eyes.
    if (!s.noBlink && now >= B.blinkAt) {
      if (!grabbed) B.blinkUntil = now + 130;
      B.blinkAt = now + 2600 + 3000 * random();
    }
    const busy = petted || grabbed || walking > 0.05 || B.wave > 0.1 || sa > 0.1 || celebrating ||
      step === 'walk' || step === 'chase' || step === 'lick' || step === 'stretch';
    const mo = mouth.update(now, { asleep, drowsy, idleMs: now - Math.max(B.lastKeyAt, s.lastMouse ?? -1e9), busy });
    const nonAiWave = !B.waveAi && B.wave > 0.35;
    const lidGoal = Math.max(sleep, s.close ?? 0, 0.6 * (s.squint ?? 0), B.shield, now < B.blinkUntil ? 1 : 0,
      petted || jumping ? 1 : 0, celebrating ? 0.92 : 0, nonAiWave ? 0.85 * B.wave : 0, 0.7 * flick,
      /** @type {any} */ (mo).squint ?? 0, Math.max(0.42 * lieW * stand, 0.45 * pose.lick));
    B.lid = ease(B.lid, lidGoal, lidGoal > B.lid ? 34 : 16, dt);
    const happy = (B.pet > 0.5 || jumping || celebrating || nonAiWave || flick > 0.45) && !(grumpy > 0.45 && !petted) &&
      !shielding && B.shield < 0.25;
    const squeeze = mo.squeeze > 0 || B.shield > 0.45;
    const closed = B.lid > 0.72 || (happy && B.lid > 0.5) || (squeeze && B.lid > 0.35);
    let gx = 0, gy = 0;
    if (sa > 0.4 && !petted) gx = -0.75 * dir;
    else if (lookKeys) { gx = 0.5 * lastSide; gy = 1; }
    else if (p > 0.02 && !shown) {
      gx = clamp(2.2 * pk.gazeX + (following ? clamp(0.45 * pdx, -0.2, 0.2) : 0), -0.65, 0.65);
      gy = clamp(2.2 * pk.gazeY + (following ? clamp(0.45 * pdy, -0.2, 0.2) : 0), -0.45, 0.45);
    } else if (peekDir && rhythm) { gx = 0.62 * peekDir; gy = -0.06 + 0.12 * beat; }
    else if (following) { gx = clamp(2.4 * pdx, -1, 1); gy = clamp(2.4 * pdy, -1, 1); }
    else if (peekDir) { gx = 0.45 * peekDir; gy = -0.04; }
    else if (mousing) { gx = -0.8; gy = 1; }
    B.gazeX = ease(B.gazeX, gx, 9, dt);
    B.gazeY = ease(B.gazeY, gy, 9, dt);
    for (const eye of didi.eyes) {
      const u = /** @type {any} */ (eye.material).uniforms;
      u.uClosed.value = closed ? (happy ? 1 : squeeze ? 3 : 2) : 0;
      u.uLid.value = 0.6 * smooth(0, 0.72, B.lid);
      u.uAnger.value = grumpy * (1 - B.pet);
      u.uLook.value.set(clamp(B.gazeX, -1, 1), clamp(B.gazeY, -1, 1));
    }

    // Mouth.
    const openGoal = B.shield > 0.35 ? 0 : Math.max(mo.open, asleep ? 0 : Math.max(B.pet, 0.7 * B.grab, jumping ? 0.55 : 0,
      celebrating ? 0.65 : aiWaiting ? 0.22 : 0, 0.45 * B.wave, 0.32 * huff, rhythm && grumpy < 0.35 ? 0.10 + 0.14 * beat : 0));
    B.open = ease(B.open, openGoal, openGoal > B.open ? 14 : 9, dt);
    const wideGoal = mo.wide + (1.08 - mo.wide) * B.pet;
    B.wide = ease(B.wide, wideGoal, 12, dt);
    B.tongue = ease(B.tongue, mo.tongue, mo.tongue > B.tongue ? 14 : 9, dt);
    const mu = /** @type {any} */ (didi.mouth.material).uniforms;
    mu.uOpen.value = B.open;
    mu.uWide.value = B.wide;
    mu.uTongue.value = B.tongue;
    mu.uTongueX.value = mo.tongueX;
    mu.uFrown.value = smooth(0.3, 0.92, grumpy) * (1 - B.pet);

    // Paws and legs.
    const standFam = (/** @type {'shoulders' | 'paws' | 'hind'} */ key) => {
      const ws = Math.max(0, 1 - pose.lie - pose.stretch);
      const a = didi.postures.stand[key], b = didi.postures.lie[key], c = didi.postures.stretch[key];
      return a.map((v, i) => ws * v + pose.lie * b[i] + pose.stretch * c[i]);
    };
    const famShoulder = standFam('shoulders'), famPaw = standFam('paws'), famHind = standFam('hind');
    B.pawShield = ease(B.pawShield, shielding && stand < 0.35 ? 1 : 0, shielding ? 18 : 10, dt);
    const covering = B.pawShield > 0.03 && !grabbed;
    const mouseLocal = didi.root.worldToLocal(mouse.group.position.clone());
    for (const paw of [paws.L, paws.R]) {
      const sgn = paw.side === 'L' ? -1 : 1;
      const shoulderSit = SHOULDERS[paw.side];
      const shoulder = new THREE.Vector3(shoulderSit.x, shoulderSit.y + 0.02 * breath, shoulderSit.z + 0.3 * B.lean * 0.5)
        .lerp(new THREE.Vector3(sgn * famShoulder[0], famShoulder[1], famShoulder[2]), stand);
      shoulder.y += lift;
      const elapsed = now - paw.tapAt;
      const tapping = shown && !shielding && elapsed < STRIKE && !striking;
      const target = keyTarget(paw.keyX, paw.keyZ);
      target.x = clamp(target.x, shoulderSit.x - 0.88, shoulderSit.x + 0.88);
      /** @type {THREE.Vector3 | null} */
      let goal = null;
      let rate = 8.5;
      if (tapping && B.atHome) {
        const hx = 1 - (1 - Math.min(1, elapsed / 64)) ** 3;
        paw.pos.x = paw.from.x + (target.x - paw.from.x) * hx;
        paw.pos.z = paw.from.z + (target.z - paw.from.z) * hx;
        const peakY = Math.max(paw.from.y, target.y + 0.6);
        if (elapsed < RISE) paw.pos.y = paw.from.y + (peakY - paw.from.y) * smooth(0, 1, elapsed / RISE);
        else paw.pos.y = peakY + (target.y - 0.03 - peakY) * ((elapsed - RISE) / FALL) ** 2;
      } else {
        if (!paw.landed && paw.tapAt > 0) { paw.landed = true; paw.landAt = now; }
        const idleMs = shown ? elapsed > STRIKE + 110 || striking || shielding : true;
        if (paw.held.length && !striking && B.atHome && shown) {
          goal = new THREE.Vector3(target.x, target.y - 0.04, target.z);
          rate = 30;
        } else if (idleMs) {
          if (paw.side === 'L' && mousing && B.atHome) {
            goal = new THREE.Vector3(mouseLocal.x, 0.3 / 0.88 - (s.mouseDown ? 0.05 : 0), mouseLocal.z + 0.02);
            rate = 16;
          } else if (B.grab > 0.05) {
            const hv = HOVER_PAW[paw.side];
            goal = new THREE.Vector3(hv.x * 0.8, hv.y + 0.1 + 0.05 * Math.sin(t / 130 + (sgn < 0 ? 0 : 1.6)), hv.z);
            rate = 14;
          } else if (shown && !shielding && hovering && B.atHome && sa < 0.35) {
            const hv = HOVER_PAW[paw.side];
            goal = new THREE.Vector3(hv.x, hv.y + 0.004 * Math.sin(t / 240 + (sgn < 0 ? 0 : 1.8)), hv.z + 0.6 * B.lean);
            rate = 20;
          } else {
            const rest = REST_PAW[paw.side];
            const foot = pose.feet[paw.side === 'L' ? 'frontL' : 'frontR'];
            const sp = new THREE.Vector3(sgn * famPaw[0], famPaw[1] + foot.lift + 0.3 * pose.tuck, famPaw[2] + foot.z);
            const g = rest.clone().lerp(sp, stand);
            if (covering) {
              const eye = didi.root.worldToLocal(didi.head.localToWorld(new THREE.Vector3(sgn * 0.37, 0.18 + 0.014 * Math.sin(t / 320 + sgn), 1.14)));
              g.lerp(eye, B.pawShield);
              g.z += 0.28 * Math.sin(Math.PI * B.pawShield);
            } else if (paw.side === 'L' && pose.lick > 0) {
              g.lerp(new THREE.Vector3(-0.22, 0.96 + 0.035 * Math.sin(t / 220), 1.04), pose.lick);
            }
            if (B.shield <= 0.03 && celebrating && stand < 0.35) {
              g.lerp(new THREE.Vector3(sgn * 0.54, 1.14 + 0.08 * Math.sin(t / 80 + sgn), 0.88), 0.95);
            } else if (B.shield <= 0.03 && B.waveSide === paw.side && B.wave > 0.01) {
              g.lerp(new THREE.Vector3(sgn * (0.54 + 0.13 * Math.sin(t / 62)), 1.16 + 0.05 * Math.cos(t / 62), 0.95), B.wave);
            }
            if (striking && stand < 0.35) {
              g.lerp(new THREE.Vector3(-sgn * 0.23, 0.77 + 0.02 * sa * Math.sin(t / 160) + 0.04 * huff, 0.90 + (sgn < 0 ? 0.05 : -0.02)), sa);
            }
            if (p > 0.02 && B.shield <= 0.03 && !grabbed && !celebrating && !striking) {
              g.lerp(pk.getPawTarget(paw.side, didi.root, shoulder, new THREE.Vector3()), shown ? p : 1);
            }
            goal = g;
            rate = B.shield > 0.05 ? 28 : p > 0.02 ? (pk.waveAmt > 0.05 ? 20 : 14) : sa > 0.1 ? 14 : celebrating ? 26
              : B.wave > 0.05 ? 24 : jumping ? 35 : 8.5 + (30 - 8.5) * smooth(0.01, 0.22, pose.gaitAmp);
          }
        }
      }
      if (goal) paw.pos.lerp(goal, 1 - Math.exp(-rate * dt));
      if (shown && stand < 0.15 && !covering && p <= 0.02 && !celebrating && B.wave < 0.05) {
        const off = paw.pos.clone().sub(shoulder);
        if (off.length() > 1.54) paw.pos.copy(shoulder).addScaledVector(off.normalize(), 1.54);
      }
      const foot = pose.feet[paw.side === 'L' ? 'frontL' : 'frontR'];
      didi.poseLeg(paw.side, shoulder, paw.pos, { straight: stand * (1 - 0.75 * foot.bend), thick: stand > 0.5 ? 1.08 : 1, standing: stand });
    }
    for (const side of /** @type {const} */ (['L', 'R'])) {
      const sgn = side === 'L' ? -1 : 1;
      const ring = loft.rings;
      const hip = new THREE.Vector3(sgn * ring.w[8] * 0.42, ring.y[8] + lift, ring.z[8] - ring.h[8] * 0.2 * Math.cos(ring.phi[8]));
      const foot = pose.feet[side === 'L' ? 'hindL' : 'hindR'];
      const sitF = DIDI_GEO.hindFeet;
      const f = new THREE.Vector3(sgn * sitF[0], sitF[1], sitF[2]).lerp(new THREE.Vector3(sgn * famHind[0], famHind[1], famHind[2]), stand);
      f.y += 0.22 * Math.sin(Math.PI * stand) + foot.lift + 0.35 * pose.tuck;
      f.z += foot.z;
      didi.poseHind(side, hip, f, stand < 0.5 ? 1 : -1 - (foot.bend > 0.1 ? 2.2 : 0));
    }

    didi.tailGroup.rotation.z = 0.05 * Math.sin(t / 900) * (1 - B.lowered) + (now - B.lastKeyAt < 3000 || rhythm ? 0.028 * Math.sin(t / 160) : 0);

    // The collar's depth is pulled towards the camera so the front legs never cut it, less so
    // while a paw is raised before the chest or the didi strikes or shields.
    const pawUp = Math.max(paws.L.pos.y, paws.R.pos.y) > 0.7 && stand < 0.35;
    /** @type {any} */ (didi.collarMat).uniforms.uPull.value = pawUp || sa > 0.1 || B.shield > 0.1 ? 0.05 : 0.18 + (0.06 - 0.18) * stand;

    // Tail.
    const wag = 0.7 * B.grab * Math.sin(t / 95) + 0.35 * B.pet * Math.sin(t / 260) + 0.22 * pose.gaitAmp * Math.sin(2 * Math.PI * pose.gaitPhase) +
      (pose.chasing ? 0.5 * Math.sin(t / 70) : 0) + 0.95 * flick * Math.sin(t / 58) +
      grumpy * Math.sin(t / (striking && sa > 0.3 ? 98 : 145)) * (0.32 + 0.36 * sa) + (celebrating ? 0.55 * Math.sin(t / 70) : 0) +
      (rhythm && awake && sa < 0.25 ? (0.18 + 0.26 * beat) * Math.sin(t / 135) : 0) +
      (p > 0.02 && awake && sa < 0.25 ? (0.12 + 0.24 * pk.waveAmt) * Math.sin(t / 300) : 0);
    B.lowered = ease(B.lowered, sleepE, 2.6, dt);
    didi.body.updateMatrixWorld(true);
    camLocal.copy(camera.position);
    didi.body.worldToLocal(camLocal);
    const camDir = camLocal.normalize();
    didi.poseTail({ sleepE, kE, tailUp: pose.tailUp, chase: pose.chase, chaseDir: pose.chaseDir, lie: lieW, stretch: stretchW,
      wag: clamp(wag, -1.5, 1.5), lowered: B.lowered, lift: lift }, camDir);

    // The mouse prop and the caps.
    const wig = mousing ? Math.min(0.04, 0.05 * Math.sin(t / 170) + 0.03 * Math.sin(t / 410)) : 0;
    mouse.group.position.set(mouseAt.x + wig, 0, mouseAt.z + (mousing ? 0.04 * Math.cos(t / 230) : 0));
    mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown) || now < B.mousePokeUntil, hitColor: board.pressed });
    board.syncCaps((k) => k.lit && sa < 0.3);
    const lastLand = Math.max(paws.L.landAt, paws.R.landAt);
    board.group.position.y = lastLand > 0 ? -0.025 * Math.exp(-(now - lastLand) / 55) : 0;

    // Sprites and the animating flag.
    const quiet = grabbed || shielding || sa > 0.25 || p > 0.12;
    didi.head.getWorldPosition(headWorld);
    const lyingStep = lieW > 0.55 && step === 'lie';
    const fx = vfx.update({
      anchor: headWorld, sleepAmt: quiet ? 0 : asleep ? 1 : lyingStep && !following ? 0.85 : 0,
      snoreAmt: quiet ? 0 : asleep && sleep > 0.55 ? 1 : 0,
      moodAmt: quiet || asleep || sleep > 0.25 ? 0 : Math.min(1, (stretchW > 0.25 ? stretchW : 0) +
        (pose.chasing ? Math.max(0.65, pose.chase) : 0) + (pose.lick > 0.35 ? 0.8 * pose.lick : 0) + (petted ? 0.85 : 0) +
        (celebrating ? 0.95 : 0) + (jumping ? 0.8 : 0)),
      offsets: [0.88, 0.44], halo: [1.12, 0.42], drift: [0.42, 0.54], t: now / 1000, phase: B.breath, dt,
    });
    B.animating = pose.animating || spin !== 0 || fx.animating;
    theme.update(now / 1000);
    B.peekAmt = p;

    // The hit region follows a changing silhouette, at most every 250 ms.
    const hitKey = [kE, lieW, stretchW, didi.root.position.x, didi.root.rotation.y, pose.jumpH].map((v) => Math.round(v * 100)).join(',');
    if (hitKey !== B.hitKey && now - B.hitAt >= HIT_EVERY) {
      B.hitKey = hitKey;
      B.hitAt = now;
      pet.hit = computeHit();
      pet.hitVersion = (pet.hitVersion ?? 0) + 1;
    }

    return draw(shown, dt, Boolean(s.viewDebug?.board === false), Boolean(s.redraw));
  }

  /** @param {boolean} shown @param {number} dt @param {boolean} instant @param {boolean} force @returns {boolean} whether it drew */
  function draw(shown, dt, instant, force) {
    reveal.apply(shown, dt, instant);
    const drawn = gate.shouldDraw(scene, camera, renderer, force);
    if (drawn) drawScene(renderer, scene, camera);
    reveal.restore();
    return drawn;
  }

  view.resize();
  // The seated pose at rest, so the first hit region holds the tail, legs and feet where they sit.
  didi.body.updateMatrixWorld(true);
  didi.poseTail({ sleepE: 0, kE: 0, tailUp: 0, chase: 0, chaseDir: 1, lie: 0, stretch: 0, wag: 0, lowered: 0, lift: 0 },
    didi.body.worldToLocal(camera.position.clone()).normalize());
  for (const side of /** @type {const} */ (['L', 'R'])) {
    didi.poseLeg(side, SHOULDERS[side], REST_PAW[side], { straight: 0, thick: 1, standing: 0 });
    const sgn = side === 'L' ? -1 : 1;
    const r = /** @type {NonNullable<typeof didi.loft>} */ (didi.loft).rings;
    didi.poseHind(side, new THREE.Vector3(sgn * r.w[8] * 0.42, r.y[8], r.z[8]),
      new THREE.Vector3(sgn * DIDI_GEO.hindFeet[0], DIDI_GEO.hindFeet[1], DIDI_GEO.hindFeet[2]), 1);
  }
  scene.updateMatrixWorld(true);
  const firstHit = computeHit();
  B.hitKey = [0, 0, 0, 0, 0, 0].join(',');

  /** @type {LivePet} */
  const pet = {
    id: 'didi',
    ...viewMembers,
    frame,
    press,
    release: book.release,
    isMousing: (s) => mousingAt(s, s.now ?? clock()),
    hitTest,
    poke,
    headPoint: () => toCanvas(didi.head.localToWorld(new THREE.Vector3(0, 0.648, 0))),
    pawPoint: (side) => (side === 'L' || side === 'R' ? toCanvas(didi.legs[side].foot.getWorldPosition(new THREE.Vector3())) : null),
    isAnimating: () => B.animating,
    moodState: () => strike.state(),
    hit: firstHit,
    hitVersion: 0,
    setTheme(th) { B.theme = theme.apply(th); },
    getTheme: () => B.theme,
    dispose: disposerOf(B, renderer, [scene], [vfx, theme]),
  };
  return pet;
}

/**
 * The loader's entry. @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} [_options]
 * @param {EngineSeams} [seams]
 */
export function createLivePet(canvas, _options, seams) {
  return createDidiLive(canvas, seams);
}
