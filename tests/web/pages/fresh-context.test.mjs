// The kit's fresh context in headless Chromium (SwiftShader WebGL 2): a context left with every
// piece of state a renderer can change set otherwise (pixel store, bindings, capabilities,
// blend, depth, stencil, masks, viewport, vertex arrays) reads, once put back, as a fresh
// context of the same page reads, makes no error doing so, and takes three.js's own first
// upload of a 3D texture, which the flip a picture upload leaves on had refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, webglFault } from './harness.mjs';

const suite = pageSuite();

/** In the page: a context of each kind of state made otherwise than fresh, then put back. */
async function dirtyThenReset() {
  const { freshContext } = await import('/engines/kit/fresh-context.js');
  const made = () => Object.assign(document.createElement('canvas'), { width: 64, height: 48 });
  const attributes = { alpha: true, stencil: true, preserveDrawingBuffer: true };
  const canvas = made();
  const gl = /** @type {WebGL2RenderingContext} */ (freshContext(canvas, attributes));

  // What a renderer and its uploads can leave behind, one piece of state after another, over a
  // picture in the drawing buffer.
  gl.clearColor(0, 1, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  const shader = (type, source) => { const s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s); return s; };
  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, 'attribute vec4 p; void main() { gl_Position = p; }'));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, 'void main() { gl_FragColor = vec4(1.0); }'));
  gl.linkProgram(program);
  gl.useProgram(program);
  for (const [p, v] of [[gl.UNPACK_FLIP_Y_WEBGL, true], [gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true],
    [gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE], [gl.PACK_ALIGNMENT, 8], [gl.UNPACK_ALIGNMENT, 1], [gl.PACK_ROW_LENGTH, 2],
    [gl.PACK_SKIP_PIXELS, 1], [gl.PACK_SKIP_ROWS, 1], [gl.UNPACK_ROW_LENGTH, 3], [gl.UNPACK_IMAGE_HEIGHT, 2],
    [gl.UNPACK_SKIP_PIXELS, 1], [gl.UNPACK_SKIP_ROWS, 1], [gl.UNPACK_SKIP_IMAGES, 1]]) gl.pixelStorei(p, v);
  for (const cap of [gl.BLEND, gl.CULL_FACE, gl.DEPTH_TEST, gl.POLYGON_OFFSET_FILL, gl.SAMPLE_ALPHA_TO_COVERAGE, gl.SAMPLE_COVERAGE,
    gl.SCISSOR_TEST, gl.STENCIL_TEST, gl.RASTERIZER_DISCARD]) gl.enable(cap);
  gl.disable(gl.DITHER);
  gl.blendColor(0.1, 0.2, 0.3, 0.4);
  gl.blendEquationSeparate(gl.FUNC_SUBTRACT, gl.MAX);
  gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE);
  gl.colorMask(false, true, false, true);
  gl.depthMask(false);
  gl.depthFunc(gl.GREATER);
  gl.depthRange(0.2, 0.8);
  gl.stencilMaskSeparate(gl.BACK, 3);
  gl.stencilFuncSeparate(gl.FRONT, gl.EQUAL, 1, 7);
  gl.stencilOpSeparate(gl.BACK, gl.INCR, gl.DECR, gl.INVERT);
  gl.cullFace(gl.FRONT);
  gl.frontFace(gl.CW);
  gl.polygonOffset(1, 2);
  gl.sampleCoverage(0.5, true);
  gl.hint(gl.GENERATE_MIPMAP_HINT, gl.NICEST);
  gl.hint(gl.FRAGMENT_SHADER_DERIVATIVE_HINT, gl.FASTEST);
  gl.viewport(1, 2, 3, 4);
  gl.scissor(4, 3, 2, 1);
  gl.clearColor(1, 0, 0, 1);
  gl.clearDepth(0.5);
  gl.clearStencil(1);
  const attribute = 3;
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.enableVertexAttribArray(attribute);
  gl.vertexAttribPointer(attribute, 2, gl.SHORT, true, 4, 8);
  gl.vertexAttribDivisor(attribute, 2);
  gl.vertexAttrib4f(attribute + 1, 1, 2, 3, 4);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, gl.createBuffer());
  for (const target of [gl.COPY_READ_BUFFER, gl.COPY_WRITE_BUFFER, gl.PIXEL_PACK_BUFFER, gl.PIXEL_UNPACK_BUFFER]) gl.bindBuffer(target, gl.createBuffer());
  gl.bindBufferBase(gl.UNIFORM_BUFFER, 1, gl.createBuffer());
  gl.bindBufferBase(gl.TRANSFORM_FEEDBACK_BUFFER, 0, gl.createBuffer());
  gl.bindVertexArray(gl.createVertexArray());
  for (const unit of [0, 5]) {
    gl.activeTexture(gl.TEXTURE0 + unit);
    for (const target of [gl.TEXTURE_2D, gl.TEXTURE_CUBE_MAP, gl.TEXTURE_3D, gl.TEXTURE_2D_ARRAY]) gl.bindTexture(target, gl.createTexture());
    gl.bindSampler(unit, gl.createSampler());
  }
  gl.bindRenderbuffer(gl.RENDERBUFFER, gl.createRenderbuffer());
  gl.drawBuffers([gl.NONE]);
  gl.readBuffer(gl.NONE);
  const framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, framebuffer);
  gl.bindFramebuffer(gl.READ_FRAMEBUFFER, framebuffer);
  const dirtyError = gl.getError();

  freshContext(canvas, attributes);
  const resetError = gl.getError();
  const fresh = made().getContext('webgl2', attributes);

  /** Every state value a context is asked for here, objects as whether one is bound. */
  const read = (c) => {
    const value = (v) => (v === null || typeof v !== 'object' ? v : ArrayBuffer.isView(v) ? Array.from(v) : 'an object');
    const names = ['UNPACK_FLIP_Y_WEBGL', 'UNPACK_PREMULTIPLY_ALPHA_WEBGL', 'UNPACK_COLORSPACE_CONVERSION_WEBGL', 'PACK_ALIGNMENT',
      'UNPACK_ALIGNMENT', 'PACK_ROW_LENGTH', 'PACK_SKIP_PIXELS', 'PACK_SKIP_ROWS', 'UNPACK_ROW_LENGTH', 'UNPACK_IMAGE_HEIGHT',
      'UNPACK_SKIP_PIXELS', 'UNPACK_SKIP_ROWS', 'UNPACK_SKIP_IMAGES', 'BLEND', 'CULL_FACE', 'DEPTH_TEST', 'POLYGON_OFFSET_FILL',
      'SAMPLE_ALPHA_TO_COVERAGE', 'SAMPLE_COVERAGE', 'SCISSOR_TEST', 'STENCIL_TEST', 'RASTERIZER_DISCARD', 'DITHER', 'BLEND_COLOR',
      'BLEND_EQUATION_RGB', 'BLEND_EQUATION_ALPHA', 'BLEND_SRC_RGB', 'BLEND_DST_RGB', 'BLEND_SRC_ALPHA', 'BLEND_DST_ALPHA',
      'COLOR_WRITEMASK', 'DEPTH_WRITEMASK', 'DEPTH_FUNC', 'DEPTH_RANGE', 'STENCIL_WRITEMASK', 'STENCIL_BACK_WRITEMASK',
      'STENCIL_FUNC', 'STENCIL_REF', 'STENCIL_VALUE_MASK', 'STENCIL_BACK_FUNC', 'STENCIL_BACK_REF', 'STENCIL_BACK_VALUE_MASK',
      'STENCIL_FAIL', 'STENCIL_PASS_DEPTH_FAIL', 'STENCIL_PASS_DEPTH_PASS', 'STENCIL_BACK_FAIL', 'STENCIL_BACK_PASS_DEPTH_FAIL',
      'STENCIL_BACK_PASS_DEPTH_PASS', 'CULL_FACE_MODE', 'FRONT_FACE', 'LINE_WIDTH', 'POLYGON_OFFSET_FACTOR', 'POLYGON_OFFSET_UNITS',
      'SAMPLE_COVERAGE_VALUE', 'SAMPLE_COVERAGE_INVERT', 'GENERATE_MIPMAP_HINT', 'FRAGMENT_SHADER_DERIVATIVE_HINT', 'VIEWPORT',
      'SCISSOR_BOX', 'COLOR_CLEAR_VALUE', 'DEPTH_CLEAR_VALUE', 'STENCIL_CLEAR_VALUE', 'CURRENT_PROGRAM', 'ARRAY_BUFFER_BINDING',
      'ELEMENT_ARRAY_BUFFER_BINDING', 'COPY_READ_BUFFER_BINDING', 'COPY_WRITE_BUFFER_BINDING', 'PIXEL_PACK_BUFFER_BINDING',
      'PIXEL_UNPACK_BUFFER_BINDING', 'UNIFORM_BUFFER_BINDING', 'TRANSFORM_FEEDBACK_BUFFER_BINDING', 'VERTEX_ARRAY_BINDING',
      'ACTIVE_TEXTURE', 'RENDERBUFFER_BINDING', 'DRAW_FRAMEBUFFER_BINDING', 'READ_FRAMEBUFFER_BINDING', 'READ_BUFFER', 'DRAW_BUFFER0'];
    const state = Object.fromEntries(names.map((n) => [n, value(c.getParameter(c[n]))]));
    state.uniformBlock1 = value(c.getIndexedParameter(c.UNIFORM_BUFFER_BINDING, 1));
    state.feedback0 = value(c.getIndexedParameter(c.TRANSFORM_FEEDBACK_BUFFER_BINDING, 0));
    for (const unit of [0, 5]) {
      c.activeTexture(c.TEXTURE0 + unit);
      for (const n of ['TEXTURE_BINDING_2D', 'TEXTURE_BINDING_CUBE_MAP', 'TEXTURE_BINDING_3D', 'TEXTURE_BINDING_2D_ARRAY', 'SAMPLER_BINDING']) {
        state[`${n}@${unit}`] = value(c.getParameter(c[n]));
      }
    }
    c.activeTexture(c.TEXTURE0);
    for (const i of [attribute, attribute + 1]) {
      for (const n of ['VERTEX_ATTRIB_ARRAY_ENABLED', 'VERTEX_ATTRIB_ARRAY_SIZE', 'VERTEX_ATTRIB_ARRAY_TYPE', 'VERTEX_ATTRIB_ARRAY_NORMALIZED',
        'VERTEX_ATTRIB_ARRAY_STRIDE', 'VERTEX_ATTRIB_ARRAY_DIVISOR', 'VERTEX_ATTRIB_ARRAY_BUFFER_BINDING', 'CURRENT_VERTEX_ATTRIB']) {
        state[`${n}@${i}`] = value(c.getVertexAttrib(i, c[n]));
      }
      state[`offset@${i}`] = c.getVertexAttribOffset(i, c.VERTEX_ATTRIB_ARRAY_POINTER);
    }
    // The drawing buffer as a fresh one holds it: empty.
    const pixel = new Uint8Array(4);
    c.readPixels(0, 0, 1, 1, c.RGBA, c.UNSIGNED_BYTE, pixel);
    state.pixel = Array.from(pixel);
    return state;
  };
  const kept = read(gl);
  const expected = read(fresh);

  // three.js's first 3D upload as it makes its renderer, refused while the flip was left on.
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
  gl.clearColor(0, 0, 1, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  freshContext(canvas, attributes);
  gl.bindTexture(gl.TEXTURE_3D, gl.createTexture());
  gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA, 1, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
  return { dirtyError, resetError, uploadError: gl.getError(), kept, expected };
}

test('a context put back reads as a fresh one and takes a 3D upload after a flipped one', async () => {
  const page = await suite.browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' || webglFault(m.text())) problems.push(m.text()); });
  // Any address of the test server's origin will do: the module is imported from there.
  await page.goto(`${suite.server.base}/engines/kit/fresh-context.js`);
  const r = await page.evaluate(dirtyThenReset);
  assert.equal(r.dirtyError, 0, 'the state was set without an error');
  assert.equal(r.resetError, 0, 'putting it back makes no error');
  assert.deepEqual(r.kept, r.expected);
  assert.equal(r.uploadError, 0, 'the 3D upload taken');
  assert.deepEqual(problems, []);
  await page.close();
});
