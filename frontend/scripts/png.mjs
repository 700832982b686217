// Just enough PNG reading for our own icons: the header for the build check, and
// straight RGBA pixels for the raw window icon.
import { inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

export const COLOR_TYPE_RGBA = 6;

function* chunks(buf) {
  let at = SIGNATURE.length;
  while (at + 8 <= buf.length) {
    const length = buf.readUInt32BE(at);
    const type = buf.toString('latin1', at + 4, at + 8);
    const end = at + 8 + length;
    if (end + 4 > buf.length) throw new Error(`PNG chunk ${type} runs past the end of the file`);
    yield { type, data: buf.subarray(at + 8, end) };
    at = end + 4; // skip the CRC
  }
}

/** Width, height, bit depth, colour type and interlace method of a PNG, or an Error. */
export function readPngHeader(buf) {
  if (buf.length < 33 || !buf.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG file');
  const first = chunks(buf).next().value;
  if (!first || first.type !== 'IHDR' || first.data.length !== 13) throw new Error('PNG without a leading IHDR chunk');
  const d = first.data;
  return {
    width: d.readUInt32BE(0),
    height: d.readUInt32BE(4),
    bitDepth: d[8],
    colorType: d[9],
    interlace: d[12],
  };
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

/** Pixels of an 8-bit, non-interlaced RGBA PNG: rows top to bottom, 4 bytes a pixel. */
export function decodeRgba(buf) {
  const h = readPngHeader(buf);
  if (h.bitDepth !== 8 || h.colorType !== COLOR_TYPE_RGBA || h.interlace !== 0) {
    throw new Error('only 8-bit non-interlaced RGBA PNGs are supported');
  }
  const idat = [];
  for (const c of chunks(buf)) if (c.type === 'IDAT') idat.push(c.data);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = h.width * 4;
  if (raw.length !== h.height * (stride + 1)) throw new Error('PNG image data has the wrong size');
  const out = Buffer.alloc(h.height * stride);
  for (let y = 0; y < h.height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    for (let x = 0; x < stride; x++) {
      const left = x >= 4 ? out[row + x - 4] : 0;
      const up = y > 0 ? out[row - stride + x] : 0;
      const upLeft = x >= 4 && y > 0 ? out[row - stride + x - 4] : 0;
      let v;
      switch (filter) {
        case 0: v = src[x]; break;
        case 1: v = src[x] + left; break;
        case 2: v = src[x] + up; break;
        case 3: v = src[x] + ((left + up) >> 1); break;
        case 4: v = src[x] + paeth(left, up, upLeft); break;
        default: throw new Error(`unknown PNG row filter ${filter}`);
      }
      out[row + x] = v & 0xff;
    }
  }
  return { width: h.width, height: h.height, pixels: out };
}
