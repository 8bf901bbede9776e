#!/usr/bin/env bash
# Runs the memory soak (bench/soak_bench.cpp) as the client runs for a user: a private session bus, a
# PulseAudio of its own with a silent output and microphone (the calls carry their media), the media on
# loopback, the Qt platform offscreen. Usage: bench/run_soak.sh <build folder> [minutes] (default 30);
# the figures go to the standard output. TALEMO_MALLOC_ARENAS / TALEMO_MALLOC_MMAP_KIB set the allocator's
# figures for a comparison (0: glibc's own); TALEMO_SOAK_WRAP runs the program under a tool (a heap profiler,
# say: TALEMO_SOAK_WRAP="heaptrack -o /tmp/soak").
set -euo pipefail
build="${1:?usage: bench/run_soak.sh <build folder> [minutes]}"
minutes="${2:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${TALEMO_SOAK_IN_BUS:-}" ]; then
  export TALEMO_SOAK_IN_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
private="$(mktemp -d)"
trap 'kill "$pulse" 2>/dev/null || true; rm -rf "$private"' EXIT
mkdir -p "$private/pulse"
cat >"$private/pulse/run.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$private/pulse/native
load-module module-null-sink sink_name=silent
load-module module-null-sink sink_name=hush
load-module module-remap-source source_name=microphone master=hush.monitor
set-default-sink silent
set-default-source microphone
PA
HOME="$private/pulse" XDG_RUNTIME_DIR="$private/pulse" PULSE_RUNTIME_PATH="$private/pulse" \
  XDG_CONFIG_HOME="$private/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
  --use-pid-file=false --log-level=error -F "$private/pulse/run.pa" >"$private/pulse.log" 2>&1 &
pulse=$!
for _ in $(seq 1 50); do
  if [ -S "$private/pulse/native" ]; then break; fi
  sleep 0.1
done
export PULSE_SERVER="unix:$private/pulse/native"
export QT_QPA_PLATFORM=offscreen TALEMO_SOURCE_DIR="$root" TALEMO_MEDIA_LOOPBACK=1 TALEMO_SOAK_MINUTES="$minutes"
unset DISPLAY WAYLAND_DISPLAY TALEMO_DISABLE_SOUND
# shellcheck disable=SC2086 # the tool's words
${TALEMO_SOAK_WRAP:-} "$build/bench/soak_bench"
