// @ts-check
// The capybara's materials: soft vinyl shading from one light fixed to the camera, with every
// colour detail (snout, mouths, eyes, shorts, seams, contact shadows, the mouse's parts) drawn
// per pixel from positions, never from textures. The body's vertex shader is the arm rig: it
// bends the arm regions of the one-piece body mesh from a few uniforms per arm.
//
// Exported API:
//   CAPY_COLORS                                  sRGB triples of every part (base, shade, high, rim)
//   capyHeadMaterial() / capyEyeMaterial(side, tilt) / capyEarMaterial(side)
//   capyBodyMaterial(cover, bind) (its vertex shader is the arm rig) / capyHandMaterial(cover) /
//   capyLegMaterial() (its vertex shader bends the knee)
//       `cover` is one shared {value} uniform: the cover-ink amount of body and hands
//   capyToneMaterial(colors, rim) (tangerine, stem, leaf), capyMouseMaterial(hit), capyTintMaterial(hex)
//       (its `color` is the uniform, so the theme controller can recolour it), capyFlatMaterial(hex, o),
//   capySnoreMaterial()
//   makeCapybaraZzzTexture(makeCanvas), makeCapybaraDreamTexture(makeCanvas)   canvas sprites or null
// Uniforms the engine sets each frame are listed on each factory.
import * as THREE from 'three';

/** @typedef {[number, number, number]} Rgb */
/** @typedef {{base: Rgb, shade: Rgb, high: Rgb, rim: Rgb}} Tone */
/** @typedef {(w: number, h: number) => (HTMLCanvasElement | OffscreenCanvas | null)} CanvasMaker */

/** @param {Rgb} base @param {Rgb} shade @param {Rgb} high @param {Rgb} rim @returns {Readonly<Tone>} */
const tone = (base, shade, high, rim) => Object.freeze({ base, shade, high, rim });

/** The shaders state the same numbers; these are for materials made from a tone and for tests. */
export const CAPY_COLORS = Object.freeze({
  fur: tone([1.000, 0.905, 0.405], [0.935, 0.735, 0.265], [1.000, 0.968, 0.470], [0.915, 0.700, 0.250]),
  shorts: tone([0.930, 0.500, 0.222], [0.835, 0.398, 0.148], [0.985, 0.598, 0.318], [0.768, 0.352, 0.125]),
  snout: tone([0.996, 0.628, 0.048], [0.945, 0.455, 0.018], [1.000, 0.768, 0.225], [0.918, 0.475, 0.040]),
  tangerine: tone([1.000, 0.748, 0.150], [0.960, 0.530, 0.050], [1.000, 0.890, 0.400], [0.880, 0.430, 0.030]),
  stem: tone([0.435, 0.620, 0.220], [0.290, 0.445, 0.130], [0.560, 0.750, 0.320], [0.240, 0.370, 0.100]),
  mouseSkirt: tone([0.996, 0.875, 0.495], [0.915, 0.725, 0.295], [1.000, 0.945, 0.690], [0.840, 0.610, 0.215]),
  mousePalm: tone([1.000, 0.942, 0.785], [0.945, 0.815, 0.575], [1.000, 0.985, 0.900], [0.885, 0.695, 0.405]),
  mouseButton: tone([1.000, 0.988, 0.945], [0.942, 0.865, 0.735], [1.000, 1.000, 0.995], [0.900, 0.780, 0.590]),
});

// Light (0.08, 0.56, 0.82) normalised, in view space: it stays put relative to the camera.
const COMMON = /* glsl */ `
#define PI 3.141592653589793
const vec3 LIGHT = vec3(0.080306, 0.562142, 0.823135);
float sm(float a, float b, float x) { float t = clamp((x - a) / (b - a), 0.0, 1.0); return t * t * (3.0 - 2.0 * t); }
// An antialiased step of a drawn shape's distance (negative inside).
float aa(float d) { float w = 0.62 * fwidth(d) + 0.0001; return 1.0 - smoothstep(-w, w, d); }
vec3 vinyl(vec3 base, vec3 shade, vec3 high, vec3 rim, float rimAmt, float l, float v) {
  float lit = smoothstep(-0.46, 0.36, l);
  vec3 c = mix(shade, base, 0.85 * lit + 0.15);
  c = mix(c, high, 0.22 * smoothstep(0.55, 0.94, l));
  return mix(c, rim, pow(1.0 - v, 3.0) * rimAmt);
}
vec4 finish(vec3 c) { return vec4(pow(clamp(c, 0.0, 1.0), vec3(2.2)), 1.0); }
vec3 qrot(vec4 q, vec3 v) { return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v); }
`;

const TONE_DECL = /* glsl */ `
uniform vec3 uBase, uShade, uHigh, uRim;
uniform float uRimAmt;
`;

// The varyings a vertex shader hands its fragment shader: vPos, the vertex shader's own ones,
// then the view-space normal and position the lighting reads. Each pair states them once.
/** @param {string} own declarations, each ending in a newline */
const varyings = (own) => `varying vec3 vPos;
${own}varying vec3 vNormalV;
varying vec3 vViewPos;`;

// The last steps of every vertex shader: the normal and position (GLSL expressions) to view
// space and onto the screen.
/** @param {string} normal @param {string} position */
const toScreen = (normal, position) => `vNormalV = normalize(normalMatrix * ${normal});
  vec4 mv = modelViewMatrix * vec4(${position}, 1.0);
  vViewPos = mv.xyz;
  gl_Position = projectionMatrix * mv;`;

const VARYINGS = varyings('varying vec3 vObjNormal;\n');

const VERT = /* glsl */ `
${VARYINGS}
#ifdef CREASE
attribute float crease;
varying float vCrease;
#endif
void main() {
  vPos = position;
  vObjNormal = normal;
#ifdef CREASE
  vCrease = crease;
#endif
  ${toScreen('normal', 'position')}
}`;

// Lighting inputs shared by every fragment shader: n (view space, facing the viewer on back
// faces), l and v of the tone function.
const FRAG_HEAD = /* glsl */ `
${VARYINGS}
${COMMON}
`;
const LIGHTING = /* glsl */ `
  vec3 n = normalize(vNormalV);
  if (!gl_FrontFacing) n = -n;
  float l = dot(n, LIGHT);
  float v = max(dot(n, normalize(-vViewPos)), 0.0);
`;

/** @param {Rgb} c */
const vec = (c) => new THREE.Vector3(c[0], c[1], c[2]);
/** @param {Readonly<Tone>} t @param {number} rim */
const toneUniforms = (t, rim) => ({
  uBase: { value: vec(t.base) }, uShade: { value: vec(t.shade) }, uHigh: { value: vec(t.high) }, uRim: { value: vec(t.rim) },
  uRimAmt: { value: rim },
});

/**
 * @param {string} vertexShader @param {string} fragmentShader @param {Record<string, THREE.IUniform>} uniforms
 * @param {Partial<THREE.ShaderMaterialParameters>} [extra]
 */
function material(vertexShader, fragmentShader, uniforms, extra = {}) {
  const m = new THREE.ShaderMaterial({ vertexShader, fragmentShader, uniforms, ...extra });
  m.extensions.derivatives = true;
  return m;
}

// ---- head ----------------------------------------------------------------------------------

const HEAD_FRAG = /* glsl */ `
${FRAG_HEAD}
uniform float uLaugh, uCheeky, uShock, uShield;
const vec3 INK = vec3(0.22, 0.09, 0.02);
${TONE_DECL}
// A filled mouth between two lip curves of the normalised x; returns its coverage.
float lips(float m, float n, float upper, float lower) {
  return aa(max(abs(m) - 1.0, max(n - upper, lower - n)));
}
void main() {
  ${LIGHTING}
  vec3 p = vPos;
  vec3 c = vinyl(uBase, uShade, uHigh, uRim, 0.20, l, v);
  c = mix(c, vec3(0.945, 0.775, 0.300), (1.0 - sm(0.12, 0.70, v)) * 0.50 * (1.0 - sm(0.15, 0.65, vObjNormal.y)));
  c = mix(c, vec3(1.000, 0.968, 0.470), sm(0.30, 0.80, vObjNormal.y) * sm(0.2, 0.6, l) * 0.35);

  // Snout: an ellipse over the lower front, a halo in the middle tone round an orange core.
  float rx = mix(0.665, 0.630, sm(-0.10, -0.20, p.y)) + 0.14 * sm(-0.38, -0.54, p.y) - 0.07 * sm(0.02, 0.20, p.y);
  float ry = p.y < -0.15 ? 0.520 : 0.425;
  float dS = length(vec2(p.x / rx, (p.y + 0.15) / ry));
  float front = sm(-0.26, 0.16, p.z);
  vec3 snout = vinyl(vec3(0.996, 0.628, 0.048), vec3(0.945, 0.455, 0.018), vec3(1.000, 0.768, 0.225), vec3(0.918, 0.475, 0.040), 0.14, l, v);
  vec3 middle = vinyl(vec3(1.000, 0.672, 0.105), vec3(0.945, 0.455, 0.018), vec3(1.000, 0.768, 0.225), vec3(0.918, 0.475, 0.040), 0.14, l, v);
  snout = mix(snout, middle, 0.36 * sm(-0.12, 0.16, p.y));
  float chin = 1.0 - 0.5 * sm(-0.42, -0.56, p.y) * sm(0.2, -0.3, p.z);
  float halo = (1.0 - sm(0.84, 1.01, dS)) * front * chin;
  float core = (1.0 - sm(0.66, 0.93, dS)) * front * chin;
  c = mix(c, middle, 0.94 * halo);
  c = mix(c, snout, 0.99 * core);

  // The tangerine's contact shadow on the crown.
  c = mix(c, vec3(0.92, 0.72, 0.18), 0.26 * sm(0.38, 0.52, p.y) * (1.0 - sm(0.55, 1.25, length(p.xz) / 0.22)));

  // The paws' soft shadow round the eyes while they cover them.
  if (uShield > 0.01 && p.z > 0.18) {
    for (int i = 0; i < 2; i++) {
      float sx = i == 0 ? -0.30 : 0.30;
      float e = length((p.xy - vec2(sx, 0.22)) / vec2(0.20, 0.36));
      c = mix(c, vec3(0.84, 0.56, 0.14), 0.30 * uShield * (1.0 - sm(0.55, 1.0, e)));
    }
  }

  // Mouth: a resting smile, then one open mouth by priority (shock, cheeky, laugh).
  // No branches round the shapes: their antialiasing takes screen derivatives.
  float mouthOn = sm(0.30, 0.46, p.z) * step(p.y, 0.14);
  {
    float open = max(uLaugh, max(uCheeky, uShock));
    float mx = p.x / 0.184;
    float arcY = -0.186 - 0.060 * (1.0 - mx * mx) + 0.010 * sm(0.75, 1.0, abs(mx));
    float half_ = mix(0.0048, 0.0024, sm(0.4, 1.0, abs(mx)));
    float smile = aa(max(abs(p.y - arcY) - half_, (abs(mx) - 1.0) * 0.184)) * (1.0 - sm(0.02, 0.24, open));
    c = mix(c, vec3(0.26, 0.10, 0.06), smile * mouthOn);

    float strong = max(uLaugh, uCheeky);
    float wShock = sm(0.22, 0.48, uShock) * (1.0 - sm(0.25, 0.35, strong));
    float wCheeky = sm(0.02, 0.26, uCheeky) * (1.0 - sm(0.25, 0.35, uLaugh)) * (1.0 - wShock);
    float wLaugh = sm(0.02, 0.26, uLaugh) * (1.0 - wShock) * (1.0 - wCheeky);
    {
      vec2 size = vec2(0.215, 0.105) * mix(0.38, 1.0, uShock);
      vec2 q = (p.xy - vec2(0.0, -0.185)) / size;
      float up = 0.55 + 0.28 * q.x - 0.85 * q.x * q.x;
      float lo = -0.42 + 0.20 * cos(PI * q.x) + 0.22 * pow(q.x, 4.0);
      float inside = lips(q.x, q.y, up, lo);
      vec3 m = INK;
      m = mix(m, vec3(0.95, 0.96, 0.98), aa(max(abs(q.x - 0.36) - 0.20, up - 0.30 - q.y)));
      c = mix(c, m, inside * wShock * mouthOn);
    }
    {
      vec2 size = vec2(0.235, 0.115) * mix(0.45, 1.0, uCheeky);
      vec2 d = p.xy - vec2(0.015, -0.155);
      vec2 r = vec2(0.9872 * d.x + 0.1593 * d.y, -0.1593 * d.x + 0.9872 * d.y);
      vec2 q = r / size;
      float up = -0.02 + 0.32 * q.x * q.x;
      float lo = -0.92 + 1.22 * q.x * q.x;
      float inside = lips(q.x, q.y, up, lo);
      vec3 m = INK;
      m = mix(m, vec3(0.48, 0.20, 0.16), aa(length((q - vec2(0.05, -0.78)) / vec2(0.55, 0.36)) - 1.0));
      m = mix(m, vec3(0.95, 0.96, 0.98), aa(max(abs(q.x) - 0.56, up - 0.24 - q.y)));
      c = mix(c, m, inside * wCheeky * mouthOn);
    }
    {
      vec2 size = vec2(0.255, 0.235) * mix(0.42, 1.0, uLaugh);
      vec2 q = (p.xy - vec2(0.0, -0.035)) / size;
      float up = 0.05 - 0.14 * q.x * q.x;
      float lo = -sqrt(max(0.0, 1.0 - q.x * q.x));
      float inside = lips(q.x, q.y, up, lo);
      vec3 m = INK;
      m = mix(m, vec3(0.68, 0.34, 0.28), aa(length((q - vec2(0.0, -0.74)) / vec2(0.58, 0.36)) - 1.0));
      m = mix(m, vec3(0.95, 0.96, 0.98), aa(max(abs(q.x) - 0.43, up - 0.17 - q.y)));
      c = mix(c, m, inside * wLaugh * mouthOn);
    }
  }
  gl_FragColor = finish(c);
  #include <colorspace_fragment>
}`;

/** Head: uniforms uLaugh, uCheeky, uShock, uShield (0..1). */
export function capyHeadMaterial() {
  return material(VERT, HEAD_FRAG, {
    ...toneUniforms(CAPY_COLORS.fur, 0.20),
    uLaugh: { value: 0 }, uCheeky: { value: 0 }, uShock: { value: 0 }, uShield: { value: 0 },
  });
}

// ---- eyes ----------------------------------------------------------------------------------

const EYE_FRAG = /* glsl */ `
${FRAG_HEAD}
uniform float uSide, uLid, uHappy, uZen, uShock, uTilt;
uniform vec2 uLook;
void main() {
  ${LIGHTING}
  vec2 p = vPos.xy;
  float s = uSide;
  // Arcs and the highlight read level on screen: undo the eye's roll (-side x tilt) for them.
  float ct = cos(s * uTilt), st = sin(s * uTilt);
  mat2 level = mat2(ct, -st, st, ct);
  vec2 pl = level * p;
  float r = length(p);

  vec3 c = mix(vec3(0.975, 0.975, 0.985), vec3(0.80, 0.84, 0.91), sm(0.25, 1.0, p.y));
  vec2 ic = mix(vec2(-s * 0.28, -0.13), vec2(-s * 0.10, 0.02), uShock);
  float lx = clamp(uLook.x, -0.23, 0.23);
  if (lx * s < 0.0) lx *= 0.48;
  ic += vec2(lx, clamp(0.6 * uLook.y, -0.10, 0.05));
  float ir = mix(0.82, 0.66, uShock);
  float pr = mix(0.62, 0.46, uShock);
  float di = length(p - ic);
  vec3 iris = mix(vec3(0.27, 0.42, 0.68), vec3(0.47, 0.66, 0.88), sm(-0.6, 0.9, (p.x - ic.x) * s / ir));
  iris = mix(iris, vec3(0.17, 0.27, 0.48), sm(ir - 0.13, ir - 0.07, di));
  vec2 pc = ic + vec2(-s * 0.07, 0.0);
  iris = mix(iris, vec3(0.01, 0.015, 0.03), aa(length((p - pc) / vec2(pr * 0.92, pr)) - 1.0));
  vec2 hl = level * ic + vec2(0.24, 0.28) * (pr / 0.62);
  iris = mix(iris, vec3(1.0), aa(length(pl - hl) - 0.182 * (pr / 0.62)));
  c = mix(c, iris, aa(di - ir));
  c = mix(c, vec3(0.42, 0.28, 0.16), aa(0.885 - r));

  // Upper lid in fur lit as the face round it is (no lens shows on a shut eye), a crease while
  // half closed, and the closed arcs.
  float edge = mix(1.08, -1.08, clamp(uLid / 0.82, 0.0, 1.0)) - 0.12 * pl.x * pl.x * uLid;
  edge = min(edge, 1.12 - 1.04 * uZen);
  vec3 fur = vinyl(vec3(1.000, 0.905, 0.405), vec3(0.935, 0.735, 0.265), vec3(1.000, 0.968, 0.470), vec3(0.915, 0.700, 0.250), 0.0, 0.80, 1.0);
  float shut = max(sm(0.76, 0.92, uLid), sm(0.35, 0.68, uHappy));
  float lidOn = max(aa(edge - p.y), shut);
  vec3 lidC = fur;
  c = mix(c, lidC, lidOn);
  float half_ = sm(0.05, 0.25, max(uLid, uZen * 0.6)) * (1.0 - shut);
  c = mix(c, vec3(0.24, 0.13, 0.06), half_ * aa(abs(p.y - edge) - 0.05) * step(r, 0.97));
  float sleepArc = aa(max(abs(pl.y - (0.06 + 0.30 * pl.x * pl.x)) - 0.082, abs(pl.x) - 0.62)) * sm(0.76, 0.92, uLid);
  float happyArc = aa(max(abs(pl.y - (0.30 - 0.44 * pl.x * pl.x)) - 0.082, abs(pl.x) - 0.62)) * sm(0.35, 0.68, uHappy);
  c = mix(c, vec3(0.24, 0.13, 0.06), max(sleepArc * (1.0 - sm(0.35, 0.68, uHappy)), happyArc));
  gl_FragColor = finish(c);
  #include <colorspace_fragment>
}`;

/** An eye; `side` -1 for L. Uniforms uLook (vec2), uLid, uHappy, uZen, uShock. @param {number} side */
export function capyEyeMaterial(side, tilt = 0.18) {
  return material(VERT, EYE_FRAG, {
    uSide: { value: side }, uTilt: { value: tilt }, uLook: { value: new THREE.Vector2() },
    uLid: { value: 0 }, uHappy: { value: 0 }, uZen: { value: 0 }, uShock: { value: 0 },
  });
}

// ---- ears, tangerine, stem, plain fur --------------------------------------------------------

const EAR_FRAG = /* glsl */ `
${FRAG_HEAD}
${TONE_DECL}
uniform float uSide;
void main() {
  ${LIGHTING}
  vec3 c = vinyl(uBase, uShade, uHigh, uRim, uRimAmt, l, v);
  float e = length((vPos.xy - vec2(-uSide * 0.006, -0.030)) / vec2(0.066, 0.096));
  float frontFace = step(0.0, vObjNormal.z);
  c = mix(c, vec3(1.0, 0.95, 0.52), aa(e - 1.22) * frontFace);
  c = mix(c, vinyl(vec3(0.90, 0.62, 0.18), vec3(0.80, 0.50, 0.12), vec3(0.95, 0.70, 0.26), vec3(0.80, 0.50, 0.12), 0.0, l, v), aa(e - 1.0) * frontFace);
  gl_FragColor = finish(c);
  #include <colorspace_fragment>
}`;

/** An ear (fur with a warm inner ear on its front); `side` -1 for L. @param {number} side */
export function capyEarMaterial(side) {
  return material(VERT, EAR_FRAG, { ...toneUniforms(CAPY_COLORS.fur, 0.20), uSide: { value: side } });
}

const TONE_FRAG = /* glsl */ `
${FRAG_HEAD}
${TONE_DECL}
uniform float uOpacity;
void main() {
  ${LIGHTING}
  gl_FragColor = finish(vinyl(uBase, uShade, uHigh, uRim, uRimAmt, l, v));
  gl_FragColor.a = uOpacity;
  #include <colorspace_fragment>
}`;

/**
 * Plain vinyl tone: tangerine, stem, leaf, fur. Uniform uOpacity (1).
 * @param {Readonly<Tone>} tone @param {number} rim @param {Partial<THREE.ShaderMaterialParameters>} [extra]
 */
export function capyToneMaterial(tone, rim, extra = {}) {
  return material(VERT, TONE_FRAG, { ...toneUniforms(tone, rim), uOpacity: { value: 1 } }, extra);
}

const TINT_FRAG = /* glsl */ `
${FRAG_HEAD}
uniform vec3 uColor;
void main() {
  ${LIGHTING}
  // uColor is a linear working-space colour (a theme may set it): back to sRGB for the tone.
  vec3 b = pow(max(uColor, vec3(0.0)), vec3(1.0 / 2.2));
  gl_FragColor = finish(vinyl(b, b * vec3(0.82, 0.74, 0.66), min(b * 1.12 + 0.04, vec3(1.0)), b * 0.72, 0.18, l, v));
  #include <colorspace_fragment>
}`;

/**
 * One colour in the vinyl tone (the scroll wheel, its rings and bezel). `material.color` is the
 * colour uniform itself, as the theme controller expects of the wheel.
 * @param {number | string} hex
 */
export function capyTintMaterial(hex) {
  const color = new THREE.Color(hex);
  const m = material(VERT, TINT_FRAG, { uColor: { value: color } });
  return Object.assign(m, { color });
}

const FLAT_FRAG = /* glsl */ `
uniform vec3 uColor;
uniform float uOpacity;
void main() {
  gl_FragColor = vec4(uColor, uOpacity);
  #include <colorspace_fragment>
}`;
const FLAT_VERT = /* glsl */ `void main() { gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }`;

/**
 * One flat colour: outlines (back faces), ink shells, the sparkle and the leaf. Uniform uOpacity.
 * @param {number | string} hex @param {{opacity?: number, side?: THREE.Side, transparent?: boolean}} [o]
 */
export function capyFlatMaterial(hex, o = {}) {
  const color = new THREE.Color(hex);
  const m = material(FLAT_VERT, FLAT_FRAG, { uColor: { value: color }, uOpacity: { value: o.opacity ?? 1 } },
    { side: o.side ?? THREE.FrontSide, transparent: o.transparent ?? (o.opacity ?? 1) < 1 });
  return Object.assign(m, { color });
}

// ---- body and its arm rig ------------------------------------------------------------------

// Per arm: resting pivot and current pivot (shoulder), resting direction, rotation (quaternion,
// w >= 0), scale (thickness, length), bend vector, the cubic C0..C3 and its weight.
const ARM_UNIFORMS = ['RestPivot', 'Pivot', 'RestDir', 'Bend', 'C0', 'C1', 'C2', 'C3'];

// Both arms' uniforms: the vec3 ones named, then rotation, scale and cubic weight.
/** @param {string[]} vec3s */
const armUniforms = (vec3s) => ['L', 'R'].map((s) => `uniform vec3 ${vec3s.map((u) => `uArm${u}${s}`).join(', ')};
uniform vec4 uArmRot${s};
uniform vec2 uArmScale${s};
uniform float uArmCubic${s};`).join('\n');

const BODY_VARYINGS = varyings('varying vec3 vPosed;\nvarying vec2 vArmW;\n');

const BODY_VERT = /* glsl */ `
#define PI 3.141592653589793
attribute vec2 armWeight;
uniform vec3 uWaistPivot;
uniform vec4 uWaistRot;
${armUniforms(ARM_UNIFORMS)}
${BODY_VARYINGS}

float sm(float a, float b, float x) { float t = clamp((x - a) / (b - a), 0.0, 1.0); return t * t * (3.0 - 2.0 * t); }
vec3 qrot(vec4 q, vec3 v) { return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v); }
vec4 qmul(vec4 a, vec4 b) { return vec4(a.w * b.xyz + b.w * a.xyz + cross(a.xyz, b.xyz), a.w * b.w - dot(a.xyz, b.xyz)); }
// The slerp from identity to q by t (q taken with w >= 0).
vec4 qpart(vec4 q, float t) {
  if (q.w < 0.0) q = -q;
  float h = acos(clamp(q.w, -1.0, 1.0));
  float s = sin(h);
  if (s < 1e-5) return normalize(vec4(q.xyz * t, 1.0));
  return vec4(q.xyz * (sin(t * h) / s), cos(t * h));
}
vec4 qfromto(vec3 a, vec3 b) {
  float d = dot(a, b);
  if (d < -0.99999) return vec4(normalize(abs(a.x) < 0.9 ? cross(a, vec3(1.0, 0.0, 0.0)) : cross(a, vec3(0.0, 1.0, 0.0))), 0.0);
  return normalize(vec4(cross(a, b), 1.0 + d));
}
vec3 bez(vec3 c0, vec3 c1, vec3 c2, vec3 c3, float t) {
  float u = 1.0 - t;
  return u * u * u * c0 + 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t * c3;
}
vec3 bezTan(vec3 c0, vec3 c1, vec3 c2, vec3 c3, float t) {
  float u = 1.0 - t;
  vec3 d = 3.0 * u * u * (c1 - c0) + 6.0 * u * t * (c2 - c1) + 3.0 * t * t * (c3 - c2);
  return length(d) > 1e-6 ? normalize(d) : normalize(c3 - c0 + vec3(0.0, 1e-4, 0.0));
}

void deformArm(inout vec3 pos, inout vec3 nrm, vec3 rp, vec3 rn, float w, vec3 restPivot, vec3 pivot, vec3 restDir,
    vec4 rot, vec2 scale, vec3 bend, vec3 c0, vec3 c1, vec3 c2, vec3 c3, float cubic) {
  if (w <= 0.0001) return;
  vec3 dirNow = qrot(rot, restDir);
  float lift = smoothstep(0.0, 0.45, dirNow.y);
  float sock = sin(PI * clamp((w - 0.10) / 0.80, 0.0, 1.0));
  float sw = smoothstep(0.30, 0.92, w);
  float sy = mix(1.0, scale.y, sw);
  float sx = mix(1.0, scale.x, sw) * (1.0 + 0.12 * lift * sock);
  vec3 rel = rp - restPivot;
  float axial = dot(rel, restDir);
  vec3 radial = rel - axial * restDir;
  float ay = axial > 0.0 ? sy : 1.0;
  float axS = axial * ay;
  vec4 q = qpart(rot, w);
  vec3 base = mix(restPivot, pivot, w);
  vec3 d = qrot(q, restDir);
  vec3 radP = qrot(q, radial * sx);
  float an = dot(rn, restDir);
  vec3 nStd = qrot(q, normalize(restDir * an / ay + (rn - an * restDir) / sx));
  vec3 pStd = base + d * axS + radP;
  pStd.y += 0.012 * lift * sock * sm(-0.02, 0.08, radial.y);
  vec3 p = pStd;
  vec3 n = nStd;
  // A soft parabolic bow along the arm; the part beyond the wrist rides along its end.
  float bw = smoothstep(0.22, 0.68, w);
  if (axial > 0.0 && dot(bend, bend) > 1e-10 && bw > 0.0) {
    float t = clamp(min(axial, 0.340) / 0.340, 0.0, 1.0);
    vec3 tang = normalize(d * 0.340 * sy + 4.0 * (1.0 - 2.0 * t) * bend * bw);
    vec4 qb = qfromto(d, tang);
    float along = min(axS, 0.340 * sy);
    p = base + d * along + 4.0 * t * (1.0 - t) * bend * bw + qrot(qb, d * (axS - along) + radP);
    n = qrot(qb, n);
  }
  // Along the cover curve: each cross-section centred on the curve, turned with its tangent.
  if (cubic > 0.001) {
    float t = clamp(max(axial, 0.0) / 0.340, 0.0, 1.0);
    float extra = axial - t * 0.340;
    vec3 t0 = bezTan(c0, c1, c2, c3, 0.0);
    vec3 th = bezTan(c0, c1, c2, c3, 0.5 * t);
    vec3 tt = bezTan(c0, c1, c2, c3, t);
    vec4 qc = qmul(qfromto(th, tt), qmul(qfromto(t0, th), qfromto(restDir, t0)));
    float cw = smoothstep(0.16, 0.84, w);
    vec4 qcw = qpart(qc, cw);
    vec3 cp = mix(rp, bez(c0, c1, c2, c3, t) + qrot(qcw, restDir * extra + radial * sx), cw);
    vec3 cn = qrot(qcw, rn);
    float k = cubic >= 0.999 ? 1.0 : cubic;
    p = mix(pStd, cp, k);
    n = normalize(mix(nStd, cn, k));
  }
  pos = p;
  nrm = n;
}

void main() {
  vec3 p = position;
  vec3 n = normal;
  deformArm(p, n, position, normal, armWeight.x, uArmRestPivotL, uArmPivotL, uArmRestDirL, uArmRotL, uArmScaleL, uArmBendL,
    uArmC0L, uArmC1L, uArmC2L, uArmC3L, uArmCubicL);
  deformArm(p, n, position, normal, armWeight.y, uArmRestPivotR, uArmPivotR, uArmRestDirR, uArmRotR, uArmScaleR, uArmBendR,
    uArmC0R, uArmC1R, uArmC2R, uArmC3R, uArmCubicR);
  vPosed = p;
  // The hips stay, the chest and the arms turn with the waist.
  float ww = mix(sm(-0.22, 0.20, position.y), 1.0, clamp(armWeight.x + armWeight.y, 0.0, 1.0));
  vec4 qw = qpart(uWaistRot, ww);
  p = uWaistPivot + qrot(qw, p - uWaistPivot);
  n = qrot(qw, n);
  vPos = position;
  vArmW = armWeight;
  ${toScreen('n', 'p')}
}`;

const BODY_FRAG = /* glsl */ `
${BODY_VARYINGS}
${COMMON}
uniform float uCover, uTyping;
uniform vec2 uCrease;
${armUniforms(['Pivot', 'RestDir'])}

// How much an arm's current axis shades the body beside it (not a lifted or covering arm).
float armShadow(vec3 q, vec3 pivot, vec3 dir, float len, float cubic) {
  float lift = smoothstep(0.0, 0.45, dir.y);
  vec3 a = pivot + dir * 0.10;
  vec3 b = pivot + dir * (0.340 * len + 0.13);
  vec3 ab = b - a;
  float t = clamp(dot(q - a, ab) / dot(ab, ab), 0.0, 1.0);
  float dist = length(q - (a + ab * t)) - mix(0.110, 0.122, t);
  return (1.0 - sm(0.0, 0.085, dist)) * (1.0 - lift) * (1.0 - cubic);
}

void main() {
  ${LIGHTING}
  vec3 p = vPos;
  float armW = max(vArmW.x, vArmW.y);
  vec3 fur = vinyl(vec3(1.000, 0.905, 0.405), vec3(0.935, 0.735, 0.265), vec3(1.000, 0.968, 0.470), vec3(0.915, 0.700, 0.250), 0.20, l, v);
  fur = mix(fur, vec3(0.935, 0.770, 0.300), (1.0 - sm(0.10, 0.65, v)) * 0.45);
  // The chin's warm shadow on the upper chest, a diagonal head shadow, a lighter belly.
  fur = mix(fur, vec3(0.93, 0.74, 0.28), 0.30 * sm(0.26, 0.46, p.y) * sm(0.0, 0.25, p.z) * (1.0 - sm(0.18, 0.40, abs(p.x))));
  fur *= mix(1.025, 0.955, sm(-0.02, 0.02, p.y - (0.165 + 0.31 * p.x)) * sm(0.0, 0.2, p.z));
  fur *= mix(1.0, 0.955, sm(0.2, 0.8, armW));
  // Shorts: matte cloth below the waistline where the skin is not an arm.
  float lm = mix(l, 0.35, 0.62);
  vec3 shorts = vinyl(vec3(0.930, 0.500, 0.222), vec3(0.835, 0.398, 0.148), vec3(0.985, 0.598, 0.318), vec3(0.768, 0.352, 0.125), 0.16, lm, v);
  shorts = mix(shorts, vec3(0.800, 0.360, 0.120), (1.0 - sm(0.10, 0.65, v)) * 0.40);
  float waist = -0.106 + 0.008 * cos(2.1 * p.x) * sm(-0.10, 0.34, p.z);
  float dy = waist - p.y;
  shorts *= 1.0 + 0.06 * aa(abs(dy - 0.015) - 0.015);
  shorts = mix(shorts, vec3(0.755, 0.365, 0.138), aa(abs(dy - 0.031) - 0.0025));
  shorts *= 1.0 - 0.07 * sm(0.030, 0.040, dy) * (1.0 - sm(0.040, 0.088, dy));
  shorts = mix(shorts, vec3(0.755, 0.365, 0.138), 0.5 * aa(abs(p.x) - 0.004) * step(p.y, -0.20) * step(0.0, p.z));
  shorts = mix(shorts, vec3(0.755, 0.365, 0.138), aa(abs(p.x) - 0.004) * step(p.z, 0.0));
  float inShorts = aa(p.y - waist) * (1.0 - sm(0.20, 0.45, armW));
  vec3 c = mix(fur, shorts, inShorts);

  // Contact shadows from the arms, a rim on arms pressed to the body.
  vec3 dirL = qrot(uArmRotL, uArmRestDirL), dirR = qrot(uArmRotR, uArmRestDirR);
  float shade = (armShadow(vPosed, uArmPivotL, dirL, uArmScaleL.y, uArmCubicL) * (1.0 - vArmW.x)
    + armShadow(vPosed, uArmPivotR, dirR, uArmScaleR.y, uArmCubicR) * (1.0 - vArmW.y));
  c = mix(c, c * vec3(0.86, 0.74, 0.58), 0.42 * clamp(shade, 0.0, 1.0) * (1.0 - sm(0.1, 0.4, armW)));
  float crease = max(uCrease.x * vArmW.x, uCrease.y * vArmW.y) + uTyping * armW;
  c = mix(c, vec3(0.915, 0.700, 0.250), 0.35 * clamp(crease, 0.0, 1.0) * pow(1.0 - v, 2.0));
  // The cover ink outlines the arms while they cover the eyes.
  c = mix(c, vec3(0.74, 0.46, 0.12), uCover * (1.0 - smoothstep(0.16, 0.38, v)) * 0.58 * sm(0.3, 0.7, armW));
  if (!gl_FrontFacing) c *= vec3(0.86, 0.74, 0.55);
  gl_FragColor = finish(c);
  #include <colorspace_fragment>
}`;

/**
 * The one-piece body with both arms, drawn with both faces. The engine sets uWaistRot, and per
 * arm (L, R) uArmPivot, uArmRot, uArmScale, uArmBend, uArmC0..C3, uArmCubic; also uTyping,
 * uCrease (resting crease L, R). uArmRestPivot and uArmRestDir are the bind pose.
 * @param {{value: number}} cover shared with the hands
 * @param {{waistPivot: THREE.Vector3, restPivot: {L: THREE.Vector3, R: THREE.Vector3}, restDir: {L: THREE.Vector3, R: THREE.Vector3}}} bind
 */
export function capyBodyMaterial(cover, bind) {
  /** @type {Record<string, THREE.IUniform>} */
  const u = {
    uWaistPivot: { value: bind.waistPivot.clone() }, uWaistRot: { value: new THREE.Vector4(0, 0, 0, 1) },
    uCover: cover, uTyping: { value: 0 }, uCrease: { value: new THREE.Vector2() },
  };
  for (const s of /** @type {const} */ (['L', 'R'])) {
    u[`uArmRestPivot${s}`] = { value: bind.restPivot[s].clone() };
    u[`uArmPivot${s}`] = { value: bind.restPivot[s].clone() };
    u[`uArmRestDir${s}`] = { value: bind.restDir[s].clone() };
    u[`uArmRot${s}`] = { value: new THREE.Vector4(0, 0, 0, 1) };
    u[`uArmScale${s}`] = { value: new THREE.Vector2(1, 1) };
    u[`uArmBend${s}`] = { value: new THREE.Vector3() };
    for (const c of ['C0', 'C1', 'C2', 'C3']) u[`uArm${c}${s}`] = { value: bind.restPivot[s].clone() };
    u[`uArmCubic${s}`] = { value: 0 };
  }
  return material(BODY_VERT, BODY_FRAG, u, { side: THREE.DoubleSide });
}

// ---- hands ---------------------------------------------------------------------------------

const HAND_FRAG = /* glsl */ `
${FRAG_HEAD}
varying float vCrease;
uniform float uCover;
void main() {
  ${LIGHTING}
  vec3 c = vinyl(vec3(1.000, 0.905, 0.405), vec3(0.935, 0.735, 0.265), vec3(1.000, 0.968, 0.470), vec3(0.915, 0.700, 0.250), 0.20, l, v);
  c = mix(c, vec3(0.935, 0.770, 0.300), (1.0 - sm(0.10, 0.65, v)) * 0.40);
  c = mix(c, vec3(0.935, 0.735, 0.265), 0.35 * sm(-0.1, -0.7, n.y));
  c = mix(c, vec3(0.500, 0.235, 0.035), 0.55 * vCrease * (1.0 - 0.6 * uCover));
  c = mix(c, vec3(0.80, 0.58, 0.20), 0.25 * (1.0 - smoothstep(0.0, 0.22, v)));
  c = mix(c, vec3(0.74, 0.46, 0.12), uCover * (1.0 - smoothstep(0.16, 0.38, v)) * 0.58);
  gl_FragColor = finish(c);
  #include <colorspace_fragment>
}`;

/** Mitten hands with a `crease` attribute. @param {{value: number}} cover shared with the body */
export function capyHandMaterial(cover) {
  return material(VERT, HAND_FRAG, { uCover: cover }, { defines: { CREASE: 1 } });
}

// ---- legs ----------------------------------------------------------------------------------

const LEG_VARYINGS = varyings('varying float vLegT;\n');

const LEG_VERT = /* glsl */ `
attribute float legT;
uniform float uKneeBend, uKneeRoll;
${LEG_VARYINGS}
vec3 bendKnee(vec3 p, float kw) {
  float a = uKneeBend * kw, b = uKneeRoll * kw;
  p = vec3(p.x, cos(a) * p.y - sin(a) * p.z, sin(a) * p.y + cos(a) * p.z);
  return vec3(cos(b) * p.x - sin(b) * p.y, sin(b) * p.x + cos(b) * p.y, p.z);
}
void main() {
  const vec3 knee = vec3(0.0, -0.26, -0.07);
  float kw = smoothstep(0.30, 0.72, legT);
  vec3 p = knee + bendKnee(position - knee, kw);
  vec3 n = bendKnee(normal, kw);
  vPos = p;
  vLegT = legT;
  ${toScreen('n', 'p')}
}`;

const LEG_FRAG = /* glsl */ `
${LEG_VARYINGS}
${COMMON}
uniform mat4 uLegMatrix;
void main() {
  ${LIGHTING}
  float t = vLegT;
  vec3 fur = vinyl(vec3(1.000, 0.905, 0.405), vec3(0.935, 0.735, 0.265), vec3(1.000, 0.968, 0.470), vec3(0.915, 0.700, 0.250), 0.20, l, v);
  fur = mix(fur, vec3(0.935, 0.770, 0.300), (1.0 - sm(0.10, 0.65, v)) * 0.45);
  fur *= 1.0 - 0.16 * step(0.675, t) * (1.0 - sm(0.685, 0.90, t));
  vec3 shorts = vinyl(vec3(0.930, 0.500, 0.222), vec3(0.835, 0.398, 0.148), vec3(0.985, 0.598, 0.318), vec3(0.768, 0.352, 0.125), 0.16, mix(l, 0.35, 0.62), v);
  shorts = mix(shorts, vec3(0.800, 0.360, 0.120), (1.0 - sm(0.10, 0.65, v)) * 0.40);
  shorts = mix(shorts, vec3(0.755, 0.365, 0.138), aa(abs(t - 0.66) - 0.006));
  // Never orange above the torso's waistline, so a kicked leg paints no shorts onto the belly.
  float torsoY = (uLegMatrix * vec4(vPos, 1.0)).y;
  float inShorts = aa(t - 0.685) * (1.0 - sm(-0.112, -0.096, torsoY));
  gl_FragColor = finish(mix(fur, shorts, inShorts));
  #include <colorspace_fragment>
}`;

/** A leg with a `legT` attribute. Uniforms uKneeBend, uKneeRoll, uLegMatrix (leg to torso). */
export function capyLegMaterial() {
  return material(LEG_VERT, LEG_FRAG, { uKneeBend: { value: 0 }, uKneeRoll: { value: 0 }, uLegMatrix: { value: new THREE.Matrix4() } });
}

// ---- mouse ---------------------------------------------------------------------------------

const MOUSE_FRAG = /* glsl */ `
${FRAG_HEAD}
uniform float uClick;
uniform vec3 uHit;
void main() {
  ${LIGHTING}
  vec3 p = vPos;
  vec3 skirt = vinyl(vec3(0.996, 0.875, 0.495), vec3(0.915, 0.725, 0.295), vec3(1.000, 0.945, 0.690), vec3(0.840, 0.610, 0.215), 0.18, l, v);
  vec3 palm = vinyl(vec3(1.000, 0.942, 0.785), vec3(0.945, 0.815, 0.575), vec3(1.000, 0.985, 0.900), vec3(0.885, 0.695, 0.405), 0.18, l, v);
  vec3 button = vinyl(vec3(1.000, 0.988, 0.945), vec3(0.942, 0.865, 0.735), vec3(1.000, 1.000, 0.995), vec3(0.900, 0.780, 0.590), 0.18, l, v);
  vec3 hit = pow(max(uHit, vec3(0.0)), vec3(1.0 / 2.2));
  button = mix(button, mix(button, hit, 0.42), uClick);
  float crease = 0.042 - 0.22 * p.x * p.x;
  float top = aa(0.058 - p.y);
  vec3 c = mix(skirt, mix(palm, button, aa(crease - p.z)), top);
  float seams = aa(abs(p.y - 0.058) - 0.0035);
  seams = max(seams, aa(abs(p.z - crease) - 0.0035) * top);
  seams = max(seams, aa(abs(p.x) - 0.0035) * step(crease, p.z) * top);
  float near = max(1.0 - sm(0.0035, 0.016, abs(p.y - 0.058)), max((1.0 - sm(0.0035, 0.016, abs(p.z - crease))) * top,
    (1.0 - sm(0.0035, 0.014, abs(p.x))) * step(crease, p.z) * top));
  c *= 1.0 - 0.08 * near;
  c *= 1.0 - 0.14 * (1.0 - sm(0.03, 0.08, length(vec2(p.x, p.z + 0.110)))) * top;
  c = mix(c, vec3(0.55, 0.31, 0.13), seams);
  c += 0.10 * smoothstep(0.90, 0.985, dot(n, normalize(LIGHT + vec3(0.0, 0.0, 1.0))));
  gl_FragColor = finish(c);
  #include <colorspace_fragment>
}`;

/**
 * The mouse shell: skirt, palm rest, buttons, seams; uClick (0..1) blends the buttons towards
 * the struck-key colour uHit (a THREE.Color, linear; pass the engine's own to follow themes).
 * @param {THREE.Color} [hit]
 */
export function capyMouseMaterial(hit = new THREE.Color(0xff6d24)) {
  return material(VERT, MOUSE_FRAG, { uClick: { value: 0 }, uHit: { value: hit } });
}

// ---- snore bubble and sprites --------------------------------------------------------------

const SNORE_FRAG = /* glsl */ `
${FRAG_HEAD}
uniform float uOpacity;
void main() {
  ${LIGHTING}
  float fres = pow(1.0 - v, 2.0);
  vec3 c = mix(vec3(0.80, 0.89, 1.0), vec3(1.0, 0.98, 0.93), sm(-0.8, 0.9, normalize(vPos).y));
  float spot = smoothstep(0.955, 0.985, dot(n, normalize(vec3(-0.42, 0.52, 0.74))))
    + 0.6 * smoothstep(0.975, 0.995, dot(n, normalize(vec3(0.36, -0.30, 0.88))));
  c = mix(c, vec3(1.0), clamp(spot, 0.0, 1.0));
  gl_FragColor = vec4(pow(c, vec3(2.2)), min(0.94, (0.18 + 0.70 * fres + 0.80 * spot) * uOpacity));
  #include <colorspace_fragment>
}`;

/** The snore bubble: transparent, no depth writes; uniform uOpacity. */
export function capySnoreMaterial() {
  return material(VERT, SNORE_FRAG, { uOpacity: { value: 0 } }, { transparent: true, depthWrite: false });
}

/** @param {CanvasMaker} makeCanvas @param {number} size @param {(ctx: CanvasRenderingContext2D) => void} paint */
function spriteTexture(makeCanvas, size, paint) {
  const canvas = makeCanvas(size, size);
  const ctx = canvas ? /** @type {CanvasRenderingContext2D | null} */ (canvas.getContext('2d')) : null;
  if (!canvas || !ctx) return null;
  ctx.clearRect(0, 0, size, size);
  paint(ctx);
  const tex = new THREE.CanvasTexture(/** @type {any} */ (canvas));
  tex.colorSpace = THREE.SRGBColorSpace;
  return tex;
}

/** A fat cartoon "Z" (256 px); null without a 2D canvas. @param {CanvasMaker} makeCanvas */
export function makeCapybaraZzzTexture(makeCanvas) {
  return spriteTexture(makeCanvas, 256, (ctx) => {
    const path = () => {
      ctx.beginPath();
      ctx.moveTo(70, 70);
      ctx.lineTo(186, 70);
      ctx.lineTo(74, 186);
      ctx.lineTo(190, 186);
    };
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    path();
    ctx.strokeStyle = '#8a4614';
    ctx.lineWidth = 52;
    ctx.stroke();
    const g = ctx.createLinearGradient(0, 60, 0, 196);
    g.addColorStop(0, '#fffef6');
    g.addColorStop(0.5, '#ffe9a8');
    g.addColorStop(1, '#ffca5c');
    path();
    ctx.strokeStyle = g;
    ctx.lineWidth = 30;
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(80, 66);
    ctx.lineTo(150, 66);
    ctx.strokeStyle = 'rgba(255,255,255,0.9)';
    ctx.lineWidth = 7;
    ctx.stroke();
  });
}

/** A dream bubble (128 px): a radial ring with a white arc and a small dot. @param {CanvasMaker} makeCanvas */
export function makeCapybaraDreamTexture(makeCanvas) {
  return spriteTexture(makeCanvas, 128, (ctx) => {
    const g = ctx.createRadialGradient(64, 64, 30, 64, 64, 60);
    g.addColorStop(0, 'rgba(214,236,255,0.10)');
    g.addColorStop(0.75, 'rgba(190,222,255,0.45)');
    g.addColorStop(1, 'rgba(150,196,240,0.85)');
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(64, 64, 58, 0, Math.PI * 2);
    ctx.fill();
    ctx.strokeStyle = 'rgba(255,255,255,0.95)';
    ctx.lineWidth = 7;
    ctx.lineCap = 'round';
    ctx.beginPath();
    ctx.arc(64, 64, 42, Math.PI * 1.10, Math.PI * 1.45);
    ctx.stroke();
    ctx.fillStyle = '#ffffff';
    ctx.beginPath();
    ctx.arc(88, 40, 5, 0, Math.PI * 2);
    ctx.fill();
  });
}
