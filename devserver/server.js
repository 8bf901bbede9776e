'use strict';
// Development and test backend: one HTTP server carrying the REST API under "/api/", the Socket.IO gateway,
// and the test-control API under "/__test/". Prints the port it listens on as its first line.

const http = require('http');
const { createState } = require('./lib/state');
const { Router, sendJson } = require('./lib/http_util');
const { attachGateway } = require('./lib/gateway');
const { registerControl } = require('./lib/control');
const { registerRest } = require('./lib/rest');
const { registerSocketIoControl } = require('./lib/control_socketio');
const { registerAccountRest } = require('./lib/rest_account');
const { createPersistence } = require('./lib/persist');

function parseArgs(argv) {
  const args = { port: 8787, host: '127.0.0.1', watchStdin: false, seed: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--port') args.port = Number(argv[++i]);
    else if (a === '--host') args.host = argv[++i];
    else if (a === '--watch-stdin') args.watchStdin = true;
    else if (a === '--seed') args.seed = true;
    else if (a === '--bot') args.bot = true;
    else if (a === '--transports') args.transports = argv[++i].split(',');
    else if (a === '--state') args.stateFile = argv[++i];
    else if (a === '--no-real-shell') args.noRealShell = true;
    else if (a === '--safe-seed') args.safeSeed = argv[++i];
    else if (a === '--offer-update') args.offerUpdate = true;
  }
  return args;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const state = createState({ seed: args.seed, bot: args.bot, port: args.port, host: args.host,
    stateFile: args.stateFile || null, noRealShell: Boolean(args.noRealShell) });
  // The demo safes sealed by tools/safe_seed.
  state.safeSeed = require('./lib/safe_seed').loadSafeSeed(args.safeSeed || null);
  // With "--state FILE" the accounts, sessions and world outlive a restart; the file is read before the
  // models register, and each model takes its part back as it registers.
  state.persist = createPersistence(args.stateFile || null);
  state.restored = state.persist.read(require('./lib/demo_world').beforeDatedIds);
  const router = new Router();
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET') res.on('finish', () => state.persist.changed());
    router.handle(req, res);
  });
  // Idle connections stay open longer than the client keeps them (two minutes): a server that closes one just
  // as the client sends a request on it fails that request, since the client never resends a body on its own.
  server.keepAliveTimeout = 130 * 1000;
  server.headersTimeout = 131 * 1000;
  const gateway = attachGateway(server, state);
  gateway.afterOperation = () => state.persist.changed();
  // What the server was asked (Router.asked), for tests that check an address never reached it.
  router.add('GET', '/__test/asked', (req, res) => sendJson(res, 200, { asked: router.asked }));
  registerControl(router, state, gateway);
  registerRest(router, state, gateway);
  registerSocketIoControl(router, state, gateway, { transports: args.transports });
  require('./lib/control_gateway').registerGatewayControl(router, gateway);
  gateway.handle('control:catalog', require('./lib/control_catalog').catalogHandler);
  const accountApi = registerAccountRest(router, state);
  // The messages of every conversation; the servers and friends models say who the members are.
  state.messages = require('./lib/message_store').createMessageStore(state, gateway);
  require('./lib/accounts').registerAccounts(router, state, gateway, accountApi);
  require('./lib/servers').registerServers(router, state, gateway);
  require('./lib/guest_access').registerGuestAccess(router, state, accountApi);
  require('./lib/friends').registerFriends(router, state, gateway);
  require('./lib/privacy').registerPrivacy(router, state, gateway);
  require('./lib/mutes').registerMutes(router, state, gateway);
  require('./lib/messages').registerMessages(router, state, gateway);
  require('./lib/message_send').registerMessageSend(router, state, gateway);
  require('./lib/link_unfurl').registerLinkPreviews(router, state, server);
  require('./lib/video_embed').registerVideoEmbed(router);
  // Ahead of the media uploads: it serves the demo GIFs as animated pictures.
  require('./lib/expressions').registerExpressions(router, state, gateway);
  require('./lib/media_uploads').registerMediaUploads(router, state, accountApi, gateway);
  require('./lib/notifications').registerNotifications(router, state, gateway);
  // Support tickets and the log bundles attached to them.
  require('./lib/support').registerSupport(router, state, gateway, accountApi);
  require('./lib/notice').registerNotice(router, state, gateway);
  require('./lib/read_state').registerReadState(router, state, gateway);
  require('./lib/typing').registerTyping(router, state, gateway);
  require('./lib/voice').registerVoice(router, state, gateway);
  // The AI assistant with its development model (deterministic, no outside network).
  require('./lib/ai').registerAi(router, state, gateway);
  // The update feed ("/talemo/updates/"), signed with the development key scripts/setup makes; it offers its
  // update only with --offer-update.
  require('./lib/updates').registerUpdates(router, {
    keyPath: process.env.TALEMO_DEV_UPDATE_KEY || require('path').join(__dirname, '..', 'build', 'dev-update-key.pem'),
    offer: Boolean(args.offerUpdate),
  });
  // The control channels, their feeds and the simulated game servers (after the servers model it reads).
  state.controlWorld = require('./lib/control_world').registerControlWorld(router, state, gateway);
  // The paired machines (after the servers model and the control world it reads).
  state.machines = require('./lib/machines').registerMachines(router, state, gateway);
  // Remote terminals on the machines: This computer's real shell in its sandbox (demo world on loopback,
  // not with --no-real-shell), a scripted shell on every other machine.
  require('./lib/machine_terminal').registerMachineTerminal(router, state, gateway);
  // The interactive cards of the control channels, shown in chat channels.
  state.controlCards = require('./lib/control_cards').registerControlCards(router, state, gateway);
  // The card editor's sample, preview and save beside them.
  require('./lib/control_card_editor').registerControlCardEditor(router, state, gateway, state.controlCards);
  // The workshop's catalogue of shared scenario packages (after the control world whose controls it fits).
  require('./lib/workshop').registerWorkshop(router, state, gateway);
  // The media server of the voice rooms on the same port ("/media/rtc"); with --seed the demo's Hangout
  // has a bot that plays a sine, a screen bot and a camera bot while someone is in the room.
  state.media = require('./lib/media/media_server').createMediaServer(server, router);
  if (args.seed && !process.env.TALEMO_MEDIA_NO_BOTS) {
    state.media.addBot({ room: 'voice-236', identity: '200', name: 'Sine' }).catch((e) => console.error(`media bot: ${e.message}`));
    // Bob shares a screen and Carol's camera is on: VP8 test pictures while someone is in the room.
    state.media.addVideoBot({ room: 'voice-236', identity: '200#screen', name: 'Screen', source: 'screen' }).catch((e) => console.error(`media bot: ${e.message}`));
    state.media.addVideoBot({ room: 'voice-236', identity: '201#camera', name: 'Camera', source: 'camera' }).catch((e) => console.error(`media bot: ${e.message}`));
  }

  server.listen(args.port, args.host, () => {
    state.listenPort = server.address().port;
    process.stdout.write(`${server.address().port}\n`);
  });

  const stop = () => {
    state.persist.flush();
    state.media.close();
    if (state.controlWorld) state.controlWorld.games.stopAll();
    gateway.close();
    server.close();
    process.exit(0);
  };
  // Exit when the parent goes away: its pipe closes (tests), or we are re-parented.
  if (args.watchStdin) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.resume();
  }
  const parent = process.ppid;
  setInterval(() => {
    if (process.ppid !== parent) stop();
  }, 1000).unref();
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main();
