'use strict';
// Small PNG pictures drawn by the development backend itself: the demo world's server icons and avatars
// (gradients with a few shapes) and the plain squares of the demo chats' media. Written with Node's zlib,
// each drawn once and kept.

const zlib = require('zlib');

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A PNG file of `channels` (3: RGB, 4: RGBA) pixels: pixel(x, y) gives [r, g, b] or [r, g, b, a].
function encodePng(side, pixel, channels = 3, height = side) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + side * channels);
    for (let x = 0; x < side; x++) {
      const p = pixel(x, y);
      for (let i = 0; i < channels; i++) row[1 + x * channels + i] = Math.max(0, Math.min(255, Math.round(p[i])));
    }
    rows.push(row);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, channels === 4 ? 6 : 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function squarePng([r, g, b]) {
  return encodePng(48, (x, y) => {
    const band = Math.abs(x - y) < 8 ? 50 : 0;
    return [r + band, g + band, b + band];
  });
}

const mix = (a, b, t) => [0, 1, 2].map((i) => a[i] + (b[i] - a[i]) * t);

// A server icon: a diagonal gradient with three soft rings placed by the seed.
function iconPng({ colours: [from, to], seed }) {
  const side = 128;
  const rings = [0, 1, 2].map((k) => {
    const a = (seed * 2.4 + k * 2.1) % (2 * Math.PI);
    return { cx: 64 + Math.cos(a) * 30, cy: 64 + Math.sin(a) * 30, r: 22 + ((seed + k * 5) % 3) * 8 };
  });
  return encodePng(side, (x, y) => {
    let c = mix(from, to, (x + y) / (2 * side));
    for (const ring of rings) {
      const d = Math.hypot(x - ring.cx, y - ring.cy);
      if (Math.abs(d - ring.r) < 4) c = mix(c, [255, 255, 255], 0.55);
      else if (d < ring.r) c = mix(c, [255, 255, 255], 0.12);
    }
    return c;
  });
}

// An avatar: a vertical gradient with a light head and shoulders.
function avatarPng({ colours: [from, to], seed }) {
  const side = 128;
  const skin = mix([255, 224, 189], [141, 85, 36], (seed % 4) / 4);
  return encodePng(side, (x, y) => {
    let c = mix(from, to, y / side);
    const head = Math.hypot(x - 64, y - 52) < 24;
    const shoulders = y > 84 && Math.hypot((x - 64) / 1.6, y - 128) < 40;
    if (head) c = skin;
    else if (shoulders) c = mix(from, [20, 20, 30], 0.5);
    return c;
  });
}

function createPictures(table) {
  const drawn = new Map();
  return {
    has: (key) => Object.prototype.hasOwnProperty.call(table, key),
    // The PNG bytes of a known key, or null.
    png(key) {
      if (!Object.prototype.hasOwnProperty.call(table, key)) return null;
      if (!drawn.has(key)) {
        const what = table[key];
        drawn.set(key, what.kind === 'avatar' ? avatarPng(what) : iconPng(what));
      }
      return drawn.get(key);
    },
  };
}

module.exports = { createPictures, squarePng, encodePng };
