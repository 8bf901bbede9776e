'use strict';

// The sample videos of the demo world's attachments ("/api/media/objects/seed/clip-N.mp4", "round-N.mp4"
// and the GIF made a video, "dance-N.mp4") and its voice notes ("voice-N.ogg"), made at setup by tools/make_sample_media.sh into
// devserver/sample_media, and the large file ("archive-N.zip", 25 MB, made here once). Served with byte
// ranges, so players can seek and downloads can resume.

const fs = require('fs');
const path = require('path');

const FOLDER = path.join(__dirname, '..', 'sample_media');

function sampleFile(name) {
  if (/^clip-\d+\.mp4$/.test(name)) return path.join(FOLDER, 'clip.mp4');
  if (/^round-\d+\.mp4$/.test(name)) return path.join(FOLDER, 'round.mp4');
  if (/^voice-\d+\.ogg$/.test(name)) return path.join(FOLDER, 'voice.ogg');
  if (/^dance-\d+\.mp4$/.test(name)) {
    // Sample folders made before the GIF video existed play the clip in its place.
    const gif = path.join(FOLDER, 'gif.mp4');
    return fs.existsSync(gif) ? gif : path.join(FOLDER, 'clip.mp4');
  }
  return null;
}

// The large file's size, as its attachment states it.
const LARGE_BYTES = 26214400;
let largeFile = null;

const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

function crc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// A zip archive of exactly LARGE_BYTES holding one stored file of deterministic bytes.
function makeLargeFile() {
  const name = Buffer.from('workshop.bin');
  const overhead = 30 + name.length + 46 + name.length + 22;
  const data = Buffer.alloc(LARGE_BYTES - overhead);
  let x = 2463534242;
  for (let i = 0; i < data.length; i += 4) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    data.writeUInt32LE(x, i <= data.length - 4 ? i : data.length - 4);
  }
  const crc = crc32(data);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(10, 4);
  local.writeUInt32LE(crc, 14);
  local.writeUInt32LE(data.length, 18);
  local.writeUInt32LE(data.length, 22);
  local.writeUInt16LE(name.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(10, 6);
  central.writeUInt32LE(crc, 16);
  central.writeUInt32LE(data.length, 20);
  central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(name.length, 28);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(46 + name.length, 12);
  end.writeUInt32LE(30 + name.length + data.length, 16);
  return Buffer.concat([local, name, data, central, name, end]);
}

function sampleBytes(name) {
  if (/^archive-\d+\.zip$/.test(name)) {
    if (!largeFile) largeFile = makeLargeFile();
    return { bytes: largeFile, type: 'application/zip' };
  }
  const file = sampleFile(name);
  if (!file || !fs.existsSync(file)) return null;
  return { bytes: fs.readFileSync(file), type: file.endsWith('.ogg') ? 'audio/ogg' : 'video/mp4' };
}

// Answers a GET of `bytes` with byte ranges: 206 with the range asked for, 416 for one outside the bytes, 200
// with the whole bytes otherwise.
function sendRanged(req, res, bytes, type, extra = {}) {
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
  if (range && (range[1] || range[2])) {
    let start = range[1] ? Number(range[1]) : bytes.length - Number(range[2]);
    let end = range[1] && range[2] ? Number(range[2]) : bytes.length - 1;
    start = Math.max(0, start);
    end = Math.min(bytes.length - 1, end);
    if (start > end) {
      res.writeHead(416, { 'content-range': `bytes */${bytes.length}`, ...extra });
      res.end();
      return true;
    }
    res.writeHead(206, {
      'content-type': type,
      'content-length': end - start + 1,
      'content-range': `bytes ${start}-${end}/${bytes.length}`,
      'accept-ranges': 'bytes',
      ...extra,
    });
    res.end(bytes.subarray(start, end + 1));
    return true;
  }
  res.writeHead(200, { 'content-type': type, 'content-length': bytes.length, 'accept-ranges': 'bytes', ...extra });
  res.end(bytes);
  return true;
}

// Answers a GET of a sample video or the large file; false when the name is not one (or the file was not
// made).
function serveSample(req, res, name) {
  const sample = sampleBytes(name);
  if (!sample) return false;
  return sendRanged(req, res, sample.bytes, sample.type);
}

module.exports = { serveSample, sendRanged, sampleFile, LARGE_BYTES };
