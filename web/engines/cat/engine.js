// @ts-check
// 小黑, the black cat: flat unlit colours, one lofted body that leans by shear, soft tube legs
// with white socks, yellow eyes laid on the head, whiskers and a thick tail. The smallest
// engine of the family: no pokes, no strike, no hit region of its own (the page then sends
// only its HUD rectangles). This module wires the parts into the live pet: the desk and figure
// are figure.js, form and per-frame shaping rules model.js and posture-rules.js, the behaviour
// (input, flags, idle acts) behaviour.js, the posing and hit testing rig.js.
import * as THREE from 'three';
import { LOW_TIER_DPR, MOD_LABELS } from '../kit/family.js';
import { canvasPointOf, createGatedDraw, createViewQuality, livePetOf, openEngine, stageCamera } from '../kit/engine-shell.js';
import { setUpEdgePeek } from '../kit/poses.js';
import { createIpVfxController, createThemeController } from '../kit/looks.js';
import { CAT_COLORS, HEAD_TOP } from './model.js';
import { buildCatFigure, flat } from './figure.js';
import { createCatBehaviour } from './behaviour.js';
import { createCatRig } from './rig.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../kit/engine-shell.js').EngineSeams} EngineSeams */

/**
 * The cat engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {EngineSeams} [seams] @returns {LivePet | null}
 */
export function createCatLive(canvas, seams = {}) {
  const core = openEngine(canvas, seams, { warning: 'live3d unavailable' });
  if (!core) return null;
  const { clock, random, env, makeCanvas, renderer } = core;
  const tier = core.tier;

  const scene = new THREE.Scene();
  // The designer mouse is lit; an ambient light of π draws its colours flat like the rest.
  scene.add(new THREE.AmbientLight(0xffffff, Math.PI));
  const camera = stageCamera([0, 4.55, 8.1], [0, 1.32, 0]);

  const fig = buildCatFigure(scene, { tier, makeCanvas });
  const { keys, accentLabels, bases, pressedColor, caps, board, mouse, reveal, head, legs } = fig;

  // A stand-in deck: the cat's board is one slab, the theme controller asks for two.
  const deckStandIn = new THREE.Mesh(new THREE.BufferGeometry(), flat(CAT_COLORS.board));
  const theme = createThemeController({
    skinId: 'cat', head, boardBase: board, boardDeck: deckStandIn, wheel: mouse.wheel, keyList: keys,
    capMesh: caps,
    hitColor: pressedColor, baseColors: bases, modLabels: MOD_LABELS, accentLabels,
    anchor: { rx: 0.7, topY: 0.57, eyeY: 0.04, frontZ: 0.6, scale: 0.86 },
  });
  const vfx = createIpVfxController(scene, {
    motif: 'moon', scale: 1.06, makeCanvas, snoreEnabled: true, snoreParent: head, snoreOffset: new THREE.Vector3(0.08, -0.06, 0.75), snoreScale: 0.115,
    bounds: { x: [-1.95, 1.95], y: [0.70, 3.12], z: [-0.95, 1.25] },
    palette: { zzzStroke: '#4c3b73', zzzTop: '#fffef5', zzzMid: '#f5e396', zzzBottom: '#c2cff0', bubble: '#dde3ff',
      motifStroke: '#584486', motifFills: ['#fffce0', '#ffd54f'] },
  });
  const { peek, headNdc } = setUpEdgePeek(head, {
    camera, random, petZ: -0.62, petScale: 1.1, basePoke: 0.04, liftY: 0.16, leanZ: 0.28, turnY: 0.28, headTurn: 0.32,
    upperGripY: 1.40, lowerGripY: 0.86, gripInsetUpper: 0.12, gripInsetLower: 0.20, gripFwdZ: 0.82, lowerFwdZ: 0.88,
    waveOutX: 1.38, waveY: 1.72, waveZ: 0.82, maxReach: 1.10,
  });

  const toCanvas = canvasPointOf(canvas, camera);
  const behaviour = createCatBehaviour({ keys, clock, random, canvas, peek, toCanvas, fig: { ...fig, headNdc } });
  const { B, book } = behaviour;
  const rig = createCatRig({ fig, canvas, scene, camera, vfx, behaviour, toCanvas, random });

  const draw = createGatedDraw({ scene, camera, renderer, reveal });
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    const m = behaviour.step(s, now, dt);
    rig.pose(s, m, now, dt);

    theme.update(now / 1000);
    return draw(m.shown, dt, Boolean(s.viewDebug?.board === false), s.redraw);
  }

  // A switch of quality always refits; the cat reports no draw counts.
  const view = createViewQuality(renderer, canvas, camera, env, tier, { lowDpr: LOW_TIER_DPR, refitSame: true });
  view.resize();
  rig.restPose();

  const pet = livePetOf({
    id: 'cat', state: B, view: { tier, setQuality: view.setQuality, resize: view.resize, stats: view.stats }, release: book.release,
    mousing: behaviour.mousingAt, clock, theme, renderer, trees: [scene, deckStandIn], parts: [vfx, theme],
  }, {
    frame,
    press: behaviour.press,
    hitTest: rig.hitTest,
    headPoint: () => { head.updateWorldMatrix(true, false); return toCanvas(head.localToWorld(new THREE.Vector3(...HEAD_TOP))); },
    pawPoint: (side) => {
      if (side !== 'L' && side !== 'R') return null;
      const sock = legs[side === 'L' ? 0 : 1].sock;
      sock.updateWorldMatrix(true, false);
      return toCanvas(sock.getWorldPosition(new THREE.Vector3()));
    },
  });
  return pet;
}

/**
 * The loader's entry. @param {HTMLCanvasElement} canvas @param {{id: string, blueprint: unknown}} [_options]
 * @param {EngineSeams} [seams]
 */
export function createLivePet(canvas, _options, seams) {
  return createCatLive(canvas, seams);
}
