'use strict';
// The audio of a media-server bot: a GStreamer encoder process sends an Opus sine as RTP to a UDP socket on
// loopback, and every packet is handed to `onRtp`. The encoder runs only while `wanted()` says someone
// listens; `demand()` re-reads it after each join and leave.

const dgram = require('dgram');
const { spawn } = require('child_process');

class SineBot {
  constructor({ frequency, volume, onRtp, wanted, log }) {
    this.frequency = Number(frequency);
    this.volume = Number(volume);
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
      const args = [
        '-q',
        'audiotestsrc', 'is-live=true', 'wave=sine', `freq=${this.frequency}`, `volume=${this.volume}`,
        '!', 'audio/x-raw,rate=48000,channels=2',
        '!', 'opusenc', 'bitrate=64000', 'frame-size=20',
        '!', 'rtpopuspay', 'pt=111',
        '!', 'udpsink', 'host=127.0.0.1', `port=${port}`, 'sync=false',
      ];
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

module.exports = { SineBot };
