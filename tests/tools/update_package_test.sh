#!/bin/sh
# The Linux update package in a temporary folder: it waits for the process it names, swaps the install folder
# for the packed one, starts the new program and removes the old folder; the tool refuses a folder without
# the program.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The new build: a program that notes where it started.
mkdir -p "$work/new"
printf '#!/bin/sh\necho "$(pwd) $0" >"%s/started"\n' "$work" >"$work/new/talemo"
chmod 755 "$work/new/talemo"
echo "library 0.1.1" >"$work/new/libtalemo_app.so"
sh "$root/tools/make_update_package.sh" "$work/new" "$work/talemo-0.1.1-linux.run"
[ -x "$work/talemo-0.1.1-linux.run" ] || fail "no package"

# Without the program the tool refuses.
mkdir -p "$work/empty"
if sh "$root/tools/make_update_package.sh" "$work/empty" "$work/bad.run" 2>/dev/null; then fail "packed a folder without the program"; fi
[ ! -e "$work/bad.run" ] || fail "a refused package was written"

# The installed build, and the process the package waits for.
mkdir -p "$work/apps/install"
echo "old" >"$work/apps/install/talemo"
echo "library 0.1.0" >"$work/apps/install/libtalemo_app.so"
sleep 30 &
holder=$!
"$work/talemo-0.1.1-linux.run" --silent --wait-pid="$holder" --install-dir="$work/apps/install" \
  --log="$work/install.log" &
package=$!
sleep 0.5
# Still waiting: nothing replaced yet.
grep -q "library 0.1.0" "$work/apps/install/libtalemo_app.so" || fail "replaced before the process ended"
kill "$holder"
wait "$package" || fail "the package failed: $(cat "$work/install.log")"
grep -q "library 0.1.1" "$work/apps/install/libtalemo_app.so" || fail "not replaced"
for _ in $(seq 1 50); do
  [ -f "$work/started" ] && break
  sleep 0.1
done
[ -f "$work/started" ] || fail "the new program did not start"
grep -q "^$work/apps/install " "$work/started" || fail "started elsewhere: $(cat "$work/started")"
[ "$(ls -A "$work/apps")" = "install" ] || fail "left over: $(ls -A "$work/apps")"
grep -q "install.done" "$work/install.log" || fail "no log: $(cat "$work/install.log")"

# A folder that is not absolute is refused, and nothing moves.
if "$work/talemo-0.1.1-linux.run" --silent --wait-pid=1 --install-dir=relative --log="$work/install.log"; then
  fail "installed into a relative folder"
fi
grep -q "install.failed no absolute --install-dir" "$work/install.log" || fail "refusal not logged"
echo "update package: ok"
