// The didi's torso rebuild: posing the loft (ring-table blend, spine walk, haunch bulge, desk
// lift, 45 x 57 vertices) for a walk of changing postures, beside an anchor that writes the same
// vertex buffer straight from one fixed ring table (no blending, no lift): what the blending
// costs on top of merely filling the buffer. Medians of ROUNDS batches of N rebuilds.
// Usage: node bench/didi_loft.mjs [ROUNDS] [N]
import { poseLoft, RING_POINTS, RINGS, tables } from '../web/engines/didi/loft.js';

const ROUNDS = Number(process.argv[2] ?? 7);
const N = Number(process.argv[3] ?? 2000);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];

const positions = new Float32Array(RINGS * RING_POINTS * 3);
const scratch = { positions };
let sink = 0;

function ours(i) {
  const u = (i % 500) / 500;
  const { lift } = poseLoft({ k: u, lie: 0.4 * u * (1 - u), stretch: 0.2 * u * u, bob: 0.03 * Math.cos(i) }, scratch);
  sink += lift + positions[i % positions.length];
}

const fixed = tables().stand;
function anchor(i) {
  for (let r = 0; r < RINGS; r++) {
    const sp = Math.sin(fixed.phi[r]), cp = Math.cos(fixed.phi[r]);
    for (let j = 0; j < RING_POINTS; j++) {
      const a = j / RING_POINTS * Math.PI * 2;
      const o = (r * RING_POINTS + j) * 3;
      positions[o] = Math.cos(a) * fixed.w[r];
      positions[o + 1] = fixed.y[r] - Math.sin(a) * fixed.h[r] * sp;
      positions[o + 2] = fixed.z[r] + Math.sin(a) * fixed.h[r] * cp;
    }
  }
  sink += positions[i % positions.length];
}

const time = (fn) => {
  const start = process.hrtime.bigint();
  for (let i = 0; i < N; i++) fn(i);
  return Number(process.hrtime.bigint() - start) / 1e6 / N;
};
for (let i = 0; i < 3; i++) { time(ours); time(anchor); }
const a = [], b = [];
for (let r = 0; r < ROUNDS; r++) { a.push(time(ours)); b.push(time(anchor)); }
const o = median(a), n = median(b);
console.log(`didi loft rebuild (ms per posed torso, ${RINGS} x ${RING_POINTS} vertices, median of ${ROUNDS} x ${N}; ` +
  `anchor: the same buffer written from one fixed ring table): ${o.toFixed(4)} ms vs ${n.toFixed(4)} ms = ${(o / n).toFixed(2)}x`);
if (Number.isNaN(sink)) process.exit(1);
