'use strict';
// The official Node Socket.IO client on the traffic of gateway_bench, for a side-by-side of CPU time.
// gateway_bench runs it itself (the BM_Node* cases); standalone, against a running development backend:
//
//   node devserver/server.js --port 8787 &
//   node bench/node_gateway_client.js --url http://127.0.0.1:8787 --case echo --count 20000
//
// Cases (the same traffic as the C++ cases of the same names):
//   echo    --count acknowledged calls of "bench:echo", one at a time          (BM_AckRoundTrip)
//   events  --count pushed "message:new" events from one burst                  (BM_EventsDelivered)
//   burstReply --count pushed events that arrive while a call awaits its reply (BM_EventsWhileAwaitingReply)
//   blob    --count acknowledged "bench:blob" calls of --bytes bytes each, one at a time (BM_AckLargeReply)
// Prints one JSON line: { case, count, clientCpuUs, serverCpuUs, wallUs } for the measured part only
// (after connecting and a warm-up); clientCpuUs is this process's user + system time.

const path = require('path');
const { createRequire } = require('module');

const devRequire = createRequire(path.join(__dirname, '..', 'devserver', 'package.json'));
const { io } = devRequire('socket.io-client');

function parseArgs(argv) {
  const args = { url: 'http://127.0.0.1:8787', case: 'echo', count: 10000, bytes: 10 * 1024 * 1024 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--url') args.url = argv[++i];
    else if (a === '--case') args.case = argv[++i];
    else if (a === '--count') args.count = Number(argv[++i]);
    else if (a === '--bytes') args.bytes = Number(argv[++i]);
    else throw new Error(`unknown argument ${a}`);
  }
  return args;
}

async function control(url, method, route, body) {
  const res = await fetch(url + route, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${route}: HTTP ${res.status}`);
  return res.json();
}

async function serverCpuUs(url) {
  const cpu = await control(url, 'GET', '/__test/gateway/cpu');
  return cpu.userUs + cpu.systemUs;
}

function clientCpuUs() {
  const u = process.cpuUsage();
  return u.user + u.system;
}

function connect(url) {
  return new Promise((resolve, reject) => {
    const socket = io(url, {
      transports: ['websocket'],
      auth: { token: 'dev-token' },
      reconnection: false,
      forceNew: true,
    });
    socket.once('connect', () => resolve(socket));
    socket.once('connect_error', reject);
  });
}

function call(socket, event, payload) {
  return new Promise((resolve, reject) => {
    socket.emit(event, payload, (reply) => {
      if (reply && reply.ok === true) resolve(reply.data);
      else reject(new Error(`${event}: ${JSON.stringify(reply).slice(0, 200)}`));
    });
  });
}

// Runs `body` and measures both processes' CPU time and the wall time it took.
async function measured(url, body) {
  const serverBefore = await serverCpuUs(url);
  const clientBefore = clientCpuUs();
  const wallBefore = process.hrtime.bigint();
  await body();
  const wallUs = Number(process.hrtime.bigint() - wallBefore) / 1000;
  const clientUs = clientCpuUs() - clientBefore;
  const serverUs = (await serverCpuUs(url)) - serverBefore;
  return { clientCpuUs: clientUs, serverCpuUs: serverUs, wallUs };
}

// About 200 bytes of JSON per pushed event, as a chat message's push is.
const BURST_DATA = {
  channelId: '1200000080000001',
  authorId: '1200000000000042',
  content: 'a message in a burst of pushed events while a reply is awaited, about as long as a chat line',
  createdAt: '2027-01-03T10:00:00.000Z',
};

const cases = {
  async echo(url, socket, args) {
    await control(url, 'POST', '/__test/script', { event: 'bench:echo', data: { ok: 1 } });
    const payload = { conversationId: '1234567890', text: 'hello' };
    for (let i = 0; i < 1000; i++) await call(socket, 'bench:echo', payload);
    return measured(url, async () => {
      for (let i = 0; i < args.count; i++) await call(socket, 'bench:echo', payload);
    });
  },

  async events(url, socket, args) {
    let received = 0;
    let wake = null;
    socket.on('message:new', (payload) => {
      if (payload && typeof payload === 'object') received += 1;
      if (wake && received >= wake.target) wake.resolve();
    });
    const burst = async (count) => {
      const target = received + count;
      const done = new Promise((resolve) => {
        wake = { target, resolve };
      });
      await control(url, 'POST', '/__test/gateway/burst', {
        event: 'message:new',
        count,
        data: { content: 'hello world' },
      });
      await done;
    };
    // Two bursts as large as the measured one first: V8 compiles the parser and the handlers only after
    // they ran hot for a while, and the client measured beside this one is measured warm too.
    await burst(args.count);
    await burst(args.count);
    return measured(url, () => burst(args.count));
  },

  async burstReply(url, socket, args) {
    let received = 0;
    socket.on('message:new', (payload) => {
      if (payload && typeof payload === 'object') received += 1;
    });
    const payload = { event: 'message:new', count: args.count, data: BURST_DATA };
    const burst = async () => {
      const target = received + args.count;
      await call(socket, 'bench:burst', payload);
      if (received < target) throw new Error(`burstReply: ${target - received} events missing at the reply`);
    };
    // Warm, as the events case is.
    await burst();
    await burst();
    return measured(url, burst);
  },

  async blob(url, socket, args) {
    const payload = { bytes: args.bytes };
    await call(socket, 'bench:blob', payload);
    return measured(url, async () => {
      for (let i = 0; i < args.count; i++) await call(socket, 'bench:blob', payload);
    });
  },
};

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const run = cases[args.case];
  if (!run) throw new Error(`unknown case ${args.case}`);
  const socket = await connect(args.url);
  const figures = await run(args.url, socket, args);
  socket.close();
  process.stdout.write(`${JSON.stringify({ case: args.case, count: args.count, ...figures })}\n`);
}

main().catch((err) => {
  process.stderr.write(`node_gateway_client: ${err && err.stack ? err.stack : err}\n`);
  process.exit(1);
});
