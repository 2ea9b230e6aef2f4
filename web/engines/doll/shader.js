// @ts-check
// The doll's cel shader: two tones mixed in sRGB, with the hood's spots, the inner ears, the
// hair's shading and the whole face painted per pixel, so the face needs no texture.
import * as THREE from 'three';

const VERT = /* glsl */ `
varying vec3 vNormalV;
varying vec3 vPos;
varying vec2 vUv;
void main() {
  vPos = position;
  vUv = uv;
  vNormalV = normalize(normalMatrix * normal);
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;

const FRAG = /* glsl */ `
uniform vec3 uBase;
uniform vec3 uShade;
uniform vec3 uHigh;
uniform vec3 uPieceOffset;
uniform float uHairMode;
uniform vec2 uLook;
uniform float uLid, uAngry, uHappy, uSqueeze, uPet, uGrumpy, uOpen, uWide, uFrown, uTongue, uTongueX;
varying vec3 vNormalV;
varying vec3 vPos;
varying vec2 vUv;

float ellipse(vec2 p, vec2 c, vec2 r) { vec2 d = (p - c) / r; return length(d); }
float fill(float d, float edge) { return 1.0 - smoothstep(1.0 - edge, 1.0 + edge, d); }
float band(float d, float w) { return 1.0 - smoothstep(0.0, w, abs(d)); }

void main() {
  vec3 n = normalize(vNormalV);
  if (!gl_FrontFacing) n = -n;
  float l = clamp(dot(n, normalize(vec3(-0.34, 0.74, 0.58))) * 0.5 + 0.5, 0.0, 1.0);
  float lit = smoothstep(0.30, 0.62, l);
  vec3 c = mix(uShade, uBase, lit);
#if defined(DOLL_HOOD)
  // Inside the opening: a soft fold shadow; a thin rim line round the face.
  if (!gl_FrontFacing) c = mix(c, uShade * 0.82, 0.6);
  c = mix(c, vec3(0.24, 0.28, 0.36), band(vUv.y - 0.02, 0.012) * step(0.0, vPos.y));
  for (int i = 0; i < 2; i++) {
    float sx = i == 0 ? -0.285 : 0.285;
    float d = ellipse(vec2(vPos.x, vPos.z), vec2(sx, 0.005), vec2(0.055, 0.092));
    float on = step(0.28, vPos.y) * float(gl_FrontFacing);
    vec3 red = mix(vec3(0.56, 0.08, 0.11), vec3(0.76, 0.13, 0.16), lit);
    c = mix(c, red, fill(d, 0.06) * on);
    c = mix(c, vec3(0.25, 0.05, 0.07), band(d - 1.0, 0.08) * on);
  }
#elif defined(DOLL_EAR)
  float de = ellipse(vUv, vec2(0.75, 0.54), vec2(0.135, 0.31));
  vec3 inner = mix(vec3(0.54, 0.69, 0.89), uHigh, lit * 0.5);
  c = mix(c, inner, fill(de, 0.04));
  c = mix(c, vec3(0.30, 0.36, 0.50), band(de - 1.0, 0.05));
#elif defined(HAIR)
  c += uHigh * 0.24 * smoothstep(0.32, 0.84, l);
  vec3 hp = vPos + uPieceOffset;
  float hs = ellipse(hp.xy, vec2(0.0, 0.03), vec2(0.445, 0.425));
  c *= mix(1.0, 0.78, smoothstep(0.7, 1.05, hs));
  if (uHairMode < 0.5) {
    for (int i = 0; i < 3; i++) {
      float off = -0.16 + 0.16 * float(i);
      float g = hp.x - off - 0.35 * (hp.y - 0.25) + 0.4 * (hp.y - 0.25) * (hp.y - 0.25);
      c *= 1.0 - 0.22 * band(g, 0.012) * step(0.15, hp.z);
    }
  } else if (uHairMode < 1.5) {
    float edge = abs(vUv.x - 0.5) * 2.0;
    c *= 1.0 - 0.25 * smoothstep(0.55, 1.0, edge) - 0.2 * smoothstep(0.8, 1.0, vUv.y);
    c += uHigh * 0.12 * band(fract(vUv.x * 5.0) - 0.5, 0.12) * (1.0 - vUv.y);
  } else {
    c *= 1.0 - 0.3 * (1.0 - smoothstep(0.0, 0.2, vUv.y)) - 0.2 * smoothstep(0.6, 1.0, abs(vUv.x - 0.5) * 2.0);
    c += uHigh * 0.15 * band(vUv.x - 0.5, 0.1);
  }
#elif defined(DOLL_FACE)
  vec2 f = vec2(vPos.x / 0.432, (vPos.y - 0.018) / 0.398);
  float front = smoothstep(0.10, 0.20, vPos.z);
  c = mix(c, uShade, 0.35 * smoothstep(-0.22, -0.55, f.y * 0.398) + 0.3 * smoothstep(0.36, 0.5, abs(vPos.x)));
  c += vec3(0.02, 0.012, 0.0) * smoothstep(0.1, 0.5, f.y);
  c = mix(c, uShade, 0.28 * band(f.y - 0.58 + 0.08 * cos(f.x * 3.0), 0.12));
  vec3 paint = c;
  // Brows: small upright ovals that slant into a frown with grumpiness.
  for (int i = 0; i < 2; i++) {
    float s = i == 0 ? -1.0 : 1.0;
    vec2 bc = vec2(0.345 * s, 0.255 + 0.030 * uPet - 0.040 * uGrumpy);
    vec2 q = f - bc;
    float a = (0.14 - 0.34 * uGrumpy) * s;
    q = mat2(cos(a), -sin(a), sin(a), cos(a)) * q;
    float d = ellipse(q, vec2(0.0), vec2(0.045, 0.060));
    paint = mix(paint, vec3(0.22, 0.38, 0.68), fill(d, 0.15));
    paint = mix(paint, vec3(0.54, 0.80, 1.00), fill(d * 1.35, 0.15));
  }
  // Eyes.
  bool lineEye = uLid >= 0.72 || uHappy >= 0.5 || uSqueeze >= 0.40;
  for (int i = 0; i < 2; i++) {
    float s = i == 0 ? -1.0 : 1.0;
    vec2 ec = vec2(0.565 * s, -0.225);
    vec2 q = (f - ec) / vec2(0.128, 0.168);
    if (lineEye) {
      float arc = q.y - (uHappy >= 0.5 ? 0.35 - 0.9 * q.x * q.x : -0.1);
      float chev = abs(q.y) - (0.55 - abs(q.x)) * 0.9 * s * sign(q.x) * -s;
      float line = mix(arc, abs(q.y) - abs(q.x * 0.8) + 0.0 * chev, clamp((uSqueeze - 0.4) * 2.5, 0.0, 1.0));
      float on = band(line, 0.16) * step(abs(q.x), 1.0);
      paint = mix(paint, vec3(0.10, 0.12, 0.24), on);
    } else {
      float sq = pow(pow(abs(q.x), 2.55) + pow(abs(q.y), 2.55), 1.0 / 2.55);
      float eye = fill(sq, 0.06);
      float top = 1.0 - 2.0 * uLid;
      eye *= step(q.y, top);
      float angryCut = q.y - (0.9 - uAngry * (0.9 + 0.6 * q.x * s));
      eye *= step(angryCut, 0.0);
      vec2 look = clamp(uLook * 0.14, vec2(-0.18), vec2(0.18)) / vec2(0.128, 0.168);
      vec2 g = q - look;
      vec3 iris = mix(vec3(0.05, 0.08, 0.25), vec3(0.13, 0.30, 0.72), smoothstep(0.1, -0.4, g.y));
      iris = mix(iris, vec3(0.55, 0.78, 1.0), fill(ellipse(g, vec2(0.0, -0.62), vec2(0.55, 0.22)), 0.3) * 0.85);
      iris = mix(iris, vec3(1.0), fill(ellipse(g, vec2(-0.30 * s, 0.35), vec2(0.24, 0.22)), 0.12));
      paint = mix(paint, iris, eye);
      paint = mix(paint, uShade, 0.35 * (1.0 - uAngry) * band(ellipse(q, vec2(-0.5 * s, 1.25), vec2(0.5, 0.18)) - 1.0, 0.3));
    }
  }
  // Blush with three hatch strokes.
  for (int i = 0; i < 2; i++) {
    float s = i == 0 ? -1.0 : 1.0;
    vec2 q = f - vec2(0.615 * s, -0.485);
    float d = ellipse(q, vec2(0.0), vec2(0.142, 0.098));
    paint = mix(paint, vec3(1.0, 0.68, 0.72), 0.55 * fill(d, 0.5));
    float hatch = band(fract((q.x + q.y * 0.5) / 0.07 + 0.5) - 0.5, 0.12) * step(d, 0.8);
    paint = mix(paint, vec3(0.93, 0.45, 0.52), 0.6 * hatch);
  }
  // Mouth.
  vec2 m = (f - vec2(0.0, -0.49)) / vec2(0.106 * max(uWide, 0.35), 0.088);
  float curve = (0.35 - 0.7 * uFrown) * (m.x * m.x - 0.6);
  float halfW = mix(0.32, 0.48, uOpen) / 0.32;
  float inside = step(abs(m.x), halfW);
  float lineD = m.y - curve * 0.6;
  paint = mix(paint, vec3(0.32, 0.12, 0.14), band(lineD, 0.22) * inside * step(uOpen, 0.05));
  if (uOpen > 0.05) {
    float cav = ellipse(m, vec2(0.0, curve * 0.6 - 0.45 * uOpen), vec2(halfW, 0.90 * uOpen + 0.05));
    paint = mix(paint, vec3(0.45, 0.08, 0.12), fill(cav, 0.08));
    paint = mix(paint, vec3(1.0, 0.55, 0.60), fill(ellipse(m, vec2(0.0, curve * 0.6 - 0.8 * uOpen), vec2(halfW * 0.6, 0.4 * uOpen)), 0.1) * fill(cav, 0.08));
  } else if (uTongue > 0.02) {
    float tongue = ellipse(m, vec2(uTongueX * 0.42 / 0.106, -0.25 - 0.35 * uTongue), vec2(0.4, 0.55 * uTongue + 0.01));
    paint = mix(paint, vec3(1.0, 0.55, 0.60), fill(tongue, 0.1) * step(lineD, 0.0));
  }
  c = mix(c, paint, front);
#endif
  gl_FragColor = vec4(pow(clamp(c, 0.0, 1.0), vec3(2.2)), 1.0);
  #include <colorspace_fragment>
}`;

/** @typedef {'PLAIN' | 'DOLL_HOOD' | 'DOLL_EAR' | 'HAIR' | 'DOLL_FACE'} CelMode */

/** The face inputs, set every frame by the behaviour; one record shared by the face material. */
export function faceUniforms() {
  return {
    uLook: { value: new THREE.Vector2() }, uLid: { value: 0 }, uAngry: { value: 0 }, uHappy: { value: 0 },
    uSqueeze: { value: 0 }, uPet: { value: 0 }, uGrumpy: { value: 0 }, uOpen: { value: 0 }, uWide: { value: 1 },
    uFrown: { value: 0 }, uTongue: { value: 0 }, uTongueX: { value: 0 },
  };
}

/** sRGB hex as raw numbers: the shader mixes in sRGB on purpose. @param {number} hex */
const raw = (hex) => new THREE.Vector3(((hex >> 16) & 255) / 255, ((hex >> 8) & 255) / 255, (hex & 255) / 255);

/**
 * @param {CelMode} mode @param {number} base @param {number} shade @param {number} [high]
 * @param {{face?: ReturnType<typeof faceUniforms>, hairMode?: number, pieceOffset?: THREE.Vector3, side?: THREE.Side}} [o]
 */
export function celMaterial(mode, base, shade, high = base, o = {}) {
  return new THREE.ShaderMaterial({
    vertexShader: VERT,
    fragmentShader: FRAG,
    defines: mode === 'PLAIN' ? {} : { [mode]: 1 },
    side: o.side ?? THREE.FrontSide,
    uniforms: {
      uBase: { value: raw(base) }, uShade: { value: raw(shade) }, uHigh: { value: raw(high) },
      uPieceOffset: { value: o.pieceOffset ?? new THREE.Vector3() }, uHairMode: { value: o.hairMode ?? 0 },
      ...(o.face ?? faceUniforms()),
    },
  });
}
