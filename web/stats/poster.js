// @ts-check
// The daily poster: a 960 x 600 PNG. The left third is the pet on a lit stage with its name
// plate; the right two thirds an editorial page of the day's figures. Dark or light, coloured
// by the pet's skin. Drawn on a canvas the caller may supply (tests pass a recording one).

import {
  computeKeloAchievements, formatTokens, grouped, formatChineseWords, formatFocus, stripEmoji, todayKey, HOME_URL,
} from './day-stats.js';
import { APP_VERSION } from '../shared/version.js';

/** @typedef {import('./day-stats.js').StatsSnapshot} StatsSnapshot */
/** @typedef {import('./day-stats.js').DailyAiUsage} DailyAiUsage */
/** @typedef {{mat: string, sheet: string, stageA: string, stageB: string, accent: string, glow: string,
 *   ink1: string, ink2: string, ink3: string}} PosterPalette */
/** @typedef {{width: number, height: number, getContext(kind: '2d'): any, toDataURL(type?: string): string}} PosterCanvas */

export const POSTER_WIDTH = 960;
export const POSTER_HEIGHT = 600;
export const LICENCE_TAG = 'MIT';

/** @type {Record<string, {edition: string, cnName: string, enName: string}>} */
export const SKIN_CARD_THEME = {
  didi: { edition: 'NO.01 · STARLIGHT', cnName: '迪莫', enName: 'Starlight Didi' },
  cat: { edition: 'NO.02 · KURO NOIR', cnName: '小黑', enName: 'Classic Kuro' },
  doll: { edition: 'NO.04 · COZY HOODIE', cnName: '帽兜娃娃', enName: 'Hoodie Doll' },
  usagi: { edition: 'NO.05 · YAHA! SERIES', cnName: '乌萨奇', enName: 'YAHA! Usagi' },
  hellokitty: { edition: 'NO.06 · SANRIO CLASSIC', cnName: 'Hello Kitty', enName: 'Sanrio Classic' },
  rilakkuma: { edition: 'NO.07 · HONEY CAFE', cnName: '轻松熊', enName: 'Honey Cafe Rilakkuma' },
  capybara: { edition: 'NO.08 · CITRUS ZEN', cnName: '水豚噜噜', enName: 'Citrus Zen Lulu' },
};

// Each skin's dark and light poster, nine colours each in the order P names them.
const SKIN_COLOURS = {
  didi: ['#090c14 #101521 #1a243b #0c111d #e2b866 #6ca6e8 #f5f4f0 #cfd4de #828b9c', '#e7ebf1 #f8f9fb #ffffff #edf2f9 #284b82 #7ca8df #181c24 #3d4656 #737d8f'],
  cat: ['#0b0b0d #131317 #242228 #0f0f12 #dfb058 #e6ba65 #f5f1e8 #d0cbc2 #87827b', '#e8e4dc #f8f6f1 #ffffff #f0ece3 #8c5c17 #d6a954 #1d1b18 #47423a #7c756b'],
  doll: ['#0c0f17 #141925 #222b40 #10141f #e89282 #7ca5e0 #f6f2ed #d2cdd6 #888796', '#ebe7e2 #f9f7f4 #ffffff #f1ece6 #a84a3d #7ea1d4 #1f1c1a #4b4540 #7d766f'],
  usagi: ['#100c09 #191410 #2f2319 #14100c #efc563 #f4cd74 #faf4ea #dad0c3 #94887a', '#eee6d8 #fbf8f1 #ffffff #f5ecd9 #a46212 #ecc25d #231c14 #514537 #867969'],
  hellokitty: ['#120b0f #1b1117 #341b27 #160d12 #f0859f #f294ab #fbf3f5 #decad0 #988189', '#f0e5e8 #fcf8f9 #ffffff #f7eaee #b52d52 #ed8fa7 #24171b #543f46 #8a737b'],
  rilakkuma: ['#0f0b08 #18120d #312113 #130e09 #e6b868 #f0c878 #f9f3e9 #d8cec0 #918475', '#ede4d5 #fbf7ef #ffffff #f3e8d4 #985a14 #e6b65e #231910 #524234 #877666'],
  capybara: ['#110c07 #1b140d #352312 #140e08 #f7b948 #ffd55a #faf4e8 #dbd0bf #948673', '#f1e9d8 #fdfaf2 #ffffff #f8eed6 #b85a0c #f2aa36 #24190e #544332 #8a7865'],
};
const P = (/** @type {string} */ colours) => {
  const c = colours.split(' ');
  return { mat: c[0], sheet: c[1], stageA: c[2], stageB: c[3], accent: c[4], glow: c[5], ink1: c[6], ink2: c[7], ink3: c[8] };
};
/** @type {Record<string, {dark: PosterPalette, light: PosterPalette}>} */
export const POSTER_PALETTES = Object.fromEntries(
  Object.entries(SKIN_COLOURS).map(([id, [dark, light]]) => [id, { dark: P(dark), light: P(light) }]));

const TOOL_COLOURS = {
  dark: { antigravity: '#d8b46c', claude: '#d4856a', codex: '#7cb59a', orca: '#5eead4' },
  light: { antigravity: '#9d6b26', claude: '#b8563c', codex: '#36785d', orca: '#0f766e' },
};

const SANS = "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'PingFang SC', 'Helvetica Neue', sans-serif";
const DISPLAY = "-apple-system, BlinkMacSystemFont, 'SF Pro Display', 'PingFang SC', sans-serif";
const MONO = "ui-monospace, SFMono-Regular, 'SF Mono', Menlo, monospace";

/** @param {string} hex @param {number} a */
export function rgba(hex, a) {
  const m = /^#([0-9a-f]{6})$/i.exec(String(hex));
  if (!m) return `rgba(56, 189, 248, ${a})`;
  const v = parseInt(m[1], 16);
  return `rgba(${(v >> 16) & 255}, ${(v >> 8) & 255}, ${v & 255}, ${a})`;
}

/** @param {string | undefined} id */
export function skinThemeId(id) {
  const skin = id || 'capybara';
  return skin in SKIN_CARD_THEME ? skin : 'didi';
}

/** The pet's tight box by the alpha rule; the whole canvas when nothing reads. @param {any} canvas @param {() => PosterCanvas} makeCanvas */
export function tightPetBox(canvas, makeCanvas) {
  const w = canvas?.width | 0, h = canvas?.height | 0;
  if (!w || !h) return null;
  const whole = { x: 0, y: 0, w, h };
  try {
    const buf = makeCanvas();
    buf.width = w;
    buf.height = h;
    const bctx = buf.getContext('2d');
    bctx.drawImage(canvas, 0, 0);
    const data = bctx.getImageData(0, 0, w, h).data;
    const step = Math.max(1, Math.floor(Math.min(w, h) / 280));
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let y = 0; y < h; y += step)
      for (let x = 0; x < w; x += step)
        if (data[(y * w + x) * 4 + 3] > 18) {
          if (x < x0) x0 = x;
          if (y < y0) y0 = y;
          if (x > x1) x1 = x;
          if (y > y1) y1 = y;
        }
    if (!(x1 - x0 > 8 && y1 - y0 > 8)) return { ...whole, source: buf };
    x1 += step;
    y1 += step;
    const padX = Math.round((x1 - x0) * 0.035), padY = Math.round((y1 - y0) * 0.035);
    const bx = Math.max(0, x0 - padX), by = Math.max(0, y0 - padY);
    const bx1 = Math.min(w, x1 + padX), by1 = Math.min(h, y1 + padY);
    return { x: bx, y: by, w: bx1 - bx, h: by1 - by, source: buf };
  } catch {
    return { ...whole, source: canvas };
  }
}

/** @type {Map<string, any>} */
const grainTiles = new Map();
/** @param {boolean} light @param {() => PosterCanvas} makeCanvas */
function grainTile(light, makeCanvas) {
  const key = light ? 'light' : 'dark';
  if (grainTiles.has(key)) return grainTiles.get(key);
  const tile = makeCanvas();
  tile.width = 96;
  tile.height = 96;
  const tctx = tile.getContext('2d');
  const img = tctx.createImageData(96, 96);
  let seed = light ? 1337 : 7331;
  for (let i = 0; i < 96 * 96; i += 1) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    const v = seed >>> 24;
    const o = i * 4;
    if (light) {
      const dot = v < 128;
      img.data[o] = dot ? 40 : 255;
      img.data[o + 1] = dot ? 32 : 252;
      img.data[o + 2] = dot ? 24 : 246;
      img.data[o + 3] = dot ? 6 : 8;
    } else if (v > 140) {
      img.data[o] = 255;
      img.data[o + 1] = 248;
      img.data[o + 2] = 236;
      img.data[o + 3] = 7;
    }
  }
  tctx.putImageData(img, 0, 0);
  grainTiles.set(key, tile);
  return tile;
}

/** @param {any} ctx @param {number} x @param {number} y @param {number} w @param {number} h @param {number} r */
function roundRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

// Where the poster's parts sit (px on the 960 x 600 canvas): the sheet over the mat, the stage
// panel on its left with the stage's inner margins and centre line, the page of figures on its
// right, and the stage's lit box and floor.
const SHEET = Object.freeze({ x: 18, y: 18, w: 924, h: 564, r: 20 });
const STAGE = Object.freeze({ x: 18, w: 358, left: 42, right: 352, centreX: 197, lightTop: 70, lightH: 410, floorY: 480 });
const PAGE = Object.freeze({ left: 410, right: 912, width: 502 });

/**
 * The ink for one poster: the context, the palette and the shared hairline and callout colours,
 * with the three small drawing helpers every section uses.
 * @param {any} ctx @param {PosterPalette} pal @param {boolean} light
 */
function posterPen(ctx, pal, light) {
  const hair = light ? 'rgba(28, 22, 16, 0.11)' : 'rgba(255, 248, 236, 0.11)';
  /** @param {string} font @param {string} color @param {CanvasTextAlign} [align] */
  const font = (font, color, align = 'left') => {
    ctx.font = font;
    ctx.fillStyle = color;
    ctx.textAlign = align;
  };
  /** @param {string} text @param {number} x @param {number} y @param {number} [max] */
  const text = (text, x, y, max) => (max === undefined ? ctx.fillText(text, x, y) : ctx.fillText(text, x, y, max));
  /** @param {number} x0 @param {number} y0 @param {number} x1 @param {number} y1 @param {string} [color] @param {number} [width] */
  const line = (x0, y0, x1, y1, color = hair, width = 0.75) => {
    ctx.strokeStyle = color;
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
  };
  return {
    ctx, pal, light, hair,
    strong: light ? 'rgba(28, 22, 16, 0.19)' : 'rgba(255, 248, 236, 0.19)',
    calloutFill: rgba(pal.accent, light ? 0.065 : 0.09),
    calloutStroke: rgba(pal.accent, light ? 0.22 : 0.26),
    track: light ? 'rgba(28, 22, 16, 0.08)' : 'rgba(255, 248, 236, 0.09)',
    font, text, line,
  };
}
/** @typedef {ReturnType<typeof posterPen>} PosterPen */

/**
 * The day's figures the poster prints, read defensively from the statistics and the AI usage.
 * @param {Partial<StatsSnapshot>} s @param {DailyAiUsage} u @param {number | undefined} perspectiveIndex
 */
function posterFigures(s, u, perspectiveIndex) {
  const num = (/** @type {unknown} */ v) => (typeof v === 'number' && Number.isFinite(v) ? Math.max(0, v) : 0);
  const total = num(u.total_tokens), inputT = num(u.input_tokens), output = num(u.output_tokens), cache = num(u.cache_tokens);
  const turns = Math.max(num(u.total_turns), num(s.aiTotal));
  const tools = Array.isArray(u.tools) ? u.tools : [];
  const topName = tools[0]?.name || s.topAi || '待触发';
  const keys = num(s.keys), clicks = num(s.clicks), peak = num(s.peakKpm), pets = num(s.pets);
  const focusMins = num(s.focusMins), streak = Math.max(1, num(s.streakDays));
  const ach = computeKeloAchievements({
    keys, clicks, peakKpm: peak, pets, strikes: s.strikes, focusMins, streakDays: streak, aiTurns: turns,
    totalTokens: total, inputTokens: inputT, outputTokens: output, cacheTokens: cache, perspectiveIndex,
  });
  return { num, total, output, turns, tools, topName, keys, clicks, peak, pets, focusMins, streak, ach,
    clicksG: grouped(clicks), focus: formatFocus(focusMins) };
}
/** @typedef {ReturnType<typeof posterFigures>} PosterFigures */

/** The mat under the sheet and its glow. @param {PosterPen} pen */
function drawMat({ ctx, pal, light }) {
  ctx.fillStyle = pal.mat;
  ctx.fillRect(0, 0, POSTER_WIDTH, POSTER_HEIGHT);
  const matGlow = ctx.createRadialGradient(210, 290, 20, 210, 290, 420);
  matGlow.addColorStop(0, rgba(pal.glow, light ? 0.14 : 0.16));
  matGlow.addColorStop(1, rgba(pal.glow, 0));
  ctx.fillStyle = matGlow;
  ctx.fillRect(0, 0, POSTER_WIDTH, POSTER_HEIGHT);
}

/** The sheet with its shadow; then clips what follows to it (the caller restores). @param {PosterPen} pen */
function drawSheetAndClip({ ctx, pal, light }) {
  ctx.save();
  ctx.shadowBlur = 24;
  ctx.shadowOffsetY = 8;
  ctx.shadowColor = light ? 'rgba(24, 18, 12, 0.10)' : 'rgba(0, 0, 0, 0.45)';
  roundRect(ctx, SHEET.x, SHEET.y, SHEET.w, SHEET.h, SHEET.r);
  ctx.fillStyle = pal.sheet;
  ctx.fill();
  ctx.restore();
  ctx.save();
  roundRect(ctx, SHEET.x, SHEET.y, SHEET.w, SHEET.h, SHEET.r);
  ctx.clip();
}

/** The stage panel's gradient and its top line with the date. @param {PosterPen} pen @param {string} date */
function drawStageHeader({ ctx, pal, font, text, line }, date) {
  const stageGrad = ctx.createLinearGradient(0, 18, 0, 582);
  stageGrad.addColorStop(0, pal.stageA);
  stageGrad.addColorStop(0.68, pal.stageB);
  stageGrad.addColorStop(1, pal.sheet);
  ctx.fillStyle = stageGrad;
  ctx.fillRect(STAGE.x, 18, STAGE.w, 564);
  font(`650 10.5px ${MONO}`, pal.ink3);
  text('MIZZLET · 3D', 44, 46);
  font(`500 10.5px ${MONO}`, pal.ink3, 'right');
  text(date, STAGE.right, 46);
  line(STAGE.left, 64, STAGE.right, 64);
}

/**
 * Where the pet stands on the stage: its box scaled into the lit area, the desk line under its
 * feet and the halo's centre (fixed places without a pet).
 * @param {ReturnType<typeof tightPetBox>} pet
 */
function placePet(pet) {
  let petW = 0, petH = 0, petX = 0, petTop = 0;
  if (pet) {
    const k = Math.min(306 / pet.w, 368 / pet.h);
    petW = pet.w * k;
    petH = pet.h * k;
    petX = STAGE.centreX - petW / 2;
    petTop = Math.max(86, Math.min(452 - petH, STAGE.lightTop + (392 - petH) * 0.53));
  }
  const deskY = pet ? Math.min(444, Math.max(372, Math.round(petTop + petH - 26))) : 424;
  const haloY = pet ? petTop + 0.42 * petH : STAGE.lightTop + 0.44 * STAGE.lightH;
  return { petW, petH, petX, petTop, deskY, haloY };
}
/** @typedef {ReturnType<typeof placePet>} PetPlace */

/** The spotlight, the halo ring, the corner marks and the desk. @param {PosterPen} pen @param {PetPlace} place */
function drawStageLights({ ctx, pal, light, line, strong }, { deskY, haloY }) {
  const spot = ctx.createRadialGradient(STAGE.centreX, haloY, 8, STAGE.centreX, haloY, 172);
  spot.addColorStop(0, rgba(pal.glow, light ? 0.22 : 0.26));
  spot.addColorStop(0.55, rgba(pal.accent, light ? 0.08 : 0.09));
  spot.addColorStop(1, rgba(pal.accent, 0));
  ctx.fillStyle = spot;
  ctx.fillRect(STAGE.x, STAGE.lightTop, STAGE.w, STAGE.lightH);
  ctx.strokeStyle = rgba(pal.accent, light ? 0.2 : 0.18);
  ctx.lineWidth = 0.85;
  ctx.beginPath();
  ctx.arc(STAGE.centreX, haloY, 114, 0, Math.PI * 2);
  ctx.stroke();
  for (const [cx, cy, dx, dy] of [[42, 78, 1, 1], [352, 78, -1, 1], [42, 472, 1, -1], [352, 472, -1, -1]]) {
    line(cx, cy, cx + 7 * dx, cy, strong);
    line(cx, cy, cx, cy + 7 * dy, strong);
  }
  const desk = ctx.createLinearGradient(0, deskY, 0, STAGE.floorY);
  desk.addColorStop(0, light ? rgba(pal.accent, 0.055) : rgba(pal.stageA, 0.55));
  desk.addColorStop(1, light ? rgba(pal.accent, 0.015) : 'rgba(0, 0, 0, 0.25)');
  ctx.fillStyle = desk;
  ctx.fillRect(STAGE.x, deskY, STAGE.w, STAGE.floorY - deskY);
  const deskLine = ctx.createLinearGradient(STAGE.left, 0, STAGE.right, 0);
  deskLine.addColorStop(0, rgba(pal.accent, 0));
  deskLine.addColorStop(0.5, rgba(pal.accent, light ? 0.34 : 0.38));
  deskLine.addColorStop(1, rgba(pal.accent, 0));
  ctx.fillStyle = deskLine;
  ctx.fillRect(STAGE.left, deskY, 310, 1);
}

/**
 * The pet's shadow on the floor and the pet itself.
 * @param {PosterPen} pen @param {NonNullable<ReturnType<typeof tightPetBox>>} pet @param {PetPlace} place
 */
function drawPet({ ctx, light }, pet, { petW, petH, petX, petTop }) {
  const shadowY = Math.min(468, petTop + petH - 4);
  const shadowW = Math.min(302, Math.max(144, 0.86 * petW));
  ctx.save();
  ctx.translate(STAGE.centreX, shadowY);
  ctx.scale(1, 0.19);
  const floor = ctx.createRadialGradient(0, 0, 0, 0, 0, shadowW / 2);
  floor.addColorStop(0, light ? 'rgba(24, 18, 12, 0.22)' : 'rgba(0, 0, 0, 0.65)');
  floor.addColorStop(0.62, light ? 'rgba(24, 18, 12, 0.07)' : 'rgba(0, 0, 0, 0.20)');
  floor.addColorStop(1, 'rgba(0, 0, 0, 0)');
  ctx.fillStyle = floor;
  ctx.beginPath();
  ctx.arc(0, 0, shadowW / 2, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
  ctx.save();
  ctx.shadowBlur = 14;
  ctx.shadowOffsetY = 5;
  ctx.shadowColor = light ? 'rgba(24, 18, 12, 0.12)' : 'rgba(0, 0, 0, 0.42)';
  ctx.drawImage(pet.source, pet.x, pet.y, pet.w, pet.h, petX, petTop, petW, petH);
  ctx.restore();
}

/**
 * The name plate under the stage: the pet's names, the edition, the companionship line and the
 * stage plaque; then the rule between the stage and the page.
 * @param {PosterPen} pen @param {{cnName: string, enName: string, edition: string}} card @param {string | undefined} themeName
 * @param {PosterFigures} f
 */
function drawNamePlate({ pal, font, text, line }, card, themeName, { streak, pets, ach }) {
  line(STAGE.left, STAGE.floorY, STAGE.right, STAGE.floorY);
  line(STAGE.left, 547, STAGE.right, 547);
  font(`700 18px ${DISPLAY}`, pal.ink1);
  text(card.cnName, 44, 508);
  font(`500 10.5px ${MONO}`, pal.accent, 'right');
  text(themeName || card.edition, STAGE.right, 509, 175);
  font(`500 11px ${SANS}`, pal.ink3);
  text(card.enName, 44, 531, 248);
  font(`500 11px ${SANS}`, pal.ink3, 'right');
  text(streak >= 2 ? `陪伴 ${streak} 天 · 摸头 ${pets} 次` : `摸头 ${pets} 次`, STAGE.right, 531, 175);
  font(`550 11px ${SANS}`, pal.ink2);
  text(stripEmoji(ach.stagePlaque), 44, 564, 306);
  line(376, 36, 376, 564);
}

/** The page's kicker, title and badge plate. @param {PosterPen} pen @param {PosterFigures} f */
function drawPageHeader({ ctx, pal, font, text, line, calloutFill, calloutStroke }, { ach }) {
  const hasAi = ach.hasAi;
  font(`650 10.5px ${MONO}`, pal.accent);
  text(hasAi ? 'KELO CODING · DAILY ARCHIVE' : 'DAILY FOCUS · DESK ARCHIVE', PAGE.left, 46);
  font(`800 26px ${DISPLAY}`, pal.ink1);
  text(hasAi ? '今日桌面编码战报' : '今日桌面专注战报', PAGE.left, 78);
  const badge = stripEmoji(ach.badge) || '桌面拍档';
  ctx.font = `650 11.5px ${SANS}`;
  const plateW = Math.max(96, ctx.measureText(badge).width + 34);
  const plateX = PAGE.right - plateW;
  roundRect(ctx, plateX, 58, plateW, 28, 7);
  ctx.fillStyle = calloutFill;
  ctx.fill();
  ctx.strokeStyle = calloutStroke;
  ctx.lineWidth = 0.9;
  ctx.stroke();
  ctx.save();
  ctx.translate(plateX + 13, 72);
  ctx.rotate(Math.PI / 4);
  ctx.fillStyle = pal.accent;
  ctx.fillRect(-3, -3, 6, 6);
  ctx.restore();
  font(`650 11.5px ${SANS}`, pal.ink1);
  text(badge, plateX + 23, 72.5);
  line(PAGE.left, 112, PAGE.right, 112);
}

const LABEL_FONT = `600 11px ${SANS}`, VALUE_FONT = `800 48px ${DISPLAY}`, NOTE_FONT = `500 11.5px ${SANS}`;

/** The two big numbers: the tokens (or focus, or clicks) and the keys. @param {PosterPen} pen @param {PosterFigures} f */
function drawBigNumbers({ pal, font, text, line }, f) {
  const { total, output, turns, keys, clicks, peak, pets, focusMins, streak, ach, clicksG, focus } = f;
  if (total <= 0 && (focusMins > 0 || clicks > 0)) {
    font(LABEL_FONT, pal.ink3);
    text(focusMins > 0 ? '今日累计专注时长' : '今日鼠标互动点击', PAGE.left, 136);
    font(VALUE_FONT, pal.ink1);
    text(focusMins > 0 ? focus : clicksG, PAGE.left, 180, 284);
    const note = focusMins > 0 && clicks > 0 ? `鼠标点击 ${clicksG} 次 · 陪伴第 ${streak} 天`
      : focusMins > 0 ? `陪伴第 ${streak} 天 · 100% 纯本地统计` : `陪伴第 ${streak} 天 · 使用 AI 助手自动统计 Token`;
    font(NOTE_FONT, pal.ink3);
    text(note, PAGE.left, 218, 284);
  } else {
    font(LABEL_FONT, pal.ink3);
    text('今日 AI 实测吞吐 · TOKEN', PAGE.left, 136);
    font(VALUE_FONT, total > 0 ? pal.ink1 : pal.ink3);
    text(total > 0 ? formatTokens(total) : '0', PAGE.left, 180, 284);
    const note = total > 0
      ? `输出 ${formatTokens(output)}${ach.aiOutputChars > 0 ? `（写 ≈ ${formatChineseWords(ach.aiOutputChars, true)}）` : ''} · 缓存 ${ach.cacheHitPct}% 复用`
      : '使用 Claude / Codex / Antigravity / Orca 自动统计';
    font(NOTE_FONT, pal.ink3);
    text(note, PAGE.left, 218, 284);
  }
  line(708, 132, 708, 226);
  font(LABEL_FONT, pal.ink3);
  text('亲手敲击按键', 732, 136);
  font(VALUE_FONT, pal.accent);
  text(grouped(keys), 732, 180, 284);
  const keysNote = ach.hasAi
    ? keys > 0 ? `约 ${ach.handWordsText} · 巅峰 ${peak} KPM · ${turns} 轮协同` : `巅峰 ${peak} KPM · ${turns} 轮协同`
    : keys > 0 ? `约 ${ach.handWordsText} · 巅峰 ${peak} KPM` : `巅峰 ${peak} KPM · 摸头 ${pets} 次`;
  font(NOTE_FONT, pal.ink3);
  text(keysNote, 732, 218, 284);
  line(PAGE.left, 242, PAGE.right, 242);
}

/** The headline bar: the perspective's tag pill and its sentence, shrunk to fit. @param {PosterPen} pen @param {PosterFigures} f */
function drawHeadline({ ctx, pal, light, font, text, calloutFill, calloutStroke }, { ach }) {
  roundRect(ctx, PAGE.left, 260, PAGE.width, 44, 10);
  ctx.fillStyle = calloutFill;
  ctx.fill();
  ctx.strokeStyle = calloutStroke;
  ctx.lineWidth = 0.75;
  ctx.stroke();
  const tag = stripEmoji(ach.primary.tag) || '今日成果';
  ctx.font = `700 10.5px ${SANS}`;
  const pillW = Math.max(66, ctx.measureText(tag).width + 18);
  roundRect(ctx, 422, 271, pillW, 22, 5);
  ctx.fillStyle = rgba(pal.accent, light ? 0.14 : 0.2);
  ctx.fill();
  font(`700 10.5px ${SANS}`, pal.accent, 'center');
  text(tag, 422 + pillW / 2, 282);
  const offset = 432 + pillW;
  const prefixFont = `600 14.5px ${SANS}`, emphasisFont = `750 15.5px ${SANS}`;
  ctx.font = prefixFont;
  const wPrefix = ctx.measureText(ach.primary.prefix).width;
  const wSuffix = ctx.measureText(ach.primary.suffix).width;
  ctx.font = emphasisFont;
  const wEmph = ctx.measureText(ach.primary.emphasis).width;
  const room = PAGE.width - (offset - PAGE.left) - 14;
  const fit = Math.min(1, room / Math.max(1, wPrefix + wEmph + wSuffix));
  ctx.save();
  ctx.translate(offset, 282.5);
  ctx.scale(fit, fit);
  font(prefixFont, pal.ink2);
  text(ach.primary.prefix, 0, 0);
  ctx.fillStyle = rgba(pal.accent, light ? 0.2 : 0.22);
  ctx.fillRect(wPrefix, 6, wEmph, 3);
  font(emphasisFont, pal.ink1);
  text(ach.primary.emphasis, wPrefix, 0);
  font(prefixFont, pal.ink2);
  text(ach.primary.suffix, wPrefix + wEmph, 0);
  ctx.restore();
}

/** The three achievement columns. @param {PosterPen} pen @param {PosterFigures} f */
function drawCardColumns({ pal, font, text, line }, { ach }) {
  const colW = PAGE.width / 3;
  ach.cards.forEach((c, i) => {
    const x = PAGE.left + i * colW;
    const pad = i === 0 ? 2 : 16;
    if (i > 0) line(x, 324, x, 392);
    const max = colW - pad - 8;
    font(`550 11px ${SANS}`, pal.ink3);
    text(c.label, x + pad, 332, max);
    font(`800 24px ${DISPLAY}`, i === 1 ? pal.accent : pal.ink1);
    text(c.value, x + pad, 362, max);
    font(`500 10.5px ${SANS}`, pal.ink3);
    text(c.posterSub || c.sub, x + pad, 386, max);
  });
  line(PAGE.left, 410, PAGE.right, 410);
}

/** The tools' share of the tokens: a bar of the top three and their legend, else a note. @param {PosterPen} pen @param {PosterFigures} f */
function drawToolShares({ ctx, pal, light, font, text, track }, { num, total, tools, topName, clicks, focusMins, streak, clicksG, focus }) {
  font(`600 11.5px ${SANS}`, pal.ink2);
  text('AI 引擎分布', PAGE.left, 430);
  font(`500 11px ${SANS}`, pal.ink3, 'right');
  text(tools.length ? `主力 ${topName} · 100% 本地统计` : '自动探测 10+ 本机 AI 助手 · 零上传', PAGE.right, 430);
  roundRect(ctx, PAGE.left, 446, PAGE.width, 7, 3.5);
  ctx.fillStyle = track;
  ctx.fill();
  if (!(tools.length && total > 0)) {
    font(`500 11px ${SANS}`, pal.ink3);
    const note = clicks > 0 || focusMins > 0 || streak >= 2
      ? `点击 ${clicksG} 次 · 专注 ${focus} · 陪伴第 ${streak} 天（AI 对话后自动汇总 Token）`
      : '暂无今日 AI Token 记录 — 开始一段 AI 对话后会实时汇总展示';
    text(note, PAGE.left, 471, PAGE.width);
    return;
  }
  const top3 = tools.slice(0, 3);
  const colours = light ? TOOL_COLOURS.light : TOOL_COLOURS.dark;
  const fallback = [pal.accent, pal.glow, pal.ink3];
  const colourOf = (/** @type {{id: string}} */ t, /** @type {number} */ i) =>
    /** @type {Record<string, string>} */ (colours)[t.id] || fallback[i];
  ctx.save();
  roundRect(ctx, PAGE.left, 446, PAGE.width, 7, 3.5);
  ctx.clip();
  let x = PAGE.left;
  top3.forEach((t, i) => {
    const w = Math.max(8, (num(t.total_tokens) / total) * PAGE.width);
    ctx.fillStyle = colourOf(t, i);
    ctx.fillRect(x, 446, w, 7);
    x += w + 2;
  });
  ctx.restore();
  let lx = PAGE.left;
  top3.forEach((t, i) => {
    const pct = Math.max(1, Math.round((num(t.total_tokens) / total) * 100));
    const label = `${t.name || t.id} ${formatTokens(num(t.total_tokens))} (${pct}%)`;
    roundRect(ctx, lx, 467.5, 7, 7, 2);
    ctx.fillStyle = colourOf(t, i);
    ctx.fill();
    font(`550 11px ${SANS}`, pal.ink2);
    text(label, lx + 12, 471);
    lx += Math.min(182, ctx.measureText(label).width + 26);
  });
}

/** The footer: version line and the home link's plate. @param {PosterPen} pen @param {string} appVersion */
function drawFooter({ ctx, pal, font, text, line, calloutFill, calloutStroke }, appVersion) {
  line(PAGE.left, 530, PAGE.right, 530);
  font(`500 10.5px ${MONO}`, pal.ink3);
  text(`MIZZLET v${appVersion} · LOCAL ONLY · ${LICENCE_TAG}`, PAGE.left, 556);
  const link = `${HOME_URL.replace(/^https?:\/\//, '')} ↗`;
  ctx.font = `600 11px ${MONO}`;
  const linkW = ctx.measureText(link).width + 22;
  roundRect(ctx, PAGE.right - linkW, 544, linkW, 24, 6);
  ctx.fillStyle = calloutFill;
  ctx.fill();
  ctx.strokeStyle = calloutStroke;
  ctx.lineWidth = 0.8;
  ctx.stroke();
  font(`600 11px ${MONO}`, pal.ink2, 'center');
  text(link, PAGE.right - linkW / 2, 556);
}

/**
 * Paper grain over the sheet, the end of the sheet's clip and its outline.
 * @param {PosterPen} pen @param {() => PosterCanvas} makeCanvas
 */
function finishSheet({ ctx, light, strong }, makeCanvas) {
  const pattern = ctx.createPattern(grainTile(light, makeCanvas), 'repeat');
  if (pattern) {
    ctx.fillStyle = pattern;
    ctx.fillRect(SHEET.x, SHEET.y, SHEET.w, SHEET.h);
  }
  ctx.restore();
  roundRect(ctx, SHEET.x, SHEET.y, SHEET.w, SHEET.h, SHEET.r);
  ctx.strokeStyle = strong;
  ctx.lineWidth = 1;
  ctx.stroke();
}

/**
 * @param {{stats: StatsSnapshot | Partial<StatsSnapshot> | null, aiUsage?: DailyAiUsage | null, skin?: {id?: string} | null,
 *   petCanvas?: any, themeName?: string, appVersion?: string, posterTheme?: string, perspectiveIndex?: number,
 *   makeCanvas?: () => PosterCanvas}} input
 * @returns {string} the PNG data URL
 */
export function renderKeloCardDataUrl(input) {
  const makeCanvas = input.makeCanvas || (() => /** @type {PosterCanvas} */ (/** @type {unknown} */ (document.createElement('canvas'))));
  const s = input.stats || {};
  const light = String(input.posterTheme || 'dark').toLowerCase() === 'light';
  const themeId = input.skin?.id ? skinThemeId(input.skin.id) : 'capybara';
  const card = SKIN_CARD_THEME[themeId];
  const pal = POSTER_PALETTES[themeId][light ? 'light' : 'dark'];
  const figures = posterFigures(s, input.aiUsage || {}, input.perspectiveIndex);

  const canvas = makeCanvas();
  canvas.width = POSTER_WIDTH;
  canvas.height = POSTER_HEIGHT;
  const ctx = canvas.getContext('2d');
  ctx.textBaseline = 'middle';
  const pen = posterPen(ctx, pal, light);

  drawMat(pen);
  drawSheetAndClip(pen);
  // The stage on the left.
  drawStageHeader(pen, String(s.date || todayKey()).replace(/-/g, '.'));
  const pet = input.petCanvas ? tightPetBox(input.petCanvas, makeCanvas) : null;
  const place = placePet(pet);
  drawStageLights(pen, place);
  if (pet) drawPet(pen, pet, place);
  drawNamePlate(pen, card, input.themeName, figures);
  // The page of figures on the right.
  drawPageHeader(pen, figures);
  drawBigNumbers(pen, figures);
  drawHeadline(pen, figures);
  drawCardColumns(pen, figures);
  drawToolShares(pen, figures);
  drawFooter(pen, input.appVersion || APP_VERSION);
  finishSheet(pen, makeCanvas);
  return canvas.toDataURL('image/png');
}
