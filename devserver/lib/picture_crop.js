'use strict';
// The square of an uploaded picture that the user chose in the crop dialog, cut out before the picture is
// kept, as the media service does with avatars. PNG and JPEG are decoded and cut; WebP and GIF are kept as
// they came (this backend has no codec for them).

const { PNG } = require('pngjs');
const jpeg = require('jpeg-js');
const { cropInside } = require('./servers');

// Pictures larger than this many pixels are not decoded.
const MAX_PIXELS = 40 * 1000 * 1000;

// The kind of a picture from its first bytes: { type, ext } for PNG, JPEG, WebP and GIF, null otherwise.
function pictureKind(head) {
  if (!head || head.length < 12) return null;
  if (head.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return { type: 'image/png', ext: 'png' };
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return { type: 'image/jpeg', ext: 'jpg' };
  if (head.subarray(0, 4).toString('latin1') === 'RIFF' && head.subarray(8, 12).toString('latin1') === 'WEBP') return { type: 'image/webp', ext: 'webp' };
  const gif = head.subarray(0, 6).toString('latin1');
  if (gif === 'GIF87a' || gif === 'GIF89a') return { type: 'image/gif', ext: 'gif' };
  return null;
}

// The Exif orientation (1-8) of a JPEG, 1 when it names none. Cameras store the pixels as the sensor read
// them and say here how to turn them upright; clients show them turned, so the crop is in upright pixels.
function jpegOrientation(bytes) {
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1];
    if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) { at += 2; continue; }
    if (marker === 0xda || marker === 0xd9) break;
    const size = bytes.readUInt16BE(at + 2);
    const start = at + 4;
    const end = Math.min(at + 2 + size, bytes.length);
    if (marker === 0xe1 && end - start >= 14 && bytes.subarray(start, start + 6).toString('latin1') === 'Exif\0\0') {
      const tiff = start + 6;
      const order = bytes.subarray(tiff, tiff + 2).toString('latin1');
      if (order !== 'II' && order !== 'MM') return 1;
      const little = order === 'II';
      const u16 = (o) => (little ? bytes.readUInt16LE(o) : bytes.readUInt16BE(o));
      const u32 = (o) => (little ? bytes.readUInt32LE(o) : bytes.readUInt32BE(o));
      const ifd = tiff + u32(tiff + 4);
      if (ifd + 2 > end) return 1;
      const count = u16(ifd);
      for (let i = 0; i < count; i++) {
        const entry = ifd + 2 + i * 12;
        if (entry + 12 > end) break;
        if (u16(entry) === 0x0112 && u16(entry + 2) === 3) {
          const value = u16(entry + 8);
          return value >= 1 && value <= 8 ? value : 1;
        }
      }
      return 1;
    }
    at = at + 2 + size;
  }
  return 1;
}

// The decoded picture turned upright by an Exif orientation: orientations 5-8 swap its sides.
function upright(image, orientation) {
  if (orientation === 1) return image;
  const w = image.width;
  const h = image.height;
  const swap = orientation >= 5;
  const width = swap ? h : w;
  const height = swap ? w : h;
  // The stored pixel shown at (x, y) of the upright picture.
  const source = {
    2: (x, y) => [w - 1 - x, y],
    3: (x, y) => [w - 1 - x, h - 1 - y],
    4: (x, y) => [x, h - 1 - y],
    5: (x, y) => [y, x],
    6: (x, y) => [y, h - 1 - x],
    7: (x, y) => [w - 1 - y, h - 1 - x],
    8: (x, y) => [w - 1 - y, x],
  }[orientation];
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [sx, sy] = source(x, y);
      image.data.copy(data, (y * width + x) * 4, (sy * w + sx) * 4, (sy * w + sx) * 4 + 4);
    }
  }
  return { width, height, data };
}

function decode(bytes, ext) {
  if (ext === 'png') {
    if (bytes.length >= 24 && bytes.readUInt32BE(16) * bytes.readUInt32BE(20) > MAX_PIXELS) throw new Error('too many pixels');
    const png = PNG.sync.read(bytes);
    return { width: png.width, height: png.height, data: png.data };
  }
  const image = jpeg.decode(bytes, { useTArray: true, formatAsRGBA: true, maxResolutionInMP: MAX_PIXELS / 1e6, maxMemoryUsageInMB: 512 });
  const data = Buffer.from(image.data.buffer, image.data.byteOffset, image.data.length);
  const orientation = jpegOrientation(bytes);
  return { ...upright({ width: image.width, height: image.height, data }, orientation), orientation };
}

// The RGBA rows of `crop` out of a decoded picture.
function cut(image, crop) {
  const out = Buffer.alloc(crop.width * crop.height * 4);
  for (let row = 0; row < crop.height; row++) {
    const from = ((crop.y + row) * image.width + crop.x) * 4;
    image.data.copy(out, row * crop.width * 4, from, from + crop.width * 4);
  }
  return out;
}

function encode(data, width, height, ext) {
  if (ext === 'png') {
    const png = new PNG({ width, height });
    data.copy(png.data);
    return PNG.sync.write(png);
  }
  return Buffer.from(jpeg.encode({ data, width, height }, 90).data);
}

// The picture to keep for an upload of `kind` (from pictureKind) with the crop field's text (or undefined
// when the upload named no crop): { bytes } on success, { status, code, message } for a refusal.
function cropPicture(bytes, kind, cropText) {
  if (kind.ext !== 'png' && kind.ext !== 'jpg') return { bytes };
  let image;
  try {
    image = decode(bytes, kind.ext);
  } catch (e) {
    return { status: 400, code: 'invalid_image', message: 'the picture could not be read' };
  }
  if (cropText === undefined) return { bytes };
  if (!cropInside(cropText, image.width, image.height)) return { status: 400, code: 'invalid_crop', message: 'crop is outside the image' };
  const crop = JSON.parse(cropText);
  // The whole picture is kept as it came (a turned JPEG keeps its orientation; the cut one is stored upright).
  if (crop.x === 0 && crop.y === 0 && crop.width === image.width && crop.height === image.height) return { bytes };
  return { bytes: encode(cut(image, crop), crop.width, crop.height, kind.ext) };
}

module.exports = { pictureKind, cropPicture, jpegOrientation };
