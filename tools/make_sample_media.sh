#!/usr/bin/env bash
# Makes the development backend's sample videos (devserver/sample_media/, not kept in git) with Debian's
# GStreamer: a 16:9 clip of five seconds (and one of twenty for the demo safe), a square clip for round
# video notes and a small square loop for the GIF that also comes as a video, all H.264 in MP4; and a voice
# note of 7.4 seconds (Opus in Ogg).
set -euo pipefail
out="${1:-$(cd "$(dirname "$0")/.." && pwd)/devserver/sample_media}"
mkdir -p "$out"
make_clip() {
  local name=$1 width=$2 height=$3 pattern=$4 frames=${5:-150}
  gst-launch-1.0 -q videotestsrc num-buffers="$frames" pattern="$pattern" \
    ! "video/x-raw,width=$width,height=$height,framerate=30/1" ! videoconvert ! openh264enc \
    ! h264parse ! mp4mux ! filesink location="$out/$name.tmp" 2>/dev/null
  mv "$out/$name.tmp" "$out/$name"
}
make_clip clip.mp4 640 360 ball
make_clip round.mp4 384 384 smpte
make_clip gif.mp4 240 240 pinwheel
# Twenty seconds for the demo safe's video (sealed by tools/safe_seed), long enough to seek in.
make_clip safe-clip.mp4 640 360 ball 600
# A steady tone, so the voice notes' bubbles have something to play.
gst-launch-1.0 -q audiotestsrc num-buffers=347 samplesperbuffer=1024 freq=330 volume=0.3 \
  ! "audio/x-raw,rate=48000,channels=1" ! audioconvert ! opusenc ! oggmux \
  ! filesink location="$out/voice.ogg.tmp" 2>/dev/null
mv "$out/voice.ogg.tmp" "$out/voice.ogg"
echo "sample media in $out"
