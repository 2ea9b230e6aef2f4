// The real program under a virtual display, with keys, clicks and pointer moves made by
// xdotool as a keyboard and mouse would make them: they reach the bridge's event stream as
// "input" and "pointer" messages with the right labels, and window "main" takes no clicks
// (its input shape is empty) while the pointer is away from the pet. MIZZLET_BIN names the
// executable; MIZZLET_INPUT_SHAPE the probe that reads a window's input shape.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';

import { freePort, startDesktop, tempHome, timeLeft, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const SHAPE_PROBE = process.env.MIZZLET_INPUT_SHAPE;

let desktop;
let home;

function run(file, args) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env: desktop.xenv, timeout: timeLeft() }, (error, stdout, stderr) => {
      if (error) return reject(new Error(`${file} ${args.join(' ')}: ${error.message} ${stderr}`));
      resolve(stdout);
    });
  });
}
const xdotool = (...args) => run('xdotool', args);

// Window "main" ("Mizzlet") and the number of rectangles of its input shape.
async function petWindow() {
  const line = (await run(SHAPE_PROBE, ['Mizzlet'])).trim().split('\n')[0];
  if (!line) return undefined;
  const [id, rectangles] = line.split(' ').map(Number);
  return { id, rectangles };
}

// The bridge's event stream, its messages collected as they come.
function openStream(port, key) {
  const stream = { messages: [], text: '' };
  stream.socket = net.connect(port, '127.0.0.1');
  stream.socket.setEncoding('utf8');
  stream.socket.on('data', (chunk) => {
    stream.text += chunk;
    let split;
    while ((split = stream.text.indexOf('\n\n')) >= 0) {
      const frame = stream.text.slice(0, split);
      stream.text = stream.text.slice(split + 2);
      const data = frame.slice(frame.indexOf('data: '));
      if (data.startsWith('data: ')) stream.messages.push(JSON.parse(data.slice(6)));
    }
  });
  stream.socket.on('error', () => {});
  stream.socket.write(`GET /events?key=${key} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
  return stream;
}

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  assert.ok(SHAPE_PROBE, 'MIZZLET_INPUT_SHAPE must name the input shape probe');
  home = await tempHome('mizzlet-input-e2e-');
  const port = await freePort();
  desktop = startDesktop(BIN, { ...home.env, MIZZLET_PORT: String(port) });
  desktop.port = port;
  const keyFile = path.join(home.path, '.config/mizzlet/bridge/obs.key');
  const ready = await waitFor('the bridge and the pet window', async () => {
    if (!desktop.running) return 'ended';
    if (!desktop.display()) return undefined;
    desktop.xenv = desktop.display();
    desktop.obsKey = await readFile(keyFile, 'utf8');
    return (await petWindow()) ? 'ready' : undefined;
  });
  assert.equal(ready, 'ready', `the program ended early:\n${desktop.stdout}${desktop.stderr}`);
});

after(async () => {
  await desktop?.stop();
  await home?.remove();
});

test('window "main" lets every click through while the pointer is away from the pet', async () => {
  await xdotool('mousemove', '5', '5');
  const pet = await waitFor('an empty input shape on window "main"', async () => {
    const w = await petWindow();
    return w && w.rectangles === 0 ? w : undefined;
  });
  assert.equal(pet.rectangles, 0);
});

test('keys, clicks and moves reach the event stream with their labels', async () => {
  const stream = openStream(desktop.port, desktop.obsKey);
  try {
    await waitFor('the stream\'s snapshot', async () => stream.messages.some((m) => m.type === 'snapshot'));
    // Keys go where the focus is: the pet window, as when the user clicked it.
    const pet = await petWindow();
    await xdotool('windowfocus', '--sync', String(pet.id));
    const inputs = () => stream.messages.filter((m) => m.type === 'input').map((m) => m.payload);
    const has = (payload) => inputs().some((p) => JSON.stringify(p) === JSON.stringify(payload));
    // The program listens to the keyboard before its bridge serves the stream: every key from
    // now on is heard.
    const from = inputs().length;
    await xdotool('key', 'a', 'Return', 'Delete', 'bracketleft');
    await xdotool('mousemove', '40', '60');
    await xdotool('click', '3');
    await waitFor('the right button on the stream', async () => has({ button: 'right', kind: 'mouseup', label: '' }));
    const keys = inputs().slice(from).filter((p) => p.kind.startsWith('key')).map((p) => `${p.kind}:${p.label}`);
    assert.deepEqual(keys, ['keydown:a', 'keyup:a', 'keydown:ret', 'keyup:ret', 'keydown:[', 'keyup:[']);
    assert.ok(has({ button: 'right', kind: 'mousedown', label: '' }));
    await waitFor('the pointer on the stream', async () =>
      stream.messages.some((m) => m.type === 'pointer' && m.payload.x === 40 && m.payload.y === 60));
  } finally {
    stream.socket.destroy();
  }
});
