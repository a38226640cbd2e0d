#!/usr/bin/env bash
# Runs a test in a D-Bus session bus of its own, with a throw-away keyring unlocked on it (in
# runtime and data folders of its own, so that it cannot meet the keyring of the session around
# it). For tests that own a well-known name on the session bus (the notification service, the
# tray's watcher) or listen to what is sent to one: on the shared bus of a parallel ctest run,
# two such tests would contend for the name, and a client of another test would talk to them.
# The bus and the keyring end with the test; the test's exit status is this script's.
set -euo pipefail
[ "$#" -ge 1 ] || { printf 'usage: %s TEST [ARGUMENTS...]\n' "$0" >&2; exit 2; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run" "$scratch/data"
rc=0
XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" dbus-run-session -- bash -c '
    set -o pipefail
    if ! started="$(head -c 18 /dev/urandom | base64 | tr -d "\n" |
        gnome-keyring-daemon --unlock --components=secrets 2>&1)"; then
        printf "privateSessionBus: gnome-keyring-daemon did not start: %s\n" "$started" >&2
        exit 1
    fi
    exec "$@"' privateSessionBus "$@" || rc=$?
exit "$rc"
