#!/usr/bin/env bash
# Runs a test the way a screen reader meets the client: on an X server of its own (Xvfb, on a
# display it picks itself), in a D-Bus session of its own with a throw-away keyring, and with
# at-spi2-core's accessibility bus (at-spi-bus-launcher, which starts at-spi2-registryd) on that
# session. The client under test joins that bus through Qt's AT-SPI bridge, and the test reads it
# over D-Bus as Orca does. Everything started here is stopped by its PID; the test's exit status
# is this script's. A missing part fails the run: the test proves nothing without it.
set -euo pipefail
[ "$#" -ge 1 ] || { printf 'usage: %s TEST [ARGUMENTS...]\n' "$0" >&2; exit 2; }
launcher=/usr/libexec/at-spi-bus-launcher
for needed in Xvfb dbus-run-session gnome-keyring-daemon "$launcher" /usr/libexec/at-spi2-registryd; do
    command -v "$needed" > /dev/null || { printf 'screenReaderSession: %s is missing (./dev setup)\n' "$needed" >&2; exit 1; }
done
scratch="$(mktemp -d)"
mkdir -m 700 "$scratch/run" "$scratch/data" "$scratch/config"
xvfb_pid=""
stop() {
    if [ -n "$xvfb_pid" ]; then
        kill -TERM "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
    fi
    rm -rf "$scratch"
}
trap stop EXIT
# Xvfb writes the display number it took to the descriptor given, once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3> "$scratch/display" 2> "$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2> /dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$scratch/display" ] || { printf 'screenReaderSession: Xvfb gave no display\n' >&2; exit 1; }
# Under AddressSanitizer, libxkbcommon-x11 copies names out of the keymap reply with strndup, which
# may stop at its length without a terminating NUL (a read strndup permits, which strict string
# checks report), and the X client libraries leave blocks at exit whose stacks LeakSanitizer cannot
# unwind: the process on the X server drops those two checks, as the window-fit and tray tests' clients
# do. (A build without the sanitizer ignores the variable.)
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
fi
rc=0
DISPLAY=":$(head -n 1 "$scratch/display")" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" \
    XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    dbus-run-session -- bash -c '
    set -o pipefail
    if ! started="$(head -c 18 /dev/urandom | base64 | tr -d "\n" |
        gnome-keyring-daemon --unlock --components=secrets 2>&1)"; then
        printf "screenReaderSession: gnome-keyring-daemon did not start: %s\n" "$started" >&2
        exit 1
    fi
    "$0" --launch-immediately &
    launcher_pid=$!
    # The accessibility bus is there once the launcher answers with its address.
    for _ in $(seq 100); do
        address="$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress 2> /dev/null || true)"
        [ -n "$address" ] && break
        sleep 0.1
    done
    if [ -z "$address" ]; then
        printf "screenReaderSession: the accessibility bus did not start\n" >&2
        kill -TERM "$launcher_pid" 2> /dev/null || true
        exit 1
    fi
    rc=0
    "$@" || rc=$?
    kill -TERM "$launcher_pid" 2> /dev/null || true
    wait "$launcher_pid" 2> /dev/null || true
    exit "$rc"' "$launcher" "$@" || rc=$?
exit "$rc"
