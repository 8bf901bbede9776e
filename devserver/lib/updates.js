'use strict';
// The update feed of the development backend under "/talemo/updates/": the stable and beta manifests of
// each platform (no-cache), signed with Ed25519 over the client's statement, and the installer they name.
// The signing key is a development key pair made outside the source (scripts/setup writes it under build/,
// mode 0600); tests hand in a pair of their own. "/__test/updates" scripts failures per file.
//
// The update VERSION is offered only when asked (`offer`, the backend's --offer-update): otherwise the
// manifests name the version this checkout builds, so a client of it is up to date and downloads nothing,
// and its next start runs the program instead of handing over to an installer.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { readJson, sendJson } = require('./http_util');

const VERSION = '0.1.1';

// The version in the checkout's CMakeLists.txt ("project(talemo VERSION x.y.z ...)").
function checkoutVersion() {
  try {
    const text = fs.readFileSync(path.join(__dirname, '..', '..', 'CMakeLists.txt'), 'utf8');
    const match = /project\(\s*talemo\s+VERSION\s+([0-9][0-9A-Za-z.+-]*)/.exec(text);
    if (match) return match[1];
  } catch (e) {
    // no checkout around the backend: the fallback below
  }
  return '0.1.0';
}
const CURRENT_VERSION = checkoutVersion();
const PLATFORMS = ['linux', 'windows', 'android'];

// The six lines the client verifies (kind, channel, version, url and sha512 exactly as served).
function updateStatement({ kind, channel, version, url, sha512 }) {
  return ['talemo-update-v1', `kind=${kind}`, `channel=${channel}`, `version=${version}`, `url=${url}`,
    `sha512=${sha512}`].join('\n');
}

function loadKey(path) {
  if (!path || !fs.existsSync(path)) return null;
  return crypto.createPrivateKey(fs.readFileSync(path));
}

// options: { privateKey (KeyObject) or keyPath, artifact (Buffer) or artifactPath, offer (the update VERSION
// instead of the checkout's own) }.
function registerUpdates(router, options = {}) {
  const version = options.offer ? VERSION : CURRENT_VERSION;
  const feed = {
    privateKey: options.privateKey || loadKey(options.keyPath || process.env.TALEMO_DEV_UPDATE_KEY),
    artifact: options.artifact || null,
    artifactPath: options.artifactPath || process.env.TALEMO_DEV_UPDATE_ARTIFACT || null,
    script: {},
    // What the last oversized manifest sent before its reader went away.
    huge: { sent: 0, closed: false },
    otherKey: crypto.generateKeyPairSync('ed25519').privateKey,
  };
  const artifactBytes = () => {
    if (feed.artifact) return feed.artifact;
    if (feed.artifactPath && fs.existsSync(feed.artifactPath)) return fs.readFileSync(feed.artifactPath);
    return Buffer.from('#!/bin/sh\n# talemo development update package\nexit 0\n');
  };
  const kindOf = (platform) => (platform === 'linux' ? 'linux' : platform);
  const manifestOf = (platform, channel) => {
    const file = platform === 'android' ? `talemo-${version}-android.apk` :
      platform === 'windows' ? `talemo-${version}-setup.exe` : `talemo-${version}-linux.run`;
    const sha512 = crypto.createHash('sha512').update(artifactBytes()).digest('base64');
    const manifest = { version, url: file, releaseDate: '2027-01-01', sha512, kind: kindOf(platform) };
    const script = feed.script[`latest-${channel === 'beta' ? 'beta-' : ''}${platform}.json`] || {};
    if (script.badSha512) manifest.sha512 = crypto.createHash('sha512').update('other').digest('base64');
    const key = script.unknownKey ? feed.otherKey : feed.privateKey;
    if (key && !script.noSignature) {
      const statement = updateStatement({ kind: kindOf(platform), channel, version, url: file,
        sha512: manifest.sha512 });
      manifest.sig = crypto.sign(null, Buffer.from(statement, 'utf8'), key).toString('base64');
    }
    return manifest;
  };
  const noCache = { 'Cache-Control': 'no-cache' };
  // An oversized manifest: `total` bytes of one JSON string, written as fast as the reader takes them
  // (waiting for it when the socket is full), counted in feed.huge until the reader closes the connection.
  const sendHuge = (res, total) => {
    feed.huge = { sent: 0, closed: false };
    const huge = feed.huge;
    const piece = Buffer.alloc(64 * 1024, 'a');
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': total, ...noCache });
    res.on('close', () => { huge.closed = true; });
    const pump = () => {
      while (!huge.closed && huge.sent < total) {
        const bytes = piece.subarray(0, Math.min(piece.length, total - huge.sent));
        huge.sent += bytes.length;
        if (!res.write(bytes)) return res.once('drain', pump);
      }
      if (!huge.closed) res.end();
      return undefined;
    };
    pump();
  };

  router.add('GET', /^\/talemo\/updates\/(latest-(?:beta-)?(linux|windows|android)\.json)$/, (req, res) => {
    const [file, platform] = req.params;
    const script = feed.script[file] || {};
    if (script.status) return sendJson(res, script.status, { error: 'scripted' }, noCache);
    if (script.redirect) {
      res.writeHead(302, { Location: script.redirect, ...noCache });
      return res.end();
    }
    if (script.hugeBytes) return sendHuge(res, script.hugeBytes);
    const channel = file.includes('-beta-') ? 'beta' : 'stable';
    return sendJson(res, 200, manifestOf(platform, channel), noCache);
  });
  router.add('GET', /^\/talemo\/updates\/(talemo-[0-9A-Za-z.+-]+-(?:linux\.run|setup\.exe|android\.apk))$/,
    (req, res) => {
      const [file] = req.params;
      const script = feed.script[file] || {};
      if (script.status) return sendJson(res, script.status, { error: 'scripted' }, noCache);
      const bytes = artifactBytes();
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length, ...noCache });
      if (!script.slowMs) return res.end(bytes);
      // A slow body: the bytes in four parts, `slowMs` apart.
      const step = Math.ceil(bytes.length / 4);
      let at = 0;
      const next = () => {
        res.write(bytes.subarray(at, at + step));
        at += step;
        if (at >= bytes.length) res.end(); else setTimeout(next, script.slowMs);
      };
      return next();
    });
  router.add('GET', /^\/api\/media\/download\/(linux|windows|android)$/, (req, res) => {
    const [platform] = req.params;
    const file = manifestOf(platform, 'stable').url;
    res.writeHead(302, { Location: `/talemo/updates/${file}`, ...noCache });
    res.end();
  });
  // { file: "latest-linux.json", status: 404 | 403 | 500, slowMs, badSha512, noSignature, unknownKey,
  // redirect (a Location the manifest answers 302 with), hugeBytes (a manifest of that many bytes) }, or
  // { reset: true }.
  router.add('POST', '/__test/updates', async (req, res) => {
    const body = await readJson(req);
    if (body.reset) feed.script = {};
    else if (body.file) feed.script[body.file] = body;
    sendJson(res, 200, { ok: true, script: feed.script });
  });
  // How many bytes the last oversized manifest sent, and whether its reader closed the connection.
  router.add('GET', '/__test/updates/huge', (req, res) => sendJson(res, 200, feed.huge));
  return feed;
}

module.exports = { registerUpdates, updateStatement, PLATFORMS, VERSION, CURRENT_VERSION };
