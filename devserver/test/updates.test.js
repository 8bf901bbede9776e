'use strict';
// The development update feed: signed manifests per platform and channel, the installer, the download
// redirect and the scripted failures; the update is offered only when asked.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const http = require('node:http');
const { Router } = require('../lib/http_util');
const fs = require('node:fs');
const path = require('node:path');
const { registerUpdates, updateStatement } = require('../lib/updates');
const { startBackend } = require('./backend_process');

async function withFeed(run, { offer = true } = {}) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const router = new Router();
  const artifact = Buffer.from('#!/bin/sh\necho test package\n');
  registerUpdates(router, { privateKey, artifact, offer });
  const server = http.createServer((req, res) => router.handle(req, res));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  try {
    await run({ base, publicKey, artifact });
  } finally {
    server.close();
  }
}

const verify = (m, channel, publicKey) => crypto.verify(null, Buffer.from(updateStatement({ kind: m.kind, channel,
  version: m.version, url: m.url, sha512: m.sha512 }), 'utf8'), publicKey, Buffer.from(m.sig, 'base64'));

test('the manifests are signed for their own channel and name the served installer', async () => {
  await withFeed(async ({ base, publicKey, artifact }) => {
    const res = await fetch(`${base}/talemo/updates/latest-linux.json`);
    assert.strictEqual(res.headers.get('cache-control'), 'no-cache');
    const m = await res.json();
    assert.strictEqual(m.version, '0.1.1');
    assert.strictEqual(m.kind, 'linux');
    assert.ok(verify(m, 'stable', publicKey));
    assert.ok(!verify(m, 'beta', publicKey));
    const beta = await (await fetch(`${base}/talemo/updates/latest-beta-linux.json`)).json();
    assert.ok(verify(beta, 'beta', publicKey));
    const bytes = Buffer.from(await (await fetch(`${base}/talemo/updates/${m.url}`)).arrayBuffer());
    assert.deepStrictEqual(bytes, artifact);
    assert.strictEqual(crypto.createHash('sha512').update(bytes).digest('base64'), m.sha512);
    for (const platform of ['windows', 'android']) {
      const other = await (await fetch(`${base}/talemo/updates/latest-${platform}.json`)).json();
      assert.strictEqual(other.version, '0.1.1');
    }
    const redirect = await fetch(`${base}/api/media/download/linux`, { redirect: 'manual' });
    assert.strictEqual(redirect.status, 302);
    assert.strictEqual(redirect.headers.get('location'), `/talemo/updates/${m.url}`);
  });
});

test('scripted failures per file', async () => {
  await withFeed(async ({ base, publicKey }) => {
    const script = (body) => fetch(`${base}/__test/updates`, { method: 'POST', body: JSON.stringify(body),
      headers: { 'Content-Type': 'application/json' } });
    for (const status of [404, 403, 500]) {
      await script({ file: 'latest-beta-linux.json', status });
      assert.strictEqual((await fetch(`${base}/talemo/updates/latest-beta-linux.json`)).status, status);
    }
    await script({ file: 'latest-linux.json', noSignature: true });
    assert.strictEqual((await (await fetch(`${base}/talemo/updates/latest-linux.json`)).json()).sig, undefined);
    await script({ file: 'latest-linux.json', unknownKey: true });
    assert.ok(!verify(await (await fetch(`${base}/talemo/updates/latest-linux.json`)).json(), 'stable', publicKey));
    await script({ file: 'latest-linux.json', badSha512: true });
    const bad = await (await fetch(`${base}/talemo/updates/latest-linux.json`)).json();
    assert.ok(verify(bad, 'stable', publicKey));  // signed, but not the digest of the served file
    await script({ reset: true });
    assert.strictEqual((await fetch(`${base}/talemo/updates/latest-beta-linux.json`)).status, 200);
  });
});

// The version the checkout builds, read here as CMake reads it.
const builtVersion = () =>
  /project\(talemo VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(__dirname, '..', '..', 'CMakeLists.txt'), 'utf8'))[1];

test('unasked, every manifest names the version the checkout builds, still signed', async () => {
  await withFeed(async ({ base, publicKey }) => {
    for (const channel of ['stable', 'beta']) {
      for (const platform of ['linux', 'windows', 'android']) {
        const file = `latest-${channel === 'beta' ? 'beta-' : ''}${platform}.json`;
        const m = await (await fetch(`${base}/talemo/updates/${file}`)).json();
        assert.strictEqual(m.version, builtVersion(), file);
        assert.ok(verify(m, channel, publicKey), file);
      }
    }
  }, { offer: false });
});

test('the backend offers its update with --offer-update only', async (t) => {
  const manifestOf = async (extra) => {
    const backend = startBackend(extra);
    t.after(() => backend.child.kill());
    const base = `http://127.0.0.1:${await backend.port}`;
    return (await fetch(`${base}/talemo/updates/latest-linux.json`)).json();
  };
  assert.strictEqual((await manifestOf([])).version, builtVersion());
  const offered = await manifestOf(['--offer-update']);
  assert.strictEqual(offered.version, '0.1.1');
  assert.strictEqual(offered.url, 'talemo-0.1.1-linux.run');
});

test('a scripted manifest redirects, or is larger than any reader keeps', async () => {
  await withFeed(async ({ base }) => {
    const script = (body) => fetch(`${base}/__test/updates`, { method: 'POST', body: JSON.stringify(body),
      headers: { 'Content-Type': 'application/json' } });
    await script({ file: 'latest-linux.json', redirect: 'http://127.0.0.2/latest-linux.json' });
    const moved = await fetch(`${base}/talemo/updates/latest-linux.json`, { redirect: 'manual' });
    assert.strictEqual(moved.status, 302);
    assert.strictEqual(moved.headers.get('location'), 'http://127.0.0.2/latest-linux.json');
    await script({ file: 'latest-linux.json', hugeBytes: 300 * 1024 });
    const huge = await fetch(`${base}/talemo/updates/latest-linux.json`);
    assert.strictEqual((await huge.arrayBuffer()).byteLength, 300 * 1024);
    assert.strictEqual((await (await fetch(`${base}/__test/updates/huge`)).json()).sent, 300 * 1024);
  });
});
