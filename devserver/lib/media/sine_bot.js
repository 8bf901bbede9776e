'use strict';
// The media of a media-server bot: a GStreamer encoder process sends an Opus sine (or, with `encoderArgs`,
// any other RTP stream, such as the camera and screen bots' VP8 test pictures) to a UDP socket on loopback,
// and every packet is handed to `onRtp`. The encoder runs only while `wanted()` says someone
// listens; `demand()` re-reads it after each join and leave.

const dgram = require('dgram');
const { spawn } = require('child_process');

class SineBot {
  constructor({ frequency, volume, onRtp, wanted, log, encoderArgs }) {
    this.frequency = Number(frequency);
    this.volume = Number(volume);
    // The encoder's pipeline up to its RTP payloader; the UDP sink is appended.
    this.encoderArgs = encoderArgs || (() => [
      'audiotestsrc', 'is-live=true', 'wave=sine', `freq=${this.frequency}`, `volume=${this.volume}`,
      '!', 'audio/x-raw,rate=48000,channels=2',
      '!', 'opusenc', 'bitrate=64000', 'frame-size=20',
      '!', 'rtpopuspay', 'pt=111',
    ]);
    this.onRtp = onRtp;
    this.wanted = wanted;
    this.log = log || (() => {});
    this.socket = null;
    this.encoder = null;
    this.stopped = false;
  }

  demand() {
    if (this.stopped) return;
    if (this.wanted()) this.start();
    else this.halt();
  }

  start() {
    if (this.encoder || this.socket) return;
    const socket = dgram.createSocket('udp4');
    this.socket = socket;
    socket.on('message', (packet) => this.onRtp(packet));
    socket.on('error', (error) => this.log(`bot socket: ${error.message}`));
    socket.bind(0, '127.0.0.1', () => {
      if (this.socket !== socket) return;
      const port = socket.address().port;
      const args = ['-q', ...this.encoderArgs(), '!', 'udpsink', 'host=127.0.0.1', `port=${port}`, 'sync=false'];
      const encoder = spawn('gst-launch-1.0', args, { stdio: ['ignore', 'ignore', 'pipe'] });
      this.encoder = encoder;
      encoder.stderr.on('data', (d) => this.log(`bot encoder: ${String(d).trim()}`));
      encoder.on('exit', () => {
        if (this.encoder === encoder) this.encoder = null;
      });
      encoder.on('error', (error) => this.log(`bot encoder did not start: ${error.message}`));
    });
  }

  halt() {
    if (this.encoder) {
      this.encoder.kill('SIGTERM');
      this.encoder = null;
    }
    if (this.socket) {
      this.socket.close();
      this.socket = null;
    }
  }

  stop() {
    this.stopped = true;
    this.halt();
  }
}

// The encoder of a bot's VP8 video: a live test picture of the given size and rate with a key frame every
// second, so that a viewer who arrives later sees a picture at once.
function vp8TestPicture({ pattern, width, height, fps }) {
  return [
    'videotestsrc', 'is-live=true', `pattern=${pattern}`,
    '!', `video/x-raw,width=${width},height=${height},framerate=${fps}/1`,
    '!', 'vp8enc', 'deadline=1', 'cpu-used=8', `keyframe-max-dist=${fps}`, 'target-bitrate=800000', 'error-resilient=1',
    '!', 'rtpvp8pay', 'pt=96', 'mtu=1200',
  ];
}

module.exports = { SineBot, vp8TestPicture };
