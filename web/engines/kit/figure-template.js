// @ts-check
// The figure template: one engine for the chibi plush figures (usagi, hellokitty, rilakkuma).
// A figure is a big soft head on a small body with short round arms, typing on its own keyboard
// with no moods. What the three share lives here once: the desk, the fur shader and its single
// ink contour, the plush arms, the typing, the idle-act scheduler, the timers and the per-frame
// rules. A member module gives only what differs: its numbers, colours, head and face, ears or
// bow, and its three idle acts. The rules that need no GPU are exported for node tests.
import * as THREE from 'three';
import { between, buildKeyLayout, clamp, createPawChooser, keyFor, LOW_TIER_DPR, MOD_LABELS, smooth } from './family.js';
import {
  addStageLights, canvasPointOf, canvasRay, closeEngine, createDrawGate, createFrameBook, deskHit, drawScene,
  fitView, openEngine, stageCamera,
} from './engine-shell.js';
import { buildKeyboard, createDesignerMouse3D, createKeyboardReveal, roundedSlab } from './desk.js';
import { createEdgePeekController, createPlushArmOutline, createPlushArmPose } from './poses.js';
import { createIpVfxController, createThemeController } from './looks.js';
import { smoothNormals } from './outline.js';
import { smootherstep } from '../../shared/theme-kit.js';

/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').KeyPressResult} KeyPressResult */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../../shared/types.js').HeadwearState} HeadwearState */
/** @typedef {import('./family.js').RandomSource} RandomSource */
/** @typedef {import('./poses.js').EdgePeekOptions} EdgePeekOptions */
/** @typedef {import('./looks.js').VfxPalette} VfxPalette */
/** @typedef {import('./looks.js').AccessoryAnchor} AccessoryAnchor */
/** @typedef {[number, number, number]} Vec3 */

export const FIGURE_UNIT = 0.188, FIGURE_Z0 = 0.28, FIGURE_DESK_DX = 0.26, FIGURE_KEY_TOP = 0.11;
export const FIGURE_RISE = 32, FIGURE_FALL = 46, FIGURE_TAP = FIGURE_RISE + FIGURE_FALL, FIGURE_PRESS_DELAY = FIGURE_TAP + 68;
/** The desk's rectangle in the 560 x 520 stage; the figure's own ellipse comes from its member. */
export const FIGURE_DESK_RECT = Object.freeze([38, 362, 536, 502]);
const JUMP_MS = 560;
const CALM_MOOD = Object.freeze({ annoy: 0, grumpy: 0, strike: 0, dir: 1 });

// ---- the numbers a member gives -------------------------------------------------------------

/**
 * @typedef {{
 *   petScale: number, petZ: number, headRadii: Vec3, headCentre: Vec3, restPitch: number, armLength: number,
 *   armRadius: [number, number], shoulder: Vec3, rest: Vec3, hover: Vec3, elbow: Vec3,
 *   boxX: [number, number], boxY: [number, number], outline: [number, number], hit: [number, number, number, number],
 *   breath: [number, number], jump: number, headTop: number,
 *   acts: {first: number, stopped: [number, number], ended: [number, number], margin: number, edge: number},
 *   blink: {first: number, every: [number, number]},
 *   wink: {first: number, every: [number, number], length: number, poke: number, celebrate: number},
 *   tap: {lift: number, out: number},
 *   paws: {celebrate: [number, number], up: [number, number, number], rhythmLift: number},
 *   shift: {mouseMix: number, mouseLow: number, mouseOnly: number, hover: number, hoverMax: number},
 *   breathScale: Vec3, hop: number, bounce: [number, number], feetJump: number,
 *   lean: {typing: number, rhythm: [number, number], asleep: number, yaw: number, actCut: number, rock: [number, number]},
 *   tail: {grab: number, pet: number, celebrate: number, typing: number, idlePeriod: number, idle: number},
 *   head: {asleepNod: number, asleepTilt: number, shieldNod: number, rhythmBeat: number, lookTurn: number, lookNod: number,
 *     followStrong: boolean, winkPose: Vec3, mouseNod: number, idlePeriod: [number, number], idleTurn: number, earKickTilt: number},
 *   gaze: {follow: [number, number], look: [number, number]},
 *   sparkle: {periods: [number, number], big: [number, number], small: [number, number], boost: number, quiet: number},
 *   stretch: [number, number],
 * }} FigureNumbers
 */

/**
 * One idle act: its weight rates and, given the time and its progress, the pose it asks for.
 * @typedef {{body?: {x?: number, y?: number, z?: number, pitch?: number, roll?: number},
 *   paws?: {L?: Vec3, R?: Vec3}, head?: Vec3, stretch?: number}} ActPose
 * `nap` marks the act that is also the sleeping pose; `calm` an act that counts as animating
 * only near its start and end.
 * @typedef {{kind: string, length: number, up: number, down: number, nap?: boolean, calm?: boolean,
 *   pose: (c: {now: number, u: number, breath: number, B: number}) => ActPose}} FigureAct
 */

// ---- pure rules ---------------------------------------------------------------------------

/** Exponential easing: the fraction 1 − e^(−k·dt) of the way. @param {number} v @param {number} goal @param {number} k @param {number} dt */
export const ease = (v, goal, k, dt) => v + (goal - v) * (1 - Math.exp(-k * dt));

/** An act's envelope over its progress u with edge e. @param {number} u @param {number} e */
export const actEnvelope = (u, e) => smootherstep(0, e, u) * (1 - smootherstep(1 - e, 1, u));

/**
 * Paw choice: while the mouse is in use the "L" paw holds it, so every key goes to "R" (and the
 * space alternation does not move); otherwise the family's choice.
 * @param {(label: string) => PawSide} choose @param {string} label @param {boolean} mousing @returns {PawSide}
 */
export const figurePawSide = (choose, label, mousing) => (mousing ? 'R' : choose(label));

/**
 * Whether the user is using the mouse.
 * @param {Partial<PetFrameState>} s @param {number} now
 */
export function figureIsMousing(s, now) {
  if (s.grabbed || s.petting) return false;
  return s.showKeyboard !== false && (Boolean(s.mouseDown) || now - (s.lastMouse ?? -1e9) < 1600) && (s.sleep ?? 0) < 0.35;
}

/** The key-target box of a paw, upper-body space. @param {FigureNumbers} k @param {PawSide} side */
export function keyBox(k, side) {
  const sx = -Math.abs(k.shoulder[0]);
  const [out, inner] = k.boxX;
  /** @type {[number, number]} */
  const x = side === 'L' ? [sx - out, inner] : [-inner, -sx + out];
  return { x, y: /** @type {[number, number]} */ ([k.boxY[0], k.shoulder[1] + k.boxY[1]]), z: /** @type {[number, number]} */ ([0.44, 0.64]) };
}

/** @param {FigureNumbers} k @param {PawSide} side @param {Vec3} p @returns {Vec3} */
export function clampToBox(k, side, p) {
  const b = keyBox(k, side);
  return [clamp(p[0], b.x[0], b.x[1]), clamp(p[1], b.y[0], b.y[1]), clamp(p[2], b.z[0], b.z[1])];
}

/**
 * Where a resting paw goes (after a tap's stay, or with the keyboard hidden): the first row
 * that applies. Goals the caller must build in 3D (the mouse, the peek grip, the acts' pose)
 * come in as arguments.
 * @param {{side: PawSide, k: FigureNumbers, now: number, mousing: boolean, shielding: boolean, grab: number,
 *   celebrating: boolean, shown: boolean, peek: number, wave: number, hover: boolean, otherActive: boolean,
 *   following: boolean, pdy: number, actSum: number, rhythm: boolean, beat: number,
 *   mouseGoal: Vec3, peekGoal: Vec3, actGoal: Vec3 | null, yahaHidden?: Vec3 | null}} c
 * @returns {{row: number, goal: Vec3, rate: number}}
 */
export function pawGoalRow(c) {
  const s = c.side === 'L' ? -1 : 1;
  const { k, now } = c;
  if (c.side === 'L' && c.mousing && !c.shielding) return { row: 1, goal: c.mouseGoal, rate: 16 };
  if (c.grab > 0.05) {
    const h = 0.14 + Math.sin(now / 120 + (c.side === 'L' ? 0 : 1.6)) * 0.05;
    return { row: 2, goal: [s * Math.abs(k.hover[0]), k.hover[1] + h, k.hover[2]], rate: 14 };
  }
  const [cx, cy] = k.paws.celebrate;
  if (c.celebrating) return { row: 3, goal: [s * cx, cy + Math.sin(now / 78 + s) * 0.09, 0.24], rate: 16 };
  if (!c.shown && c.peek > 0.02) {
    const rest = [s * Math.abs(k.rest[0]), k.rest[1], k.rest[2]];
    const w = c.peek < 0.995 ? c.peek : 1;
    return { row: 4, goal: [rest[0] + (c.peekGoal[0] - rest[0]) * w, rest[1] + (c.peekGoal[1] - rest[1]) * w,
      rest[2] + (c.peekGoal[2] - rest[2]) * w], rate: 14 };
  }
  if (c.side === 'R' && c.wave > 0.05) return { row: 5, goal: [cx + Math.sin(now / 72) * 0.12, cy + Math.cos(now / 72) * 0.06, 0.24], rate: 18 };
  if (c.hover) {
    const out = c.otherActive ? 0.05 : 0;
    return { row: 6, goal: [s * (Math.abs(k.hover[0]) + out), k.hover[1] + (c.otherActive ? 0.09 : 0), k.hover[2]], rate: 18 };
  }
  if (c.following && c.pdy < -0.5 && c.actSum < 0.05) return { row: 7, goal: [s * k.paws.up[0], k.paws.up[1], k.paws.up[2]], rate: 10 };
  /** @type {Vec3} */
  let g = c.yahaHidden ? [s * Math.abs(c.yahaHidden[0]), c.yahaHidden[1], c.yahaHidden[2]] : [s * Math.abs(k.rest[0]), k.rest[1], k.rest[2]];
  if (c.rhythm) g = [g[0], g[1] + k.paws.rhythmLift * c.beat, g[2] + 0.05];
  if (c.actGoal && c.actSum > 0) {
    const w = Math.min(1, c.actSum);
    const a = c.actGoal;
    g = [g[0] + (a[0] - g[0]) * w, g[1] + (a[1] - g[1]) * w, g[2] + (a[2] - g[2]) * w];
  }
  return { row: 8, goal: g, rate: 9 };
}

/**
 * The head's goal (turn, nod, tilt): the first row that applies. Peek and act blending follow
 * in the engine.
 * @param {{k: FigureNumbers, now: number, asleep: boolean, shielding: boolean, celebrating: boolean, petted: boolean,
 *   petSide: number, rhythm: boolean, peekDir: number, beat: number, rhythmSide: number, looking: boolean,
 *   lastPaw: PawSide, aiWaiting: boolean, following: boolean, pdx: number, pdy: number, wink: boolean,
 *   mousing: boolean, earKick?: number, yaha?: boolean}} c
 * @returns {{row: string, turn: number, nod: number, tilt: number}}
 */
export function headGoalRow(c) {
  const { k, now } = c;
  const h = k.head, B = k.restPitch;
  const kick = h.earKickTilt * (c.earKick ?? 0);
  /** @param {string} row @param {number} turn @param {number} nod @param {number} tilt */
  const out = (row, turn, nod, tilt) => ({ row, turn, nod, tilt: tilt + kick });
  if (c.asleep) return out('asleep', 0, h.asleepNod, h.asleepTilt);
  if (c.shielding) return out('shield', -0.06, B + h.shieldNod, 0.06);
  if (c.celebrating) return out('celebrating', 0, B - 0.06, Math.sin(now / 140) * 0.11);
  if (c.petted) return out('petted', -0.08 * c.petSide, B - 0.06, 0.14 * c.petSide + Math.sin(now / 300) * 0.06);
  if (c.rhythm) {
    const turn = c.peekDir ? c.peekDir * (0.24 + 0.08 * c.beat) : c.rhythmSide * 0.14;
    return out('rhythm', turn, B - 0.04 + h.rhythmBeat * c.beat, -0.10 * c.peekDir + c.rhythmSide * (0.06 + 0.08 * c.beat));
  }
  if (c.looking) return out('looking', (c.lastPaw === 'L' ? -1 : 1) * h.lookTurn, h.lookNod, 0);
  if (c.aiWaiting) return out('waiting', 0.10, B - 0.06, 0.12 + Math.sin(now / 360) * 0.05);
  if (c.peekDir && !c.following) return out('peeking', c.peekDir * 0.22 + Math.sin(now / 2400) * 0.04, B - 0.02, -0.09 * c.peekDir + Math.sin(now / 3000) * 0.03);
  if (c.following) {
    const nod = h.followStrong ? B + Math.tanh(0.36 * c.pdy) * 0.44 : clamp(B + Math.tanh(0.24 * c.pdy) * 0.16, -0.34, -0.06);
    const tilt = clamp(-Math.tanh(0.25 * c.pdx) * 0.06, -0.06, 0.06) - (c.yaha ? 0.05 : 0);
    return out('following', Math.tanh(0.26 * c.pdx) * 0.34, nod, tilt);
  }
  if (c.wink) return out('wink', h.winkPose[0], B + h.winkPose[1], h.winkPose[2]);
  if (c.mousing) return out('mousing', -0.14, h.mouseNod, 0);
  return out('otherwise', Math.sin(now / h.idlePeriod[0]) * h.idleTurn, B, Math.sin(now / h.idlePeriod[1]) * 0.025);
}

/**
 * Blinks: every `every` ms for 135 ms, first at `first` after creation; a blink due while
 * blocked waits for the next window.
 * @param {{random: RandomSource, now: number, first: number, every: [number, number]}} o
 */
export function createBlinkTimer({ random, now: created, first, every }) {
  const s = { at: created + first, until: -Infinity };
  return {
    s,
    /** @param {number} now @param {boolean} blocked @returns {boolean} blinking now */
    update(now, blocked) {
      if (now >= s.at) {
        if (!blocked) s.until = now + 135;
        s.at = now + between(random, every[0], every[1]);
      }
      return now < s.until && !blocked;
    },
  };
}

/**
 * The wink (usagi's "yaha"): on its own timer, and on demand (return key, pokes, celebrations);
 * each trigger moves the next timed one.
 * @param {{random: RandomSource, now: number, first: number, every: [number, number], length: number}} o
 */
export function createWinkTimer({ random, now: created, first, every, length }) {
  const s = { at: created + first, until: -Infinity };
  return {
    s,
    /** @param {number} now @param {number} len */
    trigger(now, len) {
      s.until = Math.max(s.until, now + len);
      s.at = now + len + between(random, every[0], every[1]);
    },
    /** @param {number} now @param {boolean} allowed */
    update(now, allowed) {
      if (allowed && now >= s.at) {
        s.until = now + length;
        s.at = now + between(random, every[0], every[1]);
      }
    },
    /** @param {number} now */
    running: (now) => now < s.until,
  };
}

/**
 * The idle-act scheduler: one act at a time, never the same twice in a row, with the member's
 * waits (first, after being stopped, after ending) and the margin a key press keeps.
 * @param {{random: RandomSource, now: number, acts: readonly {kind: string, length: number}[],
 *   first: number, stopped: [number, number], ended: [number, number], margin: number}} o
 */
export function createFigureActs({ random, now: created, acts, first, stopped, ended, margin }) {
  const s = { kind: /** @type {string | null} */ (null), start: 0, length: 0, next: created + first, last: -1 };
  return {
    s,
    /** @param {number} now */
    interrupt(now) {
      s.kind = null;
      s.next = Math.max(s.next, now + margin);
    },
    /** @param {number} now @param {boolean} allowed @returns {{kind: string | null, u: number}} */
    update(now, allowed) {
      if (!allowed) {
        if (s.kind) { s.kind = null; s.next = now + between(random, stopped[0], stopped[1]); }
        return { kind: null, u: 0 };
      }
      if (s.kind && now - s.start >= s.length) { s.kind = null; s.next = now + between(random, ended[0], ended[1]); }
      if (!s.kind && now >= s.next) {
        let i = Math.min(acts.length - 1, Math.floor(random() * acts.length));
        if (i === s.last) i = (i + 1) % acts.length;
        s.last = i;
        s.kind = acts[i].kind;
        s.length = acts[i].length;
        s.start = now;
      }
      return s.kind ? { kind: s.kind, u: (now - s.start) / s.length } : { kind: null, u: 0 };
    },
  };
}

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
 * A figure engine on `canvas`; null when no renderer can be had.
 * @param {HTMLCanvasElement} canvas @param {FigureMember} M @param {FigureSeams} [seams]
 * @returns {(LivePet & {debug: () => Record<string, unknown>}) | null}
 */
export function createFigureLive(canvas, M, seams = {}) {
  const core = openEngine(canvas, seams, { warning: M.warning });
  if (!core) return null;
  const { clock, random, env, makeCanvas, renderer } = core;
  let tier = core.tier;
  const createdTier = tier;
  let maxDpr = tier === 'low' ? LOW_TIER_DPR : 2;
  const k = M.k;
  const UNIT = FIGURE_UNIT, Z0 = FIGURE_Z0, DESK_DX = FIGURE_DESK_DX, KEY_TOP = FIGURE_KEY_TOP;

  const scene = new THREE.Scene();
  const camera = stageCamera([0, 3.85, 7.80], [0, 1.15, 0.08]);
  addStageLights(scene, 0xd8d0c4, 1.7, 1.2);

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

  // ---- behaviour state ----
  const created = clock();
  const acts = createFigureActs({ random, now: created, acts: M.acts, ...k.acts });
  const blink = createBlinkTimer({ random, now: created, ...k.blink });
  const wink = createWinkTimer({ random, now: created, first: k.wink.first, every: k.wink.every, length: k.wink.length });
  const choosePaw = createPawChooser();
  /** @typedef {{side: PawSide, held: string[], pos: THREE.Vector3, from: THREE.Vector3, tapAt: number, landed: boolean,
   *   landAt: number, keyX: number, keyZ: number}} Paw */
  /** @param {PawSide} side @returns {Paw} */
  const newPaw = (side) => ({ side, held: [], pos: restOf(side), from: new THREE.Vector3(), tapAt: -1e9, landed: true, landAt: -1e9, keyX: 0, keyZ: 0 });
  /** @type {Record<PawSide, Paw>} */
  const paws = { L: newPaw('L'), R: newPaw('R') };
  const book = createFrameBook({
    keys, paws, now: created, minStep: 0.001,
    retap: (paw, newest) => {
      const at = tapPoint(newest, paw.side);
      if (at) startTap(paw, at, clock());
    },
  });
  /** @type {Record<string, number>} */
  const amounts = Object.fromEntries(M.acts.map((a) => [a.kind, 0]));
  const B = {
    disposed: false, lastKeyAt: -1e9, lastPaw: /** @type {PawSide} */ ('R'), mousing: false,
    shiftX: 0, shiftZ: 0, turn: 0, nod: k.restPitch, tilt: 0, lid: 0, gazeX: 0, gazeY: 0, phase: 0,
    pet: 0, grab: 0, shield: 0, jumpAt: -1e9, secondHopAt: -1e9, waveAt: -1e9, waveAmt: 0, celebrateSeen: 0,
    celebrateUntil: -1e9, nextAiWave: 0, animating: false, lookLean: 0, pitch: 0, yaw: 0, roll: 0,
    /** @type {PetTheme | null} */ theme: null,
  };

  // ---- helpers ----
  const toCanvas = canvasPointOf(canvas, camera);
  /** A world point in upper-body space, clamped to the paw's box. @param {PawSide} side @param {THREE.Vector3} world */
  const intoBox = (side, world) => {
    upper.updateWorldMatrix(true, false);
    const t = upper.worldToLocal(world.clone());
    const c = clampToBox(k, side, [t.x, t.y, t.z]);
    return t.set(c[0], c[1], c[2]);
  };
  /** @param {Paw} paw @param {boolean} holding */
  const keyTarget = (paw, holding) => intoBox(paw.side, new THREE.Vector3(paw.keyX, KEY_TOP + (holding ? 0.03 : 0.05), paw.keyZ));
  /** @param {string} label @param {PawSide} side */
  const tapPoint = (label, side) => {
    const key = keyFor(keys, label, side);
    if (!key) return null;
    return { key, x: key.x + (label === 'space' ? (side === 'L' ? -0.24 : 0.24) : 0), z: key.z };
  };
  /** @param {Paw} paw @param {{x: number, z: number}} at @param {number} now */
  const startTap = (paw, at, now) => {
    paw.from.copy(paw.pos);
    paw.tapAt = now;
    paw.landed = false;
    paw.keyX = at.x;
    paw.keyZ = at.z;
    B.lastKeyAt = now;
    B.lastPaw = paw.side;
  };

  /** @param {string} label @returns {KeyPressResult | null} */
  function press(label) {
    if (!label || B.disposed) return null;
    const now = clock();
    acts.interrupt(now);
    book.hold(label, now);
    const side = figurePawSide(choosePaw, label, B.mousing);
    const at = tapPoint(label, side);
    if (!at) return null;
    at.key.lit = true;
    const paw = paws[side];
    paw.held = paw.held.filter((l) => l !== label).concat(label);
    startTap(paw, at, now);
    if (label === 'ret') wink.trigger(now, 1050);
    board.group.updateWorldMatrix(true, false);
    const point = toCanvas(board.group.localToWorld(new THREE.Vector3(at.x, 0.11, at.z)));
    return { side, label, delay: FIGURE_PRESS_DELAY, point };
  }

  /** @param {string} [part] */
  function poke(part = 'body') {
    if (!['body', 'ear', 'tail', 'head'].includes(part) || B.disposed) return;
    const now = clock();
    acts.interrupt(now);
    B.jumpAt = now;
    wink.trigger(now, k.wink.poke);
    M.poke?.(model, now);
  }

  // ---- hit testing ----
  const rayAt = canvasRay(canvas, scene, camera);
  const bodyHits = [...model.bodyMeshes, ...armHits];
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (B.disposed) return null;
    const ray = rayAt(x, y);
    const visible = (/** @type {THREE.Object3D} */ o) => {
      for (let p = /** @type {THREE.Object3D | null} */ (o); p; p = p.parent) if (!p.visible) return false;
      return true;
    };
    if (ray.intersectObjects(model.headMeshes.filter(visible), false).length) {
      const centre = toCanvas(head.getWorldPosition(new THREE.Vector3()));
      return { part: 'head', side: x < centre.x ? -1 : 1 };
    }
    if (ray.intersectObjects(bodyHits, false).length) return { part: 'body', side: 0 };
    // The mouse is part of the figure's desk: no mouse of its own to poke.
    return deskHit(ray, board, mouse) ? { part: 'desk', side: 0 } : null;
  }

  // ---- the frame ----
  const headWorld = new THREE.Vector3();
  const tmp = new THREE.Vector3();
  const gate = createDrawGate();
  /** @param {PetFrameState} s @returns {boolean} whether the frame was drawn */
  function frame(s) {
    if (B.disposed) return false;
    const now = s.now ?? clock();
    const dt = book.start(now);
    resize();

    // Flags.
    const shown = s.showKeyboard !== false;
    const sleep = clamp(s.sleep ?? 0, 0, 1);
    const asleep = sleep > 0.5;
    const grabbed = Boolean(s.grabbed);
    const petted = Boolean(s.petting) && !asleep;
    const shielding = Boolean(s.shield) && !asleep && !grabbed;
    const aiWaiting = Boolean(s.ai?.waiting) && !asleep && !grabbed && !petted;
    const mousing = shown && figureIsMousing(s, now);
    B.mousing = mousing;
    const beat = shown ? 0 : clamp(s.rhythmBeat ?? 0, 0, 1);
    const rhythm = !shown && (Boolean(s.rhythmActive) || beat > 0.02);
    const rSide = (s.rhythmSide ?? 1) < 0 ? -1 : 1;
    const peekDir = s.peekSide === 'left' ? 1 : s.peekSide === 'right' ? -1 : 0;
    const sinceKey = now - B.lastKeyAt;
    const typing = shown && sinceKey < 3000;
    B.pet = ease(B.pet, petted ? 1 : 0, petted ? 10 : 6, dt);
    B.grab = ease(B.grab, grabbed ? 1 : 0, grabbed ? 14 : 5, dt);
    B.shield = ease(B.shield, shielding ? 1 : 0, shielding ? 14 : 9, dt);
    plush.update(B.shield);

    // AI reactions.
    const ai = s.ai;
    if (ai && ai.celebrateAt && ai.celebrateAt !== B.celebrateSeen && !grabbed) {
      B.celebrateSeen = ai.celebrateAt;
      B.celebrateUntil = now + 1600;
      B.jumpAt = now;
      B.secondHopAt = now + 620;
      wink.trigger(now, k.wink.celebrate);
    }
    if (B.secondHopAt > 0 && now >= B.secondHopAt) {
      if (!grabbed && !asleep) B.jumpAt = now;
      B.secondHopAt = -1e9;
    }
    const celebrating = now < B.celebrateUntil && !grabbed && !asleep;
    if (aiWaiting) {
      if (now >= B.nextAiWave) { B.waveAt = now; B.nextAiWave = now + 1320; }
    } else B.nextAiWave = 0;
    const waving = aiWaiting && now - B.waveAt < 940;
    B.waveAmt = ease(B.waveAmt, waving ? 1 : 0, waving ? 16 : 9, dt);
    const looking = shown && sinceKey < 1000 && !asleep && !aiWaiting && !celebrating && !shielding;
    const hover = shown && sinceKey < 900 && !asleep && !aiWaiting && !celebrating && !shielding;

    // Pointer.
    head.getWorldPosition(headWorld);
    const headNdc = headWorld.clone().project(camera);
    const cw = canvas.clientWidth, ch = canvas.clientHeight;
    const following = Boolean(s.pointer) && !asleep && !looking && cw > 2 && ch > 2;
    const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
    const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;

    // Edge peek and idle acts.
    const pk = peek.update(s, dt, now, { asleep });
    const p = pk.amt;
    const allowed = !s.actDebug && shown && !asleep && !typing && !mousing && !grabbed && !shielding && !petted &&
      !aiWaiting && !celebrating && p < 0.05;
    const act = s.actDebug ? { kind: s.actDebug.kind, u: s.actDebug.u } : acts.update(now, allowed);
    const napHeld = asleep && shown && !grabbed && !shielding && p < 0.05;
    const prior = M.traits(amounts, model);
    for (const a of M.acts) {
      const goal = prior.paused?.includes(a.kind) ? 0 : a.nap && napHeld ? 1 : act.kind === a.kind ? actEnvelope(act.u, k.acts.edge) : 0;
      amounts[a.kind] = ease(amounts[a.kind], goal, goal > amounts[a.kind] ? a.up : a.down, dt);
    }
    /** @type {Record<string, number>} */
    const w = Object.fromEntries(M.acts.map((a) => [a.kind, smootherstep(0, 1, amounts[a.kind])]));
    const actSum = Object.values(w).reduce((a, b) => a + b, 0);
    const tr = M.traits(w, model);
    const B0 = k.restPitch;
    B.phase += dt * (asleep ? k.breath[1] : k.breath[0]);
    const breath = Math.sin(B.phase);
    /** @type {{kind: string, w: number, pose: ActPose}[]} */
    const poses = M.acts.filter((a) => w[a.kind] > 0.001).map((a) => ({ kind: a.kind, w: w[a.kind],
      pose: a.pose({ now, u: act.kind === a.kind ? clamp(act.u, 0, 1) : a.nap && napHeld ? 0.5 : 0, breath, B: B0 }) }));
    /** @param {(x: ActPose) => number | undefined} get */
    const bodySum = (get) => poses.reduce((acc, q) => acc + (get(q.pose) ?? 0) * q.w, 0);

    // Wink and blink.
    wink.update(now, !asleep && !shielding && !grabbed && !tr.winkBlock);
    const winkOn = (wink.running(now) || tr.winkHold) && !asleep && !shielding && !grabbed && Math.max(tr.rest, tr.winkHush ?? 0) < 0.35;
    const blinking = blink.update(now, grabbed || winkOn || tr.rest >= 0.35 || Boolean(s.noBlink));

    // Body shift.
    const active = [paws.L, paws.R].filter((q) => shown && (q.held.length > 0 || now - q.tapAt < 340));
    const sh = k.shift;
    let gx = 0, gz = 0, rate = 4;
    if (active.length) {
      const mx = active.reduce((a, q) => a + q.keyX, 0) / active.length, mz = active.reduce((a, q) => a + q.keyZ, 0) / active.length;
      gx = clamp((mx - DESK_DX) * 0.76, -0.88, 0.88);
      if (mousing) gx = clamp(gx + (sh.mouseMix - gx) * 0.5, sh.mouseLow, 0.24);
      gz = clamp((mz - (Z0 + 0.5 * UNIT)) * 0.16 + 0.10, 0.06, 0.18);
      rate = 14;
    } else if (mousing) { gx = sh.mouseOnly; gz = 0.14; rate = 10; } else if (hover) {
      const last = paws[B.lastPaw];
      gx = clamp((last.keyX - DESK_DX) * sh.hover, -sh.hoverMax, sh.hoverMax);
      gz = 0.06;
    }
    B.shiftX = ease(B.shiftX, gx, rate, dt);
    B.shiftZ = ease(B.shiftZ, gz, active.length ? 12 : rate, dt);

    // Jump, root, lean.
    const ju = (now - B.jumpAt) / JUMP_MS;
    const jumping = ju >= 0 && ju < 1;
    const jump = jumping ? Math.sin(Math.PI * ju) * k.jump : 0;
    const squash = jumping ? (ju < 0.2 || ju > 0.8 ? 0.05 : -0.035) : 0;
    const bs = k.breathScale;
    upper.scale.set(1 + bs[0] * breath + squash, 1 + bs[1] * breath - 0.05 * sleep - 1.35 * squash, 1 + bs[2] * breath + 0.5 * squash);
    const bounce = typing ? Math.exp(-sinceKey / 70) * k.bounce[0] : k.bounce[1] * beat;
    const grabBob = B.grab * (0.08 + Math.sin(now / 120) * 0.025);
    const rx = B.shiftX + bodySum((q) => q.body?.x);
    const ry = k.hop * (s.hop ?? 0) + jump + bounce + bodySum((q) => q.body?.y) + grabBob;
    root.position.set(rx + (pk.rootX - rx) * p, ry + (pk.rootY + 0.45 * jump - ry) * p,
      k.petZ + (B.shiftZ + bodySum((q) => q.body?.z)) * (1 - p));
    const followLook = following && pdy < -0.5 ? -0.10 * smooth(-0.5, -3.0, pdy) * (1 - B.shield) : 0;
    const L = k.lean;
    const pitchGoal = (typing ? L.typing : mousing && !followLook ? 0.11 : rhythm ? L.rhythm[0] + L.rhythm[1] * beat : 0) +
      followLook + (asleep ? L.asleep : 0) + bodySum((q) => q.body?.pitch);
    const meanX = active.length ? active.reduce((a, q) => a + q.keyX, 0) / active.length : DESK_DX;
    const yawGoal = (typing ? clamp((meanX - B.shiftX) * L.yaw, -L.yaw, L.yaw) : peekDir ? peekDir * (0.14 + 0.05 * beat)
      : following ? Math.tanh(0.25 * pdx) * 0.08 : mousing ? -0.06 : 0) * (1 - p) * (1 - L.actCut * Math.min(1, actSum));
    const lastTap = Math.max(paws.L.tapAt, paws.R.tapAt);
    const rock = now - lastTap < 180 ? (B.lastPaw === 'L' ? -1 : 1) * L.rock[0] : rhythm ? rSide * beat * L.rock[1] : 0;
    const rollGoal = (clamp(-0.05 * B.shiftX, -0.05, 0.05) + (mousing && !typing ? 0.09 : 0) + rock + 0.08 * (s.sway ?? 0)) * (1 - 0.72 * p);
    B.pitch = ease(B.pitch, pitchGoal, 11, dt);
    B.yaw = ease(B.yaw, yawGoal, 10, dt);
    B.roll = ease(B.roll, rollGoal, 10, dt);
    upper.rotation.set(B.pitch, B.yaw, B.roll);
    const actRoll = bodySum((q) => q.body?.roll);
    root.rotation.set(0, pk.rootRotY * p, actRoll + (pk.rootRotZ - actRoll) * p);
    // Feet start each frame from where they were built; members add their acts' moves on top.
    model.feet.forEach((f, i) => {
      const base = f.userData.base ?? (f.userData.base = { p: f.position.clone(), r: f.rotation.clone() });
      f.position.copy(base.p);
      f.rotation.copy(base.r);
      f.position.y += B.grab * Math.sin(now / 110 + i * Math.PI) * 0.04 + (jump / k.jump) * k.feetJump;
    });
    const t = k.tail;
    model.tail.rotation.y = B.grab * Math.sin(now / 85) * t.grab + B.pet * Math.sin(now / 190) * t.pet +
      (celebrating ? Math.sin(now / 70) * t.celebrate : 0) + (typing ? Math.sin(now / 130) * t.typing : Math.sin(now / t.idlePeriod) * t.idle);
    root.updateMatrixWorld(true);

    // Paws and arms.
    const maxStretch = Math.max(k.stretch[0] + (k.stretch[1] - k.stretch[0]) * p,
      ...poses.map((q) => (q.pose.stretch ? k.stretch[0] + (q.pose.stretch - k.stretch[0]) * q.w : 0)));
    const mouseGoalW = new THREE.Vector3(mouse.group.position.x + 0.02, s.mouseDown ? 0.195 : 0.23, mouse.group.position.z - 0.02);
    for (const paw of [paws.L, paws.R]) {
      const other = paw.side === 'L' ? paws.R : paws.L;
      const since = now - paw.tapAt;
      const sgn = paw.side === 'L' ? -1 : 1;
      const hoverP = new THREE.Vector3(sgn * Math.abs(k.hover[0]), k.hover[1], k.hover[2]);
      if (shown && since >= 0 && since < FIGURE_RISE) {
        const target = keyTarget(paw, false);
        const u = since / FIGURE_RISE;
        paw.pos.copy(paw.from).lerp(target, smooth(0, 1, u));
        paw.pos.y += Math.sin(Math.PI * u) * k.tap.lift;
        paw.pos.x += sgn * Math.sin(Math.PI * u) * k.tap.out;
      } else if (shown && since >= 0 && since < FIGURE_TAP) {
        if (!paw.landed) { paw.landed = true; paw.landAt = now; }
        paw.pos.copy(keyTarget(paw, false)).lerp(hoverP, 0.55 * smooth(0, 1, (since - FIGURE_RISE) / FIGURE_FALL));
      } else if (shown && paw.held.length) {
        paw.pos.lerp(keyTarget(paw, true), 1 - Math.exp(-24 * dt));
      } else if (!(shown && since >= FIGURE_TAP && since < 178)) {
        paw.landed = true;
        const actPaws = poses.filter((q) => q.pose.paws?.[paw.side]);
        const actW = actPaws.reduce((a, q) => a + q.w, 0);
        /** @type {Vec3 | null} */
        const actGoal = actW > 0 ? /** @type {Vec3} */ ([0, 1, 2].map((i) => actPaws.reduce((a, q) => a + /** @type {Vec3} */ (q.pose.paws?.[paw.side])[i] * q.w, 0) / actW)) : null;
        const peekGoal = p > 0.02 ? pk.getPawTarget(paw.side, upper, arms[paw.side].shoulder, new THREE.Vector3()) : null;
        const mg = intoBox(paw.side, mouseGoalW);
        const row = pawGoalRow({ side: paw.side, k, now, mousing, shielding, grab: B.grab, celebrating, shown, peek: p,
          wave: B.waveAmt, hover, otherActive: now - other.tapAt < 118, following, pdy, actSum: actW, rhythm, beat,
          mouseGoal: [mg.x, mg.y, mg.z], peekGoal: peekGoal ? [peekGoal.x, peekGoal.y, peekGoal.z] : [0, 0, 0], actGoal,
          yahaHidden: !shown && winkOn && M.yahaHiddenPaws ? M.yahaHiddenPaws : null });
        paw.pos.lerp(vec(row.goal), 1 - Math.exp(-row.rate * dt));
      }
      arms[paw.side].pose(paw.pos, maxStretch, B.shield);
    }

    // Mouse prop, caps, keyboard dip.
    mouse.group.position.set(mouseAt.x + (mousing ? Math.min(Math.sin(now / 170) * 0.05 + Math.sin(now / 410) * 0.03, 0.04) : 0), 0,
      mouseAt.z + (mousing ? Math.cos(now / 230) * 0.04 : 0));
    mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown), hitColor: board.pressed });
    board.syncCaps((key) => key.lit);
    const landing = Math.max(paws.L.landAt, paws.R.landAt);
    board.group.position.y = now >= landing ? -0.024 * Math.exp(-(now - landing) / 55) : 0;

    // Head.
    const hg = headGoalRow({ k, now, asleep, shielding, celebrating, petted, petSide: s.petSide ?? -1, rhythm, peekDir, beat,
      rhythmSide: rSide, looking, lastPaw: B.lastPaw, aiWaiting, following, pdx, pdy, wink: winkOn, mousing,
      earKick: s.earKick ?? 0, yaha: winkOn });
    let { turn, nod, tilt } = hg;
    if (actSum > 0.01 && !grabbed && !shielding && !petted && !celebrating && p < 0.08) {
      const hp = poses.filter((q) => q.pose.head);
      const hw = hp.reduce((a, q) => a + q.w, 0);
      if (hw > 0) {
        const m = Math.min(1, actSum);
        const av = [0, 1, 2].map((i) => hp.reduce((a, q) => a + /** @type {Vec3} */ (q.pose.head)[i] * q.w, 0) / hw);
        turn += (av[0] - turn) * m; nod += (av[1] - nod) * m; tilt += (av[2] - tilt) * m;
      }
    }
    if (p > 0.01 && !asleep && !shielding && !grabbed && !celebrating) {
      const pt = pk.headTurn + (following ? clamp(Math.tanh(0.22 * pdx) * 0.14, -0.14, 0.14) : 0);
      const pn = B0 + pk.headNod + (following ? clamp(-Math.tanh(0.22 * pdy) * 0.10, -0.10, 0.10) : 0);
      turn += (pt - turn) * p; nod += (pn - nod) * p; tilt += (pk.headTilt - tilt) * p;
    }
    const fast = shielding || B.shield > 0.08;
    B.turn = ease(B.turn, turn, fast ? 15 : 7.5, dt);
    B.nod = ease(B.nod, nod, fast ? 16 : 8.5, dt);
    B.tilt = ease(B.tilt, tilt, fast ? 13 : 5.5, dt);
    head.rotation.set(B.nod, B.turn, B.tilt);

    // Eyes.
    const lidGoal = Math.max(sleep, tr.rest, s.close ?? 0, B.shield, blinking ? 1 : 0);
    B.lid = ease(B.lid, lidGoal, 22, dt);
    const shut = B.lid >= 0.5;
    const happy = !shut && (petted || celebrating || tr.happy);
    const winkEye = !shut && !happy && (winkOn || aiWaiting);
    const [g, hgz] = k.gaze.follow;
    const lsg = B.lastPaw === 'L' ? -1 : 1;
    B.gazeX = ease(B.gazeX, following ? clamp(Math.tanh(0.35 * pdx) * g, -g, g) : looking ? lsg * k.gaze.look[0] : 0, 12, dt);
    B.gazeY = ease(B.gazeY, following ? clamp(-Math.tanh(0.45 * pdy) * hgz, -hgz, hgz) : looking ? -k.gaze.look[1] : 0, 12, dt);
    eyes.forEach((e, i) => {
      const right = i === 1;
      e.open.visible = !shut && !happy && !(right && winkEye);
      e.happy.visible = happy;
      e.shut.visible = shut;
      e.hi.position.set(E.highlight[1] + B.gazeX * E.gazeK[0], E.highlight[2] + B.gazeY * E.gazeK[0], E.highlight[3]);
      if (e.lowHi && E.lowHighlight) e.lowHi.position.set(E.lowHighlight[1] + B.gazeX * E.gazeK[1], E.lowHighlight[2] + B.gazeY * E.gazeK[1], E.lowHighlight[3]);
      e.open.position.set(B.gazeX * 0.4, B.gazeY * 0.4, 0);
    });
    winkArc.visible = winkEye;

    // The member's own parts.
    M.update?.(model, { now, dt, asleep, sleep, petted, typing, beat, rhythmSide: rSide, celebrating, shielding, pet: B.pet,
      shield: B.shield, jump, headTilt: B.tilt, wink: winkOn, weights: w, earKick: s.earKick ?? 0, following, pdy, happy,
      jumping: jump > 0.02, actKind: act.kind, actU: clamp(act.u, 0, 1) });

    // Sparkles.
    const sp = k.sparkle;
    const lively = winkOn || celebrating || tr.lively;
    const pulse = [0.72 + 0.28 * Math.sin(now / sp.periods[0]), 0.72 + 0.28 * Math.cos(now / sp.periods[1])];
    const boost = lively || petted ? 1 : sp.boost;
    const quiet = clamp(1 - Math.max(sleep, sp.quiet * tr.rest), 0, 1);
    model.sparkles.forEach((m, i) => {
      m.scale.setScalar(pulse[i] * (lively ? sp.big[i] : sp.small[i]));
      /** @type {THREE.MeshBasicMaterial} */ (m.material).opacity = boost * ((i ? 0.45 : 0.55) + 0.42 * pulse[i]) * quiet;
    });

    // Sprite effects and the animating flag.
    const blocked = grabbed || shielding || typing || mousing || p > 0.12;
    const sleepAmt = blocked ? 0 : asleep ? 1 : Math.min(1, tr.sleepFx);
    const fx = vfx.update({
      anchor: headWorld, sleepAmt, snoreAmt: M.vfx.snore ? sleepAmt : 0,
      moodAmt: blocked || asleep || sleepAmt > 0.25 ? 0 : Math.min(1, tr.mood + (petted ? 0.85 : 0) + (celebrating ? 0.95 : 0)),
      offsets: M.vfx.offsets, halo: M.vfx.halo, drift: M.vfx.drift, t: now / 1000, phase: B.phase, dt,
    });
    const running = act.kind ? M.acts.find((a) => a.kind === act.kind) : null;
    B.animating = M.acts.some((a) => Math.abs(amounts[a.kind] - (running === a ? actEnvelope(act.u, k.acts.edge) : 0)) > 0.01) ||
      Boolean(running && (!running.calm || act.u < tr.edge || act.u > 1 - tr.edge)) || fx.animating;
    theme.update(now / 1000);

    // Drawing: one pass inside the keyboard reveal.
    reveal.apply(shown, dt, Boolean(s.viewDebug?.board === false));
    const draw = gate.shouldDraw(scene, camera, renderer, s.redraw);
    if (draw) drawScene(renderer, scene, camera);
    reveal.restore();
    return draw;
  }

  function resize() {
    fitView(renderer, canvas, camera, maxDpr, env);
  }
  resize();

  const [hx, hy, hrx, hry] = k.hit;
  return {
    id: M.id,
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
    isMousing: (s) => figureIsMousing(s, s.now ?? clock()),
    hitTest,
    poke,
    headPoint: () => { scene.updateMatrixWorld(true); return toCanvas(head.localToWorld(new THREE.Vector3(0, k.headRadii[1] + k.headTop, 0))); },
    pawPoint: (side) => {
      if (side !== 'L' && side !== 'R') return null;
      scene.updateMatrixWorld(true);
      return toCanvas(arms[side].forearm.localToWorld(tmp.set(0, k.armLength, 0)));
    },
    isAnimating: () => B.animating,
    moodState: () => ({ ...CALM_MOOD }),
    stats: () => ({ id: M.id, tier, dpr: renderer.getPixelRatio(), drawCalls: renderer.info.render.calls,
      triangles: renderer.info.render.triangles, textures: renderer.info.memory.textures }),
    hit: { ellipses: [[hx, hy, hrx, hry]], rects: [[...FIGURE_DESK_RECT]] },
    setTheme(raw) { B.theme = theme.apply(raw); },
    getTheme: () => B.theme,
    dispose() {
      if (B.disposed) return;
      B.disposed = true;
      closeEngine(renderer, [scene], [vfx, theme]);
    },
    debug: () => ({ weights: { ...amounts }, act: acts.s.kind, lid: B.lid, wink: wink.s, paws: { L: paws.L.pos.toArray(), R: paws.R.pos.toArray() },
      head: [B.turn, B.nod, B.tilt], eyes: eyes.map((e) => ({ open: e.open.visible, happy: e.happy.visible, shut: e.shut.visible })),
      winkEye: winkArc.visible, root: root.position.toArray(), rootRoll: root.rotation.z, mousing: B.mousing, model }),
  };
}
