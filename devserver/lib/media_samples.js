'use strict';

// The sample videos of the demo world's attachments ("/api/media/objects/seed/clip-N.mp4" and
// "round-N.mp4"), made at setup by tools/make_sample_media.sh into devserver/sample_media. Served with
// byte ranges, so players can seek.

const fs = require('fs');
const path = require('path');

const FOLDER = path.join(__dirname, '..', 'sample_media');

function sampleFile(name) {
  if (/^clip-\d+\.mp4$/.test(name)) return path.join(FOLDER, 'clip.mp4');
  if (/^round-\d+\.mp4$/.test(name)) return path.join(FOLDER, 'round.mp4');
  return null;
}

// Answers a GET of a sample video; false when the name is not one (or the file was not made).
function serveSample(req, res, name) {
  const file = sampleFile(name);
  if (!file || !fs.existsSync(file)) return false;
  const bytes = fs.readFileSync(file);
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
  if (range && (range[1] || range[2])) {
    let start = range[1] ? Number(range[1]) : bytes.length - Number(range[2]);
    let end = range[1] && range[2] ? Number(range[2]) : bytes.length - 1;
    start = Math.max(0, start);
    end = Math.min(bytes.length - 1, end);
    if (start > end) {
      res.writeHead(416, { 'content-range': `bytes */${bytes.length}` });
      res.end();
      return true;
    }
    res.writeHead(206, {
      'content-type': 'video/mp4',
      'content-length': end - start + 1,
      'content-range': `bytes ${start}-${end}/${bytes.length}`,
      'accept-ranges': 'bytes',
    });
    res.end(bytes.subarray(start, end + 1));
    return true;
  }
  res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': bytes.length, 'accept-ranges': 'bytes' });
  res.end(bytes);
  return true;
}

module.exports = { serveSample, sampleFile };
