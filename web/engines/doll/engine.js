// @ts-check
// The hooded doll: a small figure in a white suit behind a mechanical keyboard, with very long
// soft rabbit ears that hang to the desk. This module is the engine: it opens the desk stage,
// builds the figure (model.js) and wires the parts into the live pet. The behaviour (input, moods
// by the family's machines, idle acts) is behaviour.js, the posture rules posture-rules.js, the
// posing, hit testing and drawing rig.js.
import * as THREE from 'three';
import { canvasPointOf, livePetOf, openDeskStage } from '../kit/engine-shell.js';
import { LOW_TIER_DPR } from '../kit/family.js';
import { setUpEdgePeek } from '../kit/poses.js';
import { createIpVfxController, createThemeController } from '../kit/looks.js';
import { buildDoll } from './model.js';
import { createDollBehaviour, DESK_DX, UNIT, Z0 } from './behaviour.js';
import { createDollRig } from './rig.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../kit/engine-shell.js').EngineSeams} EngineSeams */

/** @param {CanvasRenderingContext2D} ctx the space key's rabbit head, centred on the origin */
function rabbitEmblem(ctx) {
  ctx.fillStyle = '#eef5ff';
  ctx.strokeStyle = '#465d8a';
  ctx.lineWidth = 4.5;
  for (const s of [-1, 1]) {
    ctx.beginPath();
    ctx.ellipse(s * 22, 8 - 30, 9, 22, s * 0.25, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.arc(0, 0, 22, 0, Math.PI * 2);
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = '#c0242c';
  for (const s of [-1, 1]) {
    ctx.beginPath();
    ctx.arc(s * 10, -10 + 14, 4.2, 0, Math.PI * 2);
    ctx.fill();
  }
}

/**
 * The doll engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} [seams] @returns {LivePet | null}
 */
export function createDollLive(canvas, seams = {}) {
  const stage = openDeskStage(canvas, seams, {
    warning: 'live3d doll unavailable', camera: [[0, 4.55, 8.1], [0, 1.32, 0]], lights: [0xc8d4ea, 1.6, 1.4],
    quality: { lowDpr: LOW_TIER_DPR }, unit: UNIT, z0: Z0, deskDx: DESK_DX,
    palette: { plain: 0xfafcff, mod: 0xdce9fb, ret: 0x5ea0eb, accent: 0xc82830, space: 0xffffff, pressed: 0xffc8b8,
      ink: '#2f4772', accentInk: '#ffffff', board: 0x465d8a, deck: 0xa9c8f2, upper: true, emblem: rabbitEmblem },
    mouse: {
      rim: 0x465d8a, skirt: '#9dc0ef', palm: '#e6f0fc', button: '#ffffff', seam: '#5d74a3',
      ao: '#a9c4e8', bezel: '#465d8a', channel: '#2c3d61', wheel: 0xc82830, wheelRing: '#961820', hit: 0xffc8b8, emblem: 'doll',
    },
  });
  if (!stage) return null;
  const { clock, random, makeCanvas, renderer, scene, camera, view, viewMembers } = stage;
  const { keys, themed } = stage.desk;

  // The figure.
  const doll = buildDoll(stage.tier);
  scene.add(doll.root);
  scene.updateMatrixWorld(true);

  const theme = createThemeController({
    skinId: 'doll', head: doll.head, ...themed,
    accentLabels: ['esc', '`', 'ret'],
    anchor: { rx: 0.58, topY: 0.54, eyeY: -0.01, frontZ: 0.44, scale: 0.74, byType: {
      crown: { topY: 0.558, offsetX: 0, offsetZ: 0.02, rotZ: -0.04 },
      headphones: { topY: 0.555, bandRx: 0.595, cupRx: 0.60, cupY: 0.01 }, halo: { topY: 0.55 } } },
  });
  const vfx = createIpVfxController(scene, {
    motif: 'frost', scale: 1.04, makeCanvas, snoreEnabled: false,
    bounds: { x: [-1.85, 1.85], y: [0.70, 3.35], z: [-0.95, 1.25] },
    palette: { zzzStroke: '#3c5b99', zzzTop: '#ffffff', zzzMid: '#d9edff', zzzBottom: '#a4c6ff', bubble: '#c4e2ff',
      motifStroke: '#3c5b99', motifFills: ['#ffffff', '#9bcaff'] },
  });
  const { peek, headNdc } = setUpEdgePeek(doll.head, {
    camera, random, petZ: -0.14, petScale: 1.06, basePoke: 0.08, liftY: 0.28, leanZ: 0.28, turnY: 0.26, headTurn: 0.30,
    upperGripY: 0.80, lowerGripY: 0.52, gripInsetUpper: 0.12, gripInsetLower: 0.50, gripFwdZ: 0.60, lowerFwdZ: 0.66,
    waveOutX: 1.18, waveY: 1.04, waveZ: 0.60, maxReach: 0.56,
  });

  const toCanvas = canvasPointOf(canvas, camera);
  const behaviour = createDollBehaviour({ keys, clock, random, canvas, peek, toCanvas, headNdcOf: headNdc });
  const { B, book } = behaviour;
  const rig = createDollRig({ doll, canvas, scene, camera, renderer, desk: stage.desk, vfx, behaviour, toCanvas, random });

  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    const m = behaviour.step(s, now, dt);
    rig.pose(s, m, now, dt);
    theme.update(now / 1000);
    B.wasAsleep = m.asleep;
    B.peekAmt = m.p;

    return rig.draw(m.shown, dt, Boolean(s.viewDebug?.board === false), Boolean(s.redraw));
  }

  view.resize();
  const hit = rig.computeHit();

  const pet = livePetOf({
    id: 'doll', state: B, view: viewMembers, release: book.release, mousing: behaviour.mousingAt, clock, theme, renderer,
    trees: [scene], parts: [vfx, theme],
  }, {
    frame,
    press: behaviour.press,
    hitTest: rig.hitTest,
    poke: behaviour.poke,
    headPoint: () => toCanvas(doll.head.localToWorld(new THREE.Vector3(0, 0.42, 0.08))),
    pawPoint: (side) => (side === 'L' || side === 'R' ? toCanvas(doll.rig.localToWorld(behaviour.paws[side].pos.clone())) : null),
    moodState: () => behaviour.strike.state(),
    hit,
    hitVersion: 0,
  });
  return pet;
}

/**
 * The loader's entry. @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} [_options]
 * @param {EngineSeams} [seams]
 */
export function createLivePet(canvas, _options, seams) {
  return createDollLive(canvas, seams);
}
