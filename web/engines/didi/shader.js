// @ts-check
// The didi's materials: one fur shader (half-Lambert with cool blue shadows, colour zones worked
// out from position) and the small face patches that draw eyes, nose and mouth.
import * as THREE from 'three';

export const DIDI_COLORS = Object.freeze({
  blue: 0x4f91f6, legs: 0x4a8af0, white: 0xf1f0e9, yellow: 0xfff042, orange: 0xfb8f5f, navy: 0x223b69, nose: 0x2b2a30,
  wingLine: 0x3a4f73, chinShadow: 0xaab2c2,
});

/** Zone modes of the fur shader. */
export const ZONE = Object.freeze({ plain: 0, head: 1, ear: 2, star: 3, collar: 4 });

const FUR_VERTEX = /* glsl */ `
  attribute float aMask;
  attribute vec3 aCollar;
  varying vec3 vNormal;
  varying vec3 vView;
  varying vec3 vLocal;
  varying float vMask;
  varying vec3 vCollar;
  uniform float uPull;
  void main() {
    vLocal = position;
    vMask = aMask;
    vCollar = aCollar;
    vec4 mv = modelViewMatrix * vec4(position, 1.0);
    vNormal = normalize(normalMatrix * normal);
    vView = normalize(-mv.xyz);
    gl_Position = projectionMatrix * mv;
    if (uPull > 0.0) {
      // Only the depth comes nearer: the part wins against what lies just in front of it.
      vec4 near = projectionMatrix * vec4(mv.xyz * (1.0 - uPull / max(length(mv.xyz), 0.001)), 1.0);
      gl_Position.z = near.z / near.w * gl_Position.w;
    }
  }
`;

const FUR_FRAGMENT = /* glsl */ `
  uniform vec3 uColor;
  uniform vec3 uWhite;
  uniform vec3 uYellow;
  uniform vec3 uOrange;
  uniform vec3 uNavy;
  uniform int uZone;
  uniform float uRim;
  varying vec3 vNormal;
  varying vec3 vView;
  varying vec3 vLocal;
  varying float vMask;
  varying vec3 vCollar;
  void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 light = normalize(vec3(-0.35, 0.65, 0.7));
    float l = dot(n, light) * 0.5 + 0.5;
    float lit = smoothstep(0.24, 0.62, l);
    vec3 shade = mix(vec3(0.76, 0.83, 0.94), vec3(1.0), lit);
    vec3 base = uColor;
    if (uZone == 1) {
      // Head: the white mask, a yellow V on the forehead with an amber border, orange blush.
      vec3 p = vLocal / vec3(0.8, 0.72, 0.75);
      base = mix(uColor, uWhite, smoothstep(-0.02, 0.02, vMask));
      float ax = abs(p.x);
      float vTop = 0.73 + 0.7 * ax;
      float vIn = step(0.0, p.z) * step(ax, 0.3) * smoothstep(vTop - 0.01, vTop + 0.01, p.y) * (1.0 - smoothstep(vTop + 0.11, vTop + 0.13, p.y));
      float vEdge = step(0.0, p.z) * step(ax, 0.32) * smoothstep(vTop - 0.03, vTop - 0.01, p.y) * (1.0 - smoothstep(vTop + 0.13, vTop + 0.15, p.y));
      base = mix(base, vec3(0.52, 0.31, 0.02), vEdge);
      base = mix(base, uYellow, vIn);
      vec2 b = vec2(ax - 0.56, p.y + 0.26);
      float c = cos(0.4), s = sin(0.4);
      vec2 q = vec2(c * b.x - s * b.y, s * b.x + c * b.y);
      float blush = step(abs(q.x), 0.068 / 0.8) * step(abs(q.y), 0.088 / 0.72) * step(0.0, p.z);
      base = mix(base, uOrange, blush);
    } else if (uZone == 2) {
      float tip = smoothstep(0.395, 0.43, vLocal.x) * smoothstep(0.16, 0.195, vLocal.y);
      base = mix(uColor, uYellow, tip);
    } else if (uZone == 3) {
      base = mix(uColor, uYellow, smoothstep(0.225, 0.245, vLocal.y));
    } else if (uZone == 4) {
      // Collar: white, warmer towards the chin and the tufts, with warm shadows.
      base = mix(uWhite * vec3(0.95, 0.92, 0.86), uWhite, clamp(vCollar.y, 0.0, 1.0));
      base *= 1.0 - 0.06 * vCollar.z;
      shade = mix(vec3(0.88, 0.85, 0.80), vec3(1.0), lit);
    }
    vec3 col = base * shade;
    if (uRim > 0.0) {
      float g = smoothstep(0.86, 0.99, 1.0 - max(dot(n, normalize(vView)), 0.0));
      col = mix(col, uNavy, 0.5 * g * uRim);
    }
    gl_FragColor = vec4(col, 1.0);
    #include <colorspace_fragment>
  }
`;

/** @param {number} hex */
const linear = (hex) => new THREE.Color(hex);

/**
 * The fur material of one part.
 * @param {{color?: number, zone?: keyof typeof ZONE, rim?: boolean}} [o]
 */
export function furMaterial({ color = DIDI_COLORS.blue, zone = 'plain', rim = false } = {}) {
  return new THREE.ShaderMaterial({
    vertexShader: FUR_VERTEX,
    fragmentShader: FUR_FRAGMENT,
    uniforms: {
      uColor: { value: linear(color) }, uWhite: { value: linear(DIDI_COLORS.white) }, uYellow: { value: linear(DIDI_COLORS.yellow) },
      uOrange: { value: linear(DIDI_COLORS.orange) }, uNavy: { value: linear(DIDI_COLORS.navy) },
      uZone: { value: ZONE[zone] }, uRim: { value: rim ? 1 : 0 }, uPull: { value: 0 },
    },
  });
}

const SHELL_VERTEX = /* glsl */ `
  uniform float uThickness;
  void main() {
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position + normal * uThickness, 1.0);
  }
`;
const SHELL_FRAGMENT = /* glsl */ `
  uniform vec3 uColor;
  void main() {
    gl_FragColor = vec4(uColor, 1.0);
    #include <colorspace_fragment>
  }
`;

/**
 * An outline shell drawn from the part's own geometry, pushed out along its normals, so a
 * rebuilt part needs no second mesh rebuilt.
 * @param {number} thickness @param {number} [color]
 */
export function shellMaterial(thickness, color = DIDI_COLORS.navy) {
  return new THREE.ShaderMaterial({
    vertexShader: SHELL_VERTEX, fragmentShader: SHELL_FRAGMENT, side: THREE.BackSide, depthWrite: false,
    uniforms: { uThickness: { value: thickness }, uColor: { value: new THREE.Color(color) } },
  });
}

const PATCH_VERTEX = /* glsl */ `
  varying vec2 vUv;
  void main() {
    vUv = uv * 2.0 - 1.0;
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
  }
`;

const EYE_FRAGMENT = /* glsl */ `
  uniform float uLid;
  uniform float uAnger;
  uniform vec2 uLook;
  uniform int uClosed;
  uniform float uSide;
  varying vec2 vUv;
  float arc(vec2 p, float y, float w) { return 1.0 - smoothstep(w * 0.7, w, abs(p.y - y)); }
  void main() {
    vec3 ink = vec3(0.16, 0.24, 0.4);
    // The open-eye patch is 1.4 times the eye, to leave room for the brow flick.
    vec2 p = vUv * 1.4;
    if (uClosed > 0) {
      float x = clamp(vUv.x, -1.0, 1.0);
      float taper = 1.0 - smoothstep(0.75, 1.0, abs(vUv.x));
      float a = 0.0;
      if (uClosed == 1) a = arc(vUv, -0.35 + 0.75 * (1.0 - x * x), 0.16 * taper + 0.02);
      else if (uClosed == 2) a = arc(vUv, 0.12 - 0.42 * (1.0 - x * x) - 0.1 * uSide * x, 0.16 * taper + 0.02);
      else {
        float k = -uSide * vUv.x;
        a = arc(vec2(vUv.x, abs(vUv.y)), 0.55 * (k * 0.5 + 0.5), 0.14);
        a *= step(abs(vUv.x), 0.85);
      }
      if (a < 0.02) discard;
      gl_FragColor = vec4(ink, a);
      #include <colorspace_fragment>
      return;
    }
    float r = length(p);
    if (r > 1.0) {
      // Brow flick above the outer corner, thicker with anger, hidden as the lid closes.
      vec2 b = vec2(p.x * uSide, p.y);
      float brow = step(0.35, b.x) * step(b.x, 1.2) * step(abs(b.y - (1.05 + 0.2 * (b.x - 0.35))), 0.06 + 0.05 * uAnger);
      brow *= 1.0 - smoothstep(0.4, 0.7, uLid);
      if (brow < 0.5) discard;
      gl_FragColor = vec4(0.06, 0.07, 0.1, 1.0);
      #include <colorspace_fragment>
      return;
    }
    float lidLine = 0.80 - 0.15 * uAnger - (0.26 + 0.30 * uAnger) * (-uSide * p.x);
    float lidY = mix(1.1, -1.0, uLid);
    if (p.y > min(lidLine, lidY)) discard;
    vec3 col = mix(vec3(0.05, 0.05, 0.08), vec3(0.45, 0.25, 0.12), smoothstep(0.1, 0.95, 1.0 - length((p - vec2(0.0, -0.82)) / vec2(0.9, 0.7))));
    col = mix(col, vec3(0.03), smoothstep(0.86, 0.96, r));
    vec2 g1 = vec2(-0.32, 0.34) + uLook * vec2(0.26, -0.2);
    vec2 g2 = vec2(0.36, -0.36) + uLook * vec2(0.26, -0.2);
    if (length(p - g1) < 0.24 * 2.0 && uLid < 0.3) col = vec3(1.0);
    if (length(p - g2) < 0.085 * 2.0 && uLid < 0.75) col = vec3(1.0);
    gl_FragColor = vec4(col, 1.0);
    #include <colorspace_fragment>
  }
`;

const MOUTH_FRAGMENT = /* glsl */ `
  uniform float uOpen;
  uniform float uWide;
  uniform float uFrown;
  uniform float uTongue;
  uniform float uTongueX;
  varying vec2 vUv;
  void main() {
    vec3 ink = vec3(0.17, 0.2, 0.3);
    vec2 p = vec2(vUv.x / max(0.5, uWide), vUv.y);
    float ax = abs(p.x);
    // The closed line: an "ω" curl blending to an upside-down arc as it frowns.
    float omega = 0.42 - 0.2 * sin(3.14159 * clamp(ax, 0.0, 1.0)) - 0.38;
    float frown = -0.1 - 0.35 * (1.0 - ax * ax);
    float lineY = mix(omega, frown, uFrown) * 1.0;
    float line = (1.0 - smoothstep(0.06, 0.1, abs(p.y - lineY))) * step(ax, 0.95);
    vec4 col = vec4(ink, line);
    if (uOpen > 0.02) {
      float hw = mix(0.34, 0.54, uOpen) * 1.6;
      float depth = 1.02 * uOpen;
      vec2 q = vec2(p.x / hw, (p.y - lineY + depth * 0.5) / (depth * 0.5 + 0.001));
      if (length(q) < 1.0 && p.y < lineY) {
        vec3 m = vec3(0.62, 0.17, 0.27);
        if (q.y < -0.3) m = vec3(0.95, 0.5, 0.57);
        col = vec4(m, 1.0);
      }
    } else if (uTongue > 0.02) {
      vec2 t = vec2((p.x - uTongueX * 0.6) / 0.22, (p.y - lineY + 0.16 * uTongue) / (0.16 * uTongue + 0.001));
      if (length(t) < 1.0) col = vec4(0.95, 0.5, 0.57, 1.0);
    }
    if (col.a < 0.02) discard;
    gl_FragColor = col;
    #include <colorspace_fragment>
  }
`;

const NOSE_FRAGMENT = /* glsl */ `
  uniform vec3 uColor;
  varying vec2 vUv;
  void main() {
    if (length(vUv) > 1.0) discard;
    gl_FragColor = vec4(uColor, 1.0);
    #include <colorspace_fragment>
  }
`;

/** @param {string} fragmentShader @param {Record<string, {value: any}>} uniforms */
function patchMaterial(fragmentShader, uniforms) {
  return new THREE.ShaderMaterial({
    vertexShader: PATCH_VERTEX, fragmentShader, uniforms, transparent: true, depthWrite: false,
    polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -4,
  });
}

/** @param {number} side -1 for the eye on the viewer's left */
export const eyeMaterial = (side) => patchMaterial(EYE_FRAGMENT, {
  uLid: { value: 0 }, uAnger: { value: 0 }, uLook: { value: new THREE.Vector2() }, uClosed: { value: 0 }, uSide: { value: side },
});
export const mouthMaterial = () => patchMaterial(MOUTH_FRAGMENT, {
  uOpen: { value: 0 }, uWide: { value: 1 }, uFrown: { value: 0 }, uTongue: { value: 0 }, uTongueX: { value: 0 },
});
export const noseMaterial = () => patchMaterial(NOSE_FRAGMENT, { uColor: { value: new THREE.Color(DIDI_COLORS.nose) } });
