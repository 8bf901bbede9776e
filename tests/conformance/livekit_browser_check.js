'use strict';
// Conformance of the development media server with a client we did not write: Debian's Chromium, headless
// with fake media devices, runs livekit-client (the npm browser library of the protocol) against the
// development backend. The browser joins with a token of the backend, publishes its fake microphone and
// camera, subscribes to a bot's Opus sine, has a second browser participant watch and hear it, resumes
// after its signalling connection breaks, and leaves. The check passes when the bot's audio reaches the
// browser and decodes to sound, the server forwards what the browser publishes (simulcast camera included)
// so that the other browser decodes it and sees a mute, the resume keeps the seat and the media, and the
// leave reaches the server as the client's own.
//
// Everything stays on 127.0.0.1: the backend, the page's server, and the browser (whose other network use
// is switched off and whose host names resolve nowhere). Exits 0 when conformant, 1 on a fault, and 77
// (skipped) when Chromium is not installed on a developer's machine; in CI (CI=true) a missing Chromium is
// a failure, since setup installs it.

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');

const SKIPPED = 77;
const root = path.resolve(__dirname, '../..');
const devserver = path.join(root, 'devserver');
const bundle = path.join(devserver, 'node_modules/livekit-client/dist/livekit-client.umd.js');
const page = path.join(__dirname, 'livekit_page.html');
const ROOM = 'conformance';
const IDENTITY = 'browser-1';
const VIEWER = 'browser-2';
const BOT = 'sine-bot';
const DEADLINE_MS = Number(process.env.TALEMO_CONFORMANCE_TIMEOUT_MS || 30000);

const started = Date.now();
const running = []; // the processes this check started
const say = (line) => process.stdout.write(`[${((Date.now() - started) / 1000).toFixed(2)} s] ${line}\n`);

function findChromium() {
  const named = process.env.TALEMO_CHROMIUM;
  if (named) return fs.existsSync(named) ? named : null;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (_) {}
    }
  }
  return null;
}

function request(port, method, urlPath, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const req = http.request(
      { host: '127.0.0.1', port, method, path: urlPath, headers: data ? { 'content-type': 'application/json' } : {} },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          if (res.statusCode >= 300) return reject(new Error(`${method} ${urlPath}: ${res.statusCode} ${text}`));
          try {
            resolve(text ? JSON.parse(text) : null);
          } catch (error) {
            reject(error);
          }
        });
      },
    );
    req.on('error', reject);
    if (data) req.write(data);
    req.end();
  });
}

// The development backend as scripts/run starts it, on a free port; resolves with its port.
function startBackend(children) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, TALEMO_MEDIA_NO_BOTS: '1' };
    const child = spawn(process.execPath, [path.join(devserver, 'server.js'), '--port', '0', '--host', '127.0.0.1', '--watch-stdin'], {
      env,
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    children.push(child);
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const newline = out.indexOf('\n');
      if (newline >= 0 && !child.port) {
        child.port = Number(out.slice(0, newline));
        resolve(child.port);
      }
    });
    child.on('exit', (code) => reject(new Error(`the backend exited (${code})`)));
  });
}

// The page, livekit-client's browser bundle, the browser's configuration, and the browser's reports.
function startPageServer(config, events) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const send = (status, type, body) => {
      res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      res.end(body);
    };
    if (req.method === 'GET' && url.pathname === '/') return send(200, 'text/html', fs.readFileSync(page));
    if (req.method === 'GET' && url.pathname === '/livekit-client.umd.js') {
      return send(200, 'text/javascript', fs.readFileSync(bundle));
    }
    if (req.method === 'GET' && url.pathname === '/config') return send(200, 'application/json', JSON.stringify(config));
    if (req.method === 'POST') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        let body = {};
        try {
          body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
        } catch (_) {}
        const name = url.pathname.slice(1);
        // The browser waits for the answer: a step's checks run before it goes on.
        Promise.resolve(events(name, body))
          .catch((error) => say(`driver: ${error.message}`))
          .finally(() => send(200, 'application/json', '{}'));
      });
      return undefined;
    }
    return send(404, 'text/plain', 'not found');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function startBrowser(chromium, url, profile, children) {
  const args = [
    '--headless=new',
    // Root (as in CI) cannot use the sandbox; the page is our own, served from loopback.
    '--no-sandbox',
    // The profile keeps no secrets: no keyring is asked for one (the session bus of the tests has one).
    '--password-store=basic',
    `--user-data-dir=${profile}`,
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
    // The media server announces only 127.0.0.1, which WebRTC leaves out unless told.
    '--allow-loopback-in-peer-connection',
    '--disable-features=WebRtcHideLocalIpsWithMdns',
    // No network beyond loopback: no background fetches, and no host name resolves.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-default-apps',
    '--disable-extensions',
    '--no-first-run',
    '--no-default-browser-check',
    '--metrics-recording-only',
    '--disable-gpu',
    '--mute-audio',
    '--enable-logging=stderr',
    '--v=0',
    url,
  ];
  const child = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  children.push(child);
  // The page's console (errors of livekit-client included) reaches the driver's output.
  let pending = '';
  child.stderr.on('data', (d) => {
    pending += d;
    let newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      if (!/CONSOLE|livekit/i.test(line) && !process.env.TALEMO_CONFORMANCE_VERBOSE) continue;
      // Addresses the browser logs carry the token (and the join request): neither is printed.
      say(`browser: ${line.trim().replace(/(access_token|join_request)=[^&\s'"]+/g, '$1=...')}`);
    }
  });
  return child;
}

function stopAll(children) {
  for (const child of children) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    try {
      // The browser runs in a process group of its own (its helpers go with it); the backend also ends
      // when its standard input closes.
      if (child.spawnargs[0] !== process.execPath) process.kill(-child.pid, 'SIGKILL');
      else child.kill('SIGTERM');
    } catch (_) {}
  }
}

async function main() {
  const chromium = findChromium();
  if (!chromium) {
    if (process.env.CI) {
      say('FAILED: chromium is not installed (scripts/setup installs it)');
      return 1;
    }
    say('SKIPPED: chromium is not installed on this machine (apt-get install chromium); the check needs it');
    return SKIPPED;
  }
  if (!fs.existsSync(bundle)) {
    say(`FAILED: ${path.relative(root, bundle)} is missing (scripts/setup installs devserver's npm packages)`);
    return 1;
  }
  const { mediaToken } = require(path.join(devserver, 'lib/voice.js'));
  const children = running;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'talemo-conformance-'));
  const faults = [];
  const expect = (ok, what) => {
    say(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
    if (!ok) faults.push(what);
  };
  let pageServer = null;
  try {
    const port = await startBackend(children);
    say(`backend on 127.0.0.1:${port}`);
    const bot = await request(port, 'POST', '/__test/media/bot', { room: ROOM, identity: BOT, name: 'Sine' });
    const config = {
      url: `ws://127.0.0.1:${port}/media`,
      token: mediaToken(IDENTITY, 'Browser', ROOM, true),
      viewerToken: mediaToken(VIEWER, 'Viewer', ROOM, false),
      botIdentity: BOT,
    };
    const rooms = async () => (await request(port, 'GET', '/__test/media/rooms')).rooms.find((r) => r.name === ROOM);
    let finish;
    const done = new Promise((resolve) => {
      finish = resolve;
    });
    const events = async (name, body) => {
      if (name === 'step') return say(`page: ${body.text}`);
      if (name === 'failed') {
        expect(false, `the browser's session: ${body.error}`);
        return finish();
      }
      if (name === 'joined') {
        say(`page: joined ${JSON.stringify(body)}`);
        const r = body.received;
        expect(body.remote.includes(BOT), 'the browser sees the bot in the room');
        expect(r.packets > 0 && r.bytes > 0, `the bot's audio reaches the browser (${r.packets} packets, ${r.bytes} bytes)`);
        expect(r.samples > 0 && r.energy > 0, `the bot's audio decodes to sound (${r.samples} samples, energy ${r.energy.toFixed(4)})`);
        const room = await rooms();
        const me = room && room.participants.find((p) => p.identity === IDENTITY);
        expect(!!me && me.sid === body.sid, 'the server seats the browser under the sid it was told');
        const tracks = me ? me.tracks : [];
        for (const [source, kind] of [['microphone', 'audio'], ['camera', 'video']]) {
          const track = tracks.find((t) => t.kind === kind);
          const sent = body.sent[source] || { bytesSent: 0 };
          expect(!!track && track.sid === sent.sid, `the browser's ${source} is published under the sid it was told`);
          expect(!!track && track.packets > 0, `the server receives the browser's ${source} (${track ? track.packets : 0} packets)`);
        }
        const botTrack = bot.trackSids[0];
        expect(!!me && me.subscribed.includes(botTrack), "the server counts the browser subscribed to the bot's track");
        expect(!!me && me.received[botTrack] > 0, `the server forwards the bot's audio to the browser (${me ? me.received[botTrack] : 0} packets)`);
        const v = body.viewer;
        if (process.env.TALEMO_CONFORMANCE_VERBOSE) say(`rooms: ${JSON.stringify(room)}`);
        expect(v.framesDecoded > 2, `a second browser decodes the first one's camera (${v.framesDecoded} frames of ${v.frameWidth}x${v.frameHeight})`);
        expect(v.samples > 0, `a second browser decodes the first one's microphone (${v.samples} samples)`);
        expect(v.muted === true, "a second browser sees the first one's microphone muted");
        const viewer = room && room.participants.find((p) => p.identity === VIEWER);
        expect(!!viewer && viewer.tracks.length === 0, 'a participant without the publish right publishes nothing');
        return undefined;
      }
      if (name === 'drop') {
        await request(port, 'POST', '/__test/media/dropSocket', { identity: IDENTITY });
        return undefined;
      }
      if (name === 'resumed') {
        expect(body.back === true, 'after its signalling connection broke, the browser resumes');
        const room = await rooms();
        const me = room && room.participants.find((p) => p.identity === IDENTITY);
        expect(!!me && me.sid === body.sid && me.resumes > 0, `the server gives the browser its seat back (resumes ${me ? me.resumes : 0})`);
        expect(body.more > 0, `the bot's audio goes on arriving after the resume (${body.more} packets)`);
        return undefined;
      }
      if (name === 'left') {
        say(`page: left (${body.reason})`);
        // The leave arrives before the socket closes; give the server a moment to let the seat go.
        let room = null;
        for (let i = 0; i < 20; i++) {
          room = await rooms();
          if (!room.participants.some((p) => p.identity === IDENTITY)) break;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        expect(!room.participants.some((p) => p.identity === IDENTITY), 'the browser has left the room on the server');
        const leaves = (await request(port, 'GET', '/__test/media/rooms')).lastLeave;
        expect(leaves[IDENTITY] === 'CLIENT_INITIATED', `the server reads the leave as the client's own (${leaves[IDENTITY]})`);
        return finish();
      }
      return undefined;
    };
    pageServer = await startPageServer(config, events);
    const pageUrl = `http://127.0.0.1:${pageServer.address().port}/`;
    const browser = startBrowser(chromium, pageUrl, profile, children);
    browser.on('exit', (code, signal) => {
      if (!faults.length) expect(false, `the browser ended early (${code ?? signal})`);
      finish();
    });
    const timer = setTimeout(() => {
      expect(false, `the check did not finish within ${DEADLINE_MS / 1000} s`);
      finish();
    }, DEADLINE_MS);
    await done;
    clearTimeout(timer);
    browser.removeAllListeners('exit');
  } catch (error) {
    expect(false, error.message);
  } finally {
    stopAll(children);
    if (pageServer) pageServer.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  say(faults.length ? `FAILED: ${faults.length} fault(s)` : 'conformant');
  return faults.length ? 1 : 0;
}

main().then((code) => process.exit(code));
// Stopped from outside (a time-out of the test runner), the browser and the backend go too.
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => {
  stopAll(running);
  process.exit(1);
});
