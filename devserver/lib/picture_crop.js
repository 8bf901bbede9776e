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

function decode(bytes, ext) {
  if (ext === 'png') {
    if (bytes.length >= 24 && bytes.readUInt32BE(16) * bytes.readUInt32BE(20) > MAX_PIXELS) throw new Error('too many pixels');
    const png = PNG.sync.read(bytes);
    return { width: png.width, height: png.height, data: png.data };
  }
  const image = jpeg.decode(bytes, { useTArray: true, formatAsRGBA: true, maxResolutionInMP: MAX_PIXELS / 1e6, maxMemoryUsageInMB: 512 });
  return { width: image.width, height: image.height, data: Buffer.from(image.data.buffer, image.data.byteOffset, image.data.length) };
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
  if (crop.x === 0 && crop.y === 0 && crop.width === image.width && crop.height === image.height) return { bytes };
  return { bytes: encode(cut(image, crop), crop.width, crop.height, kind.ext) };
}

module.exports = { pictureKind, cropPicture };
