// @ts-check
// The didi ("迪莫"): a small blue creature in a hood behind a dark-blue keyboard. It types with
// its front paws, reaches for the mouse, sulks and strikes when typed at too fast and, left alone,
// gets up and wanders about the desk. This module is the engine: it opens the desk stage, builds
// the figure and wires its parts into the live pet. The figure is model.js; its behaviour (input,
// moods, idle life) behaviour.js with episodes.js and moods.js; its posture rules posture-rules.js;
// its posing, hit testing and hit region rig.js.
import * as THREE from 'three';
import { canvasPointOf, createGatedDraw, drawScene, livePetOf, openDeskStage } from '../kit/engine-shell.js';
import { LOW_TIER_DPR } from '../kit/family.js';
import { createEdgePeekController } from '../kit/poses.js';
import { createIpVfxController, createThemeController } from '../kit/looks.js';
import { buildDidi, DIDI_SCALE, DIDI_Z } from './model.js';
import { createDidiBehaviour } from './behaviour.js';
import { createDidiRig } from './rig.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */

export const UNIT = 0.188, Z0 = 0.39, DESK_DX = 0.24;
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
  const { keys, reveal, themed } = stage.desk;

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

  const toCanvas = canvasPointOf(canvas, camera);
  const behaviour = createDidiBehaviour({ keys, clock, random, peek, toCanvas, observe: seams.observe });
  const { B, book } = behaviour;
  const rig = createDidiRig({ didi, canvas, scene, camera, desk: stage.desk, vfx, theme, behaviour, toCanvas, random });

  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    const m = behaviour.step(s, now, dt);
    rig.pose(s, m, now, dt);
    const { kE, lieW, stretchW, pose, shown } = m;

    // The hit region follows a changing silhouette, at most every 250 ms.
    const hitKey = [kE, lieW, stretchW, didi.root.position.x, didi.root.rotation.y, pose.jumpH].map((v) => Math.round(v * 100)).join(',');
    if (hitKey !== B.hitKey && now - B.hitAt >= HIT_EVERY) {
      B.hitKey = hitKey;
      B.hitAt = now;
      pet.hit = rig.computeHit();
      pet.hitVersion = (pet.hitVersion ?? 0) + 1;
    }

    return draw(shown, dt, Boolean(s.viewDebug?.board === false), Boolean(s.redraw));
  }

  const draw = createGatedDraw({ scene, camera, renderer, reveal, pass: drawScene });

  view.resize();
  rig.restPose();
  scene.updateMatrixWorld(true);
  const firstHit = rig.computeHit();
  B.hitKey = [0, 0, 0, 0, 0, 0].join(',');

  const pet = livePetOf({
    id: 'didi', state: B, view: viewMembers, release: book.release, mousing: behaviour.mousingAt, clock, theme,
    renderer, trees: [scene], parts: [vfx, theme],
  }, {
    frame,
    press: behaviour.press,
    hitTest: rig.hitTest,
    poke: behaviour.poke,
    headPoint: () => toCanvas(didi.head.localToWorld(new THREE.Vector3(0, 0.648, 0))),
    pawPoint: (side) => (side === 'L' || side === 'R' ? toCanvas(didi.legs[side].foot.getWorldPosition(new THREE.Vector3())) : null),
    moodState: () => behaviour.strike.state(),
    hit: firstHit,
    hitVersion: 0,
  });
  return pet;
}

/**
 * The loader's entry. @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} [_options]
 * @param {EngineSeams} [seams]
 */
export function createLivePet(canvas, _options, seams) {
  return createDidiLive(canvas, seams);
}
