// @ts-check
// The WebGL context an engine draws with, in the state of a fresh one. The pet page keeps a
// canvas, and so its context, from engine to engine of one kind (`contextKindOf` in the loader),
// while three.js takes a fresh context for granted as its renderer is made: it uploads its
// default textures with the pixel-store settings as it finds them (WebKit refuses a 3D upload
// with the flip or the premultiplication the last engine's pictures left on) and starts its
// state cache from a fresh context's values, so a blend, a bound buffer or a mask left behind
// would reach the new engine's frames.

/** @typedef {WebGLRenderingContext | WebGL2RenderingContext} GL */

/**
 * The canvas's WebGL context (WebGL 2 where there is one, as three.js asks), put back to the
 * state a fresh context starts in; null when the canvas gives none. A context the canvas already
 * carries comes with the attributes it was made with, whatever `attributes` says: the page gives
 * each kind of context its own canvas, and every engine of a kind asks for the same.
 * @param {HTMLCanvasElement} canvas @param {WebGLContextAttributes} attributes @returns {GL | null}
 */
export function freshContext(canvas, attributes) {
  const gl = canvas.getContext('webgl2', attributes) ?? canvas.getContext('webgl', attributes);
  if (gl && !gl.isContextLost()) resetContext(gl);
  return gl;
}

/**
 * Puts every piece of `gl`'s state that a draw or an upload reads back to its value in a fresh
 * context, and clears the drawing buffer as a fresh one starts. Objects are unbound, not deleted:
 * the engine before let go of its own, and what nothing binds any more is collected.
 * @param {GL} gl
 */
export function resetContext(gl) {
  const gl2 = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext ? gl : null;

  // How pixels are read and uploaded.
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.BROWSER_DEFAULT_WEBGL);
  gl.pixelStorei(gl.PACK_ALIGNMENT, 4);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
  if (gl2) {
    for (const p of [gl2.PACK_ROW_LENGTH, gl2.PACK_SKIP_PIXELS, gl2.PACK_SKIP_ROWS, gl2.UNPACK_ROW_LENGTH,
      gl2.UNPACK_IMAGE_HEIGHT, gl2.UNPACK_SKIP_PIXELS, gl2.UNPACK_SKIP_ROWS, gl2.UNPACK_SKIP_IMAGES]) gl2.pixelStorei(p, 0);
  }
  const ctx = /** @type {{drawingBufferColorSpace?: string, unpackColorSpace?: string}} */ (gl);
  if ('drawingBufferColorSpace' in ctx) ctx.drawingBufferColorSpace = 'srgb';
  if ('unpackColorSpace' in ctx) ctx.unpackColorSpace = 'srgb';

  // Vertex input: the default vertex array with every attribute off, at its constant default.
  if (gl2) gl2.bindVertexArray(null);
  else gl.getExtension('OES_vertex_array_object')?.bindVertexArrayOES(null);
  const instancing = gl2 ? null : gl.getExtension('ANGLE_instanced_arrays');
  gl.bindBuffer(gl.ARRAY_BUFFER, null);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, null);
  const attributes = gl.getParameter(gl.MAX_VERTEX_ATTRIBS);
  for (let i = 0; i < attributes; i++) {
    gl.disableVertexAttribArray(i);
    gl.vertexAttribPointer(i, 4, gl.FLOAT, false, 0, 0);
    gl.vertexAttrib4f(i, 0, 0, 0, 1);
    if (gl2) gl2.vertexAttribDivisor(i, 0);
    else instancing?.vertexAttribDivisorANGLE(i, 0);
  }

  // Buffers, textures, samplers, program and framebuffers: nothing bound, unit 0 active.
  if (gl2) {
    gl2.bindTransformFeedback(gl2.TRANSFORM_FEEDBACK, null);
    for (const [target, count] of [[gl2.UNIFORM_BUFFER, gl2.MAX_UNIFORM_BUFFER_BINDINGS],
      [gl2.TRANSFORM_FEEDBACK_BUFFER, gl2.MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS]]) {
      const n = gl2.getParameter(count);
      for (let i = 0; i < n; i++) gl2.bindBufferBase(target, i, null);
    }
    for (const target of [gl2.UNIFORM_BUFFER, gl2.TRANSFORM_FEEDBACK_BUFFER, gl2.COPY_READ_BUFFER, gl2.COPY_WRITE_BUFFER,
      gl2.PIXEL_PACK_BUFFER, gl2.PIXEL_UNPACK_BUFFER]) gl2.bindBuffer(target, null);
  }
  const targets = gl2 ? [gl.TEXTURE_2D, gl.TEXTURE_CUBE_MAP, gl2.TEXTURE_3D, gl2.TEXTURE_2D_ARRAY] : [gl.TEXTURE_2D, gl.TEXTURE_CUBE_MAP];
  const units = gl.getParameter(gl.MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  for (let i = 0; i < units; i++) {
    gl.activeTexture(gl.TEXTURE0 + i);
    for (const target of targets) gl.bindTexture(target, null);
    gl2?.bindSampler(i, null);
  }
  gl.activeTexture(gl.TEXTURE0);
  gl.useProgram(null);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.bindRenderbuffer(gl.RENDERBUFFER, null);
  if (gl2) {
    gl2.drawBuffers([gl2.BACK]);
    gl2.readBuffer(gl2.BACK);
  }

  // Fixed-function state.
  for (const cap of [gl.BLEND, gl.CULL_FACE, gl.DEPTH_TEST, gl.POLYGON_OFFSET_FILL, gl.SAMPLE_ALPHA_TO_COVERAGE,
    gl.SAMPLE_COVERAGE, gl.SCISSOR_TEST, gl.STENCIL_TEST]) gl.disable(cap);
  if (gl2) gl2.disable(gl2.RASTERIZER_DISCARD);
  gl.enable(gl.DITHER);
  gl.blendColor(0, 0, 0, 0);
  gl.blendEquation(gl.FUNC_ADD);
  gl.blendFunc(gl.ONE, gl.ZERO);
  gl.colorMask(true, true, true, true);
  gl.depthMask(true);
  gl.depthFunc(gl.LESS);
  gl.depthRange(0, 1);
  gl.stencilMask(0xffffffff);
  gl.stencilFunc(gl.ALWAYS, 0, 0xffffffff);
  gl.stencilOp(gl.KEEP, gl.KEEP, gl.KEEP);
  gl.cullFace(gl.BACK);
  gl.frontFace(gl.CCW);
  gl.lineWidth(1);
  gl.polygonOffset(0, 0);
  gl.sampleCoverage(1, false);
  gl.hint(gl.GENERATE_MIPMAP_HINT, gl.DONT_CARE);
  if (gl2) gl2.hint(gl2.FRAGMENT_SHADER_DERIVATIVE_HINT, gl2.DONT_CARE);
  gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
  gl.scissor(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);

  // An empty drawing buffer, then the clear values a fresh context has.
  gl.clearColor(0, 0, 0, 0);
  gl.clearDepth(1);
  gl.clearStencil(0);
  gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT | gl.STENCIL_BUFFER_BIT);
}
