#!/bin/sh
# The built program as the desktop sees it, under Xvfb: its main window's
# class is the name of the desktop entry the install program writes and the
# entry's StartupWMClass; the window carries the launch's startup id; and no
# child process (the web process) inherits the startup id or the activation
# token. Runs in a network namespace of its own, so the front end reaches
# no gateway on this machine; skipped where none can be made.
#   desktop_identity_test.sh <program> <build>/package <icon.png>
set -eu

program=$1
package_dir=$2
icon=$3

if [ -z "${IDENTITY_TEST_ISOLATED:-}" ]; then
  export IDENTITY_TEST_ISOLATED=1
  if unshare -n true 2>/dev/null; then exec unshare -n sh "$0" "$@"; fi
  if unshare -rn true 2>/dev/null; then exec unshare -rn sh "$0" "$@"; fi
  echo "SKIP: no network namespace of our own"
  exit 77
fi

tmp=$(mktemp -d)
pids=''
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to 60 s for "$@" to succeed.
wait_for() {
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || return 1
    sleep 0.1
  done
}

# The entry as the install program writes it, from a package whose program
# only passes the install's self-check.
app_id=$(basename "$package_dir"/*.desktop .desktop)
mkdir -p "$tmp/package" "$tmp/home"
printf '#!/bin/sh\nexit 0\n' >"$tmp/package/vantorel"
chmod 755 "$tmp/package/vantorel"
cp "$icon" "$tmp/package/icon.png"
cp "$package_dir/$app_id.desktop" "$package_dir/install" "$tmp/package/"
HOME=$tmp/home XDG_DATA_HOME=$tmp/data "$tmp/package/install" >/dev/null
entry=$(ls "$tmp/data/applications/"*.desktop)
entry_name=$(basename "$entry" .desktop)
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$wm_class" = "$entry_name" ] || fail "the entry $entry_name names the class '$wm_class'"

# The display, without a window manager: nothing else sets the properties.
ip link set lo up 2>/dev/null || true
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
exec 3>&-
wait_for test -s "$tmp/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$tmp/display")"

HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/data XDG_CACHE_HOME=$tmp/home/cache \
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 DESKTOP_STARTUP_ID=test_TIME1234 XDG_ACTIVATION_TOKEN=token-1234 \
  dbus-run-session -- sh -c 'echo $$ >"$1"; exec "$2"' sh "$tmp/pid" "$program" >"$tmp/log" 2>&1 &
pids="$! $pids"
wait_for test -s "$tmp/pid" || fail "the program did not start"
pid=$(cat "$tmp/pid")
pids="$pid $pids"

main_window() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(main_window)" ]; }
wait_for has_window || fail "no window appeared: $(cat "$tmp/log")"
window=$(main_window)

# Both parts of the class, on the main window and on every other window of
# the program that has one (GTK's hidden leader window, which groups them).
classes=0
for each in $(xdotool search --pid "$pid"); do
  class=$(xprop -id "$each" WM_CLASS)
  case $class in *"not found"*) continue ;; esac
  [ "$class" = "WM_CLASS(STRING) = \"$entry_name\", \"$entry_name\"" ] || fail "the class of window $each: $class"
  classes=$((classes + 1))
done
[ "$classes" -ge 2 ] || fail "only $classes windows of the program have a class"
startup_id() { [ "$(xprop -id "$window" _NET_STARTUP_ID)" = '_NET_STARTUP_ID(UTF8_STRING) = "test_TIME1234"' ]; }
wait_for startup_id || fail "the window's startup id: $(xprop -id "$window" _NET_STARTUP_ID)"

# The web process, started by the program once its window exists (through
# the sandbox's launcher where there is one).
web_process() {
  parents=$pid
  while [ -n "$parents" ]; do
    children=''
    for parent in $parents; do
      for child in $(pgrep -P "$parent"); do
        [ "$(cat "/proc/$child/comm" 2>/dev/null)" = WebKitWebProces ] && echo "$child" && return 0
        children="$children $child"
      done
    done
    parents=$children
  done
  return 1
}
wait_for web_process >/dev/null || fail "no web process was started"
child=$(web_process)
tr '\0' '\n' <"/proc/$child/environ" >"$tmp/environ"
grep -q '^NO_AT_BRIDGE=1$' "$tmp/environ" || fail "the web process's environment could not be read"
if grep -q '^DESKTOP_STARTUP_ID=' "$tmp/environ"; then fail "the web process inherited DESKTOP_STARTUP_ID"; fi
if grep -q '^XDG_ACTIVATION_TOKEN=' "$tmp/environ"; then fail "the web process inherited XDG_ACTIVATION_TOKEN"; fi

echo "desktop identity: all checks passed"
