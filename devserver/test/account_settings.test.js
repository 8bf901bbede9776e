'use strict';
// The account settings' routes of the development backend: the password change with its refusals, its
// throttle and the end of the other sessions; the e-mail change with its codes and the recorded mail; the
// deletion with the owned servers and the 14-day date; the rename refusals of "user:update". The backend
// runs as its own process on a free loopback port. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { io } = require('socket.io-client');
const { startBackend, post, signIn } = require('./backend_process');

const ask = (socket, event, payload) =>
  new Promise((resolve) => socket.emit(event, payload, (reply) => resolve(reply)));

async function call(base, path, body, token) {
  const res = await fetch(`${base}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

test('password change: refusals, throttle, success ends the other sessions', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const token = await signIn(base, 'vera@demo.talemo.test', 'vera-demo-2026');
  const other = await signIn(base, 'vera@demo.talemo.test', 'vera-demo-2026');
  const change = (currentPassword, newPassword) => call(base, '/api/auth/change-password', { currentPassword, newPassword }, token);
  assert.deepStrictEqual((await change('nope', 'long-enough-1')).body.code, 'wrong_password');
  assert.strictEqual((await change('nope', 'long-enough-1')).status, 401);
  assert.strictEqual((await change('vera-demo-2026', 'short')).body.code, 'password_too_short');
  assert.strictEqual((await change('vera-demo-2026', 'x'.repeat(73))).body.code, 'password_too_long');
  // A right current password, and the other session ends with the change.
  assert.strictEqual((await change('vera-demo-2026', 'long-enough-1')).status, 200);
  const me = await fetch(`${base}/api/auth/me`, { headers: { Authorization: `Bearer ${other}` } });
  assert.strictEqual(me.status, 401);
  // Five wrong ones in a row throttle the next, even a right one.
  for (let i = 0; i < 5; i++) await change('nope', 'long-enough-2');
  const throttled = await change('long-enough-1', 'long-enough-2');
  assert.strictEqual(throttled.status, 429);
  assert.strictEqual(throttled.body.code, 'login_throttled');
  assert.ok(throttled.body.retryAfter > 0);
});

test('e-mail change: codes, plain throttle and the recorded mail', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const token = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
  const change = (email, password = 'anna-demo-2026') => call(base, '/api/auth/change-email', { email, password }, token);
  assert.strictEqual((await change('x@y.test', 'bad')).body.code, 'wrong_password');
  assert.strictEqual((await change('not-an-address')).body.code, 'email_invalid');
  assert.strictEqual((await change('anna@demo.talemo.test')).body.code, 'email_same');
  assert.strictEqual((await change('boris@demo.talemo.test')).body.code, 'email_taken');
  assert.strictEqual((await change('fail@demo.talemo.test')).body.code, 'mail_failed');
  const sent = await change('anna.new@demo.talemo.test');
  assert.strictEqual(sent.status, 200);
  assert.strictEqual(sent.body.email, 'anna.new@demo.talemo.test');
  const mails = await (await fetch(`${base}/__test/accounts/mails`)).json();
  assert.deepStrictEqual(mails.map((m) => m.to), ['anna.new@demo.talemo.test']);
  for (let i = 0; i < 4; i++) await change(`a${i}@demo.talemo.test`);
  const many = await change('late@demo.talemo.test');
  assert.strictEqual(many.status, 429);
  assert.strictEqual(many.body.code, undefined);
});

test('deletion: wrong password, owned servers, the date 14 days out', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
  const wrong = await call(base, '/api/auth/delete-account', { password: 'nope' }, anna);
  assert.strictEqual(wrong.status, 401);
  assert.strictEqual(wrong.body.code, 'wrong_password');
  const owns = await call(base, '/api/auth/delete-account', { password: 'anna-demo-2026' }, anna);
  assert.strictEqual(owns.status, 409);
  assert.strictEqual(owns.body.code, 'owns_servers');
  assert.ok(owns.body.servers.some((s) => s.name === 'Workshop'));
  const lena = await signIn(base, 'lena@demo.talemo.test', 'lena-demo-2026');
  const done = await call(base, '/api/auth/delete-account', { password: 'lena-demo-2026' }, lena);
  assert.strictEqual(done.status, 200);
  const days = (Date.parse(done.body.deleteAt) - Date.now()) / 86400000;
  assert.ok(days > 13.9 && days < 14.1, `deleteAt ${done.body.deleteAt}`);
});

test('rename refusals', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const token = await signIn(base, 'lena@demo.talemo.test', 'lena-demo-2026');
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  t.after(() => socket.close());
  await new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  const rename = async (username) => ask(socket, 'user:update', { username });
  assert.match(JSON.stringify(await rename('a')), /от 2 до 32/);
  assert.match(JSON.stringify(await rename('x'.repeat(33))), /от 2 до 32/);
  assert.match(JSON.stringify(await rename('test.name')), /no free codes left/);
  const ok = await rename('lena.new');
  assert.strictEqual((ok.data || ok).username, 'lena.new');
});

test('avatar upload: the file is kept, served under its key and becomes the user\'s avatar', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const token = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
  // A 1x1 PNG.
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
  const send = (bytes, name) => {
    const form = new FormData();
    form.append('file', new Blob([bytes]), name);
    form.append('crop', JSON.stringify({ x: 0, y: 0, width: 1, height: 1 }));
    return fetch(`${base}/api/media/avatar`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  };
  const res = await send(png, 'me.png');
  assert.strictEqual(res.status, 200);
  const body = await res.json();
  assert.match(body.user.avatarId, /^avatars\/\d+\.png$/);
  const served = await fetch(`${base}/api/media/objects/${body.user.avatarId}`);
  assert.strictEqual(served.status, 200);
  assert.strictEqual(served.headers.get('content-type'), 'image/png');
  assert.deepStrictEqual(Buffer.from(await served.arrayBuffer()), png);
  const me = await (await fetch(`${base}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } })).json();
  assert.strictEqual((me.user || me).avatarId, body.user.avatarId);
  const again = await post(base, '/api/auth/login', { email: 'anna@demo.talemo.test', password: 'anna-demo-2026' });
  assert.strictEqual(again.user.avatarId, body.user.avatarId);
  // The demo pictures are still served.
  assert.strictEqual((await fetch(`${base}/api/media/objects/avatars/boris.png`)).status, 200);
});

test('avatar upload: a backend started again from an empty world never gives an earlier avatar\'s address', async (t) => {
  // A 1x1 PNG.
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
  const firstAvatar = async () => {
    const backend = startBackend();
    try {
      const base = `http://127.0.0.1:${await backend.port}`;
      const token = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
      const form = new FormData();
      form.append('file', new Blob([png], { type: 'image/png' }), 'me.png');
      const res = await fetch(`${base}/api/media/avatar`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
      assert.strictEqual(res.status, 200);
      return (await res.json()).url;
    } finally {
      backend.child.kill();
    }
  };
  const first = await firstAvatar();
  const second = await firstAvatar();
  assert.match(first, /^\/api\/media\/objects\/avatars\/\d+\.png$/);
  assert.notStrictEqual(second, first);
});

test('avatar upload: the crop square is cut out of PNG and JPEG pictures, turned JPEGs upright; other content is refused', async (t) => {
  const { PNG } = require('pngjs');
  const jpeg = require('jpeg-js');
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const token = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
  // 16x8: red on the left half, blue on the right.
  const halves = Buffer.alloc(16 * 8 * 4);
  for (let i = 0; i < 16 * 8; i++) halves.set((i % 16) < 8 ? [220, 20, 30, 255] : [20, 40, 220, 255], i * 4);
  const png = new PNG({ width: 16, height: 8 });
  halves.copy(png.data);
  const pngBytes = PNG.sync.write(png);
  const jpgBytes = Buffer.from(jpeg.encode({ data: halves, width: 16, height: 8 }, 95).data);
  const send = async (bytes, crop, type = 'image/png') => {
    const form = new FormData();
    if (crop) form.append('crop', JSON.stringify(crop));
    form.append('file', new Blob([bytes], { type }), 'me');
    const res = await fetch(`${base}/api/media/avatar`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
    return { status: res.status, body: await res.json() };
  };
  const served = async (key) => {
    const res = await fetch(`${base}/api/media/objects/${key}`);
    return { type: res.headers.get('content-type'), bytes: Buffer.from(await res.arrayBuffer()) };
  };
  const right = { x: 8, y: 0, width: 8, height: 8 };
  const blueOnly = (width, height, data) => {
    assert.deepStrictEqual([width, height], [8, 8]);
    for (let i = 0; i < 64; i++) {
      const [r, g, b] = data.subarray(i * 4, i * 4 + 3);
      assert.ok(r < 80 && b > 160, `pixel ${i}: ${r},${g},${b}`);
    }
  };
  const cases = [
    { name: 'png', bytes: pngBytes, type: 'image/png', read: (b) => PNG.sync.read(b) },
    { name: 'jpeg', bytes: jpgBytes, type: 'image/jpeg', read: (b) => jpeg.decode(b, { useTArray: true }) },
  ];
  for (const c of cases) {
    const ok = await send(c.bytes, right, c.type);
    assert.strictEqual(ok.status, 200, c.name);
    const kept = await served(ok.body.user.avatarId);
    assert.strictEqual(kept.type, c.type, c.name);
    const image = c.read(kept.bytes);
    blueOnly(image.width, image.height, image.data);
    // A crop outside the picture is refused.
    const outside = await send(c.bytes, { x: 12, y: 0, width: 8, height: 8 }, c.type);
    assert.deepStrictEqual([outside.status, outside.body.code], [400, 'invalid_crop'], c.name);
  }
  // A camera JPEG stores its pixels unturned and names the turn in Exif: the crop square is in the upright
  // picture's pixels. Upright, orientation 6 (turned right) and 8 (turned left) are 8x16, 2 is mirrored.
  const withOrientation = (bytes, orientation, little) => {
    const tiff = Buffer.alloc(26);
    tiff.write(little ? 'II' : 'MM', 0, 'latin1');
    const u16 = (v, at) => (little ? tiff.writeUInt16LE(v, at) : tiff.writeUInt16BE(v, at));
    const u32 = (v, at) => (little ? tiff.writeUInt32LE(v, at) : tiff.writeUInt32BE(v, at));
    u16(42, 2); u32(8, 4); u16(1, 8);
    u16(0x0112, 10); u16(3, 12); u32(1, 14); u16(orientation, 18); u32(0, 22);
    const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
    const head = Buffer.from([0xff, 0xe1, 0, 0]);
    head.writeUInt16BE(body.length + 2, 2);
    return Buffer.concat([bytes.subarray(0, 2), head, body, bytes.subarray(2)]);
  };
  const turned = [
    { orientation: 6, little: false, blue: { x: 0, y: 8, width: 8, height: 8 }, outside: { x: 8, y: 0, width: 8, height: 8 } },
    { orientation: 8, little: true, blue: { x: 0, y: 0, width: 8, height: 8 }, outside: { x: 0, y: 9, width: 8, height: 8 } },
    { orientation: 2, little: true, blue: { x: 0, y: 0, width: 8, height: 8 }, outside: { x: 0, y: 1, width: 8, height: 8 } },
  ];
  for (const c of turned) {
    const bytes = withOrientation(jpgBytes, c.orientation, c.little);
    const ok = await send(bytes, c.blue, 'image/jpeg');
    assert.strictEqual(ok.status, 200, `orientation ${c.orientation}: ${JSON.stringify(ok.body)}`);
    const image = jpeg.decode((await served(ok.body.user.avatarId)).bytes, { useTArray: true });
    blueOnly(image.width, image.height, image.data);
    const outside = await send(bytes, c.outside, 'image/jpeg');
    assert.deepStrictEqual([outside.status, outside.body.code], [400, 'invalid_crop'], `orientation ${c.orientation}`);
  }
  // Content that is no picture is refused, whatever type the client names; a broken PNG too.
  const html = await send(Buffer.from('<html><script>alert(1)</script></html>'), right, 'text/html');
  assert.deepStrictEqual([html.status, html.body.code], [400, 'must_be_image']);
  const broken = await send(Buffer.concat([pngBytes.subarray(0, 40), Buffer.alloc(40)]), right);
  assert.deepStrictEqual([broken.status, broken.body.code], [400, 'invalid_image']);
  // The avatar stays the last one kept.
  const me = await (await fetch(`${base}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } })).json();
  assert.match((me.user || me).avatarId, /^avatars\/\d+\.jpg$/);
});
