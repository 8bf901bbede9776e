#!/bin/sh
# Makes the Linux update package: a POSIX shell header over a tar.gz of an install folder.
#
#   tools/make_update_package.sh <install folder> <package.run>
#
# The folder must hold the program "talemo" and its library "libtalemo_app.so". The package, started by the
# client or its host program as
#   talemo-<v>-linux.run --silent|--very-silent --wait-pid=<pid> --install-dir=<the program's folder> [--log=<file>]
# waits (at most 60 s) for that process to end, unpacks beside the folder (on the same file system), checks
# that the program and its library are there, swaps the folders by rename (putting the old one back when the
# swap fails), starts the program detached, removes the old folder, and logs each step to the log file.
set -eu

if [ "$#" -ne 2 ]; then
  echo "usage: $0 <install folder> <package.run>" >&2
  exit 2
fi
src=$1
out=$2
if [ ! -f "$src/talemo" ] || [ ! -f "$src/libtalemo_app.so" ]; then
  echo "make_update_package: $src holds no talemo and libtalemo_app.so" >&2
  exit 1
fi

tmp="$out.tmp.$$"
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<'HEADER'
#!/bin/sh
# Talemo update package: this header, then a tar.gz of the install folder after the marker line.
set -u
pid=""
dir=""
logfile=""
for arg in "$@"; do
  case "$arg" in
    --silent | --very-silent) ;;
    --wait-pid=*) pid=${arg#--wait-pid=} ;;
    --install-dir=*) dir=${arg#--install-dir=} ;;
    --log=*) logfile=${arg#--log=} ;;
    *) ;;
  esac
done
log() {
  if [ -n "$logfile" ]; then printf '%s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$*" >>"$logfile" 2>/dev/null || true; fi
}
fail() {
  log "install.failed $*"
  exit 1
}
case "$dir" in
  /*) ;;
  *) fail "no absolute --install-dir" ;;
esac
case "$pid" in
  '' | *[!0-9]*) fail "no --wait-pid" ;;
esac
dir=${dir%/}
log "install.start dir=$dir pid=$pid"
# The program hands over and quits; it has 60 s.
waited=0
while kill -0 "$pid" 2>/dev/null; do
  if [ "$waited" -ge 600 ]; then fail "process $pid still running after 60 s"; fi
  sleep 0.1
  waited=$((waited + 1))
done
parent=$(dirname "$dir")
name=$(basename "$dir")
new="$parent/.$name.new.$$"
old="$parent/.$name.old.$$"
mkdir "$new" || fail "cannot make $new"
line=$(awk '/^__TALEMO_PAYLOAD_BELOW__$/ { print NR + 1; exit }' "$0")
if ! tail -n +"$line" "$0" | tar -xzf - -C "$new"; then
  rm -rf "$new"
  fail "unpack"
fi
if [ ! -f "$new/talemo" ] || [ ! -f "$new/libtalemo_app.so" ]; then
  rm -rf "$new"
  fail "the package holds no program"
fi
if ! mv "$dir" "$old"; then
  rm -rf "$new"
  fail "cannot move $dir aside"
fi
if ! mv "$new" "$dir"; then
  mv "$old" "$dir" || true
  rm -rf "$new"
  fail "swap (rolled back)"
fi
log "install.swapped dir=$dir"
# The new program starts in a session of its own; the old folder goes.
cd "$dir" || fail "cannot enter $dir"
setsid "$dir/talemo" </dev/null >/dev/null 2>&1 &
log "install.restarted pid=$!"
rm -rf "$old"
log "install.done"
exit 0
__TALEMO_PAYLOAD_BELOW__
HEADER
tar -czf - -C "$src" . >>"$tmp"
chmod 755 "$tmp"
mv "$tmp" "$out"
trap - EXIT
