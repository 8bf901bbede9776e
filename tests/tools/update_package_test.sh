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

# Waits until the file holds the text (the package's steps are seen in its log, not guessed by the clock).
waitFor() {
  until grep -q "$2" "$1" 2>/dev/null; do
    kill -0 "$3" 2>/dev/null || grep -q "$2" "$1" 2>/dev/null || fail "gone before \"$2\" in $1"
    sleep 0.05
  done
}

# The new build: a program that tells the test where it started (through a pipe the test reads).
mkfifo "$work/started.pipe"
mkdir -p "$work/new"
printf '#!/bin/sh\necho "$(pwd) $0" >"%s/started.pipe"\n' "$work" >"$work/new/talemo"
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
# Once it waits for the process: nothing replaced yet.
waitFor "$work/install.log" "install.start" "$package"
grep -q "library 0.1.0" "$work/apps/install/libtalemo_app.so" || fail "replaced before the process ended"
kill "$holder"
wait "$holder" 2>/dev/null || true  # reaped, so the package sees it gone
# The new program's first word (the read ends when it writes).
started=$(cat "$work/started.pipe")
wait "$package" || fail "the package failed: $(cat "$work/install.log")"
grep -q "library 0.1.1" "$work/apps/install/libtalemo_app.so" || fail "not replaced"
case "$started" in
  "$work/apps/install "*) ;;
  *) fail "started elsewhere: $started" ;;
esac
[ "$(ls -A "$work/apps")" = "install" ] || fail "left over: $(ls -A "$work/apps")"
grep -q "install.done" "$work/install.log" || fail "no log: $(cat "$work/install.log")"

# A folder that is not absolute is refused, and nothing moves.
if "$work/talemo-0.1.1-linux.run" --silent --wait-pid=1 --install-dir=relative --log="$work/install.log"; then
  fail "installed into a relative folder"
fi
grep -q "install.failed no absolute --install-dir" "$work/install.log" || fail "refusal not logged"

# A package whose payload holds no program is refused once unpacked, and the install folder stays.
line=$(awk '/^__TALEMO_PAYLOAD_BELOW__$/ { print NR; exit }' "$work/talemo-0.1.1-linux.run")
head -n "$line" "$work/talemo-0.1.1-linux.run" >"$work/hollow.run"
mkdir -p "$work/hollow"
echo "notes" >"$work/hollow/readme"
tar -czf - -C "$work/hollow" . >>"$work/hollow.run"
chmod 755 "$work/hollow.run"
: >"$work/install.log"
if "$work/hollow.run" --silent --wait-pid=999999999 --install-dir="$work/apps/install" --log="$work/install.log"; then
  fail "installed a package without the program"
fi
grep -q "install.failed the package holds no program" "$work/install.log" || fail "no refusal: $(cat "$work/install.log")"
grep -q "library 0.1.1" "$work/apps/install/libtalemo_app.so" || fail "the install folder changed"
[ "$(ls -A "$work/apps")" = "install" ] || fail "left over: $(ls -A "$work/apps")"

# A swap that fails half-way (the new folder cannot take the old one's place) puts the old folder back.
mkdir -p "$work/shim"
cat >"$work/shim/mv" <<'SHIM'
#!/bin/sh
case "$1" in
  */.install.new.*) echo "mv: refused" >&2; exit 1 ;;
esac
exec /bin/mv "$@"
SHIM
chmod 755 "$work/shim/mv"
: >"$work/install.log"
if PATH="$work/shim:$PATH" "$work/talemo-0.1.1-linux.run" --silent --wait-pid=999999999 \
  --install-dir="$work/apps/install" --log="$work/install.log"; then
  fail "a failed swap was reported as done"
fi
grep -q "install.failed swap (rolled back)" "$work/install.log" || fail "no rollback: $(cat "$work/install.log")"
grep -q "library 0.1.1" "$work/apps/install/libtalemo_app.so" || fail "the old folder is not back"
[ "$(ls -A "$work/apps")" = "install" ] || fail "left over: $(ls -A "$work/apps")"
echo "update package: ok"
