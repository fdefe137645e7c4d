// Screen images for the end-to-end tests: reading X window dumps (xwd), writing PNG files, and
// telling a painted window from a blank one.

import { deflateSync } from "node:zlib";

// Reads a ZPixmap XWD dump of depth 24 or 32 into { width, height, rgba }.
export function readXwd(buffer) {
  const u32 = (i) => buffer.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const [format, depth, width, height] = [u32(2), u32(3), u32(4), u32(5)];
  const byteOrder = u32(7);
  const bitsPerPixel = u32(11);
  const bytesPerLine = u32(12);
  const ncolors = u32(19);
  if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24) || depth < 24) {
    throw new Error(`unsupported xwd image: format ${format}, depth ${depth}, ${bitsPerPixel} bpp`);
  }
  const [redMask, greenMask, blueMask] = [u32(14), u32(15), u32(16)];
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  const data = headerSize + ncolors * 12;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = data + y * bytesPerLine + x * (bitsPerPixel / 8);
      const pixel = byteOrder === 0 ? buffer.readUIntLE(at, bitsPerPixel / 8) : buffer.readUIntBE(at, bitsPerPixel / 8);
      const o = (y * width + x) * 4;
      rgba[o] = (pixel & redMask) >>> shift(redMask);
      rgba[o + 1] = (pixel & greenMask) >>> shift(greenMask);
      rgba[o + 2] = (pixel & blueMask) >>> shift(blueMask);
      rgba[o + 3] = 255;
    }
  }
  return { width, height, rgba };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Encodes { width, height, rgba } as an 8-bit RGBA PNG.
export function encodePng({ width, height, rgba }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Colour statistics of a region: how many distinct colours, and the share of the most common.
export function colourStats(image, region = { x: 0, y: 0, width: image.width, height: image.height }) {
  const counts = new Map();
  for (let y = region.y; y < region.y + region.height; y++) {
    for (let x = region.x; x < region.x + region.width; x++) {
      const o = (y * image.width + x) * 4;
      const key = (image.rgba[o] << 16) | (image.rgba[o + 1] << 8) | image.rgba[o + 2];
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  const total = region.width * region.height;
  const [dominant, most] = [...counts].reduce((best, e) => (e[1] > best[1] ? e : best), [0, 0]);
  return { distinct: counts.size, dominant, dominantShare: most / total, count: (rgb) => counts.get(rgb) ?? 0 };
}

// Crops { width, height, rgba } to a region.
export function crop(image, { x, y, width, height }) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let row = 0; row < height; row++) {
    image.rgba.copy(rgba, row * width * 4, ((y + row) * image.width + x) * 4, ((y + row) * image.width + x + width) * 4);
  }
  return { width, height, rgba };
}
