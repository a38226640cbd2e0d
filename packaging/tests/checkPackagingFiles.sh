#!/usr/bin/env bash
# Checks a configured and built tree's packaging: `cmake --install` puts exactly the expected files
# in place, the systemd unit and the desktop entry pass their validators, and the macOS Info.plist
# and launchd plist are well-formed with the keys their loaders need.
#   checkPackagingFiles.sh BUILD_DIR
set -euo pipefail

BUILD="$(realpath "${1:?a build directory}")"
FAILURES=0
fail() { printf 'FAIL: %s\n' "$*" >&2; FAILURES=$((FAILURES + 1)); }
pass() { printf 'PASS: %s\n' "$*"; }

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT

prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")"
DESTDIR="$STAGE" cmake --install "$BUILD" > "$STAGE.log" 2>&1 || { cat "$STAGE.log" >&2; rm -f "$STAGE.log"; exit 1; }
rm -f "$STAGE.log"

# Exactly these files: a program or a test that starts installing itself shows up here.
expected="$(printf '%s\n' \
    "$prefix/bin/orbisgate" \
    "$prefix/sbin/orbisgate-vpnhost" \
    "$prefix/lib/systemd/system/orbisgate-vpnhost.service" \
    "$prefix/share/applications/orbisgate.desktop" \
    "$prefix/share/icons/hicolor/32x32/apps/orbisgate.png" \
    "$prefix/share/icons/hicolor/64x64/apps/orbisgate.png" \
    "$prefix/share/icons/hicolor/scalable/apps/orbisgate.svg" | sort)"
installed="$(cd "$STAGE" && find . -type f -o -type l | sed 's|^\.||' | sort)"
if [ "$installed" = "$expected" ]; then
    pass "installed files"
else
    fail "installed files differ from the expected ones:"
    diff <(echo "$expected") <(echo "$installed") >&2 || true
fi

for program in "$prefix/bin/orbisgate" "$prefix/sbin/orbisgate-vpnhost"; do
    [ -x "$STAGE$program" ] || fail "$program is not executable"
    ! readelf -d "$STAGE$program" 2>/dev/null | grep -q -E '\((RPATH|RUNPATH)\)' || fail "$program has a run path"
done

# The released client reads no environment variable of its own: the test driver with its overrides
# and the start-up probe read theirs only where a development tree builds them in.
cache_flag() { sed -n "s/^$1:BOOL=//p" "$BUILD/CMakeCache.txt"; }
allowed=""
if [ "$(cache_flag ORBISGATE_AUTOMATION)" = "ON" ]; then
    allowed+=" ORBISGATE_AUTOMATION_SOCKET ORBISGATE_E2E_BACKEND_HOST ORBISGATE_E2E_EXTRA_CA"
    allowed+=" ORBISGATE_E2E_HOST_SOCKET ORBISGATE_E2E_STORE_SCOPE ORBISGATE_E2E_TIME_SCALE"
fi
[ "$(cache_flag ORBISGATE_FIRST_FRAME_PROBE)" = "ON" ] && allowed+=" ORBISGATE_FIRST_FRAME_PROBE"
client="$STAGE$prefix/bin/orbisgate"
if [ -f "$client" ]; then
    unexpected=""
    for name in $(strings "$client" | grep -oE '\bORBISGATE_[A-Z0-9_]+' | sort -u); do
        [[ " $allowed " == *" $name "* ]] || unexpected+=" $name"
    done
    if [ -z "$unexpected" ]; then
        pass "no environment variable of its own beyond this tree's options:${allowed:- none}"
    else
        fail "the client names$unexpected"
    fi
fi

# PNG width and height are the big-endian words at bytes 16..23.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in 32x32 64x64; do
    icon="$STAGE$prefix/share/icons/hicolor/$size/apps/orbisgate.png"
    [ ! -f "$icon" ] || [ "$(png_size "$icon")" = "$size" ] || fail "the $size icon is $(png_size "$icon")"
done

unit="$STAGE$prefix/lib/systemd/system/orbisgate-vpnhost.service"
if [ -f "$unit" ]; then
    grep -q "^ExecStart=$prefix/sbin/orbisgate-vpnhost .*--allow-group orbisgate" "$unit" ||
        fail "ExecStart does not run the installed host with --allow-group orbisgate"
    grep -q '^RuntimeDirectory=orbisgate\b' "$unit" || fail "the unit makes no /run/orbisgate"
    if command -v systemd-analyze > /dev/null; then
        # verify wants the command on this machine: point it at the staged one.
        sed "s|^ExecStart=$prefix/|ExecStart=$STAGE$prefix/|" "$unit" > "$STAGE/orbisgate-vpnhost.service"
        report="$(systemd-analyze verify --man=no "$STAGE/orbisgate-vpnhost.service" 2>&1)" || true
        # Unknown keys and bad values are only warnings to systemd; here any remark is a fault.
        if [ -z "$report" ]; then pass "systemd-analyze verify"; else fail "systemd-analyze verify: $report"; fi
        # The sandbox's exposure as systemd rates it (0 to 10, lower is safer) stays at 3.0 or below.
        exposure="$(systemd-analyze security --offline=yes --no-pager "$STAGE/orbisgate-vpnhost.service" 2>&1 |
            sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p')"
        if [ -z "$exposure" ]; then
            fail "systemd-analyze security gave no exposure level"
        elif systemd-analyze security --offline=yes --threshold=30 "$STAGE/orbisgate-vpnhost.service" > /dev/null 2>&1; then
            pass "systemd-analyze security: exposure $exposure (at most 3.0)"
        else
            fail "systemd-analyze security: exposure $exposure is above 3.0"
        fi
    else
        echo "SKIP: systemd-analyze verify (systemd-analyze is not installed)"
    fi
fi

desktop="$STAGE$prefix/share/applications/orbisgate.desktop"
if [ -f "$desktop" ]; then
    report="$(desktop-file-validate "$desktop" 2>&1)" || true
    if [ -z "$report" ]; then pass "desktop-file-validate"; else fail "desktop-file-validate: $report"; fi
    grep -qx 'Exec=orbisgate' "$desktop" && grep -qx 'Icon=orbisgate' "$desktop" ||
        fail "the desktop entry does not start orbisgate with its icon"
fi

# plist_value FILE KEY: the string after <key>KEY</key> in the top-level dict.
plist_value() { xmllint --xpath "string(/plist/dict/key[.='$2']/following-sibling::*[1])" "$1" 2>/dev/null; }
check_plist() { # FILE KEY=VALUE...
    local file="$1" pair key value
    shift
    if ! xmllint --noout "$file"; then
        fail "$(basename "$file") is not well-formed XML"
        return
    fi
    for pair in "$@"; do
        key="${pair%%=*}"
        value="$(plist_value "$file" "$key")"
        [ "$value" = "${pair#*=}" ] || fail "$(basename "$file"): $key is '$value', not '${pair#*=}'"
    done
    pass "$(basename "$file")"
}
check_plist "$BUILD/packaging/Info.plist" CFBundleExecutable=orbisgate CFBundleIdentifier=com.orbisgate.client \
    CFBundlePackageType=APPL CFBundleName=Orbisgate
check_plist "$BUILD/packaging/com.orbisgate.vpnhost.plist" Label=com.orbisgate.vpnhost UserName=root
launchd_program="$(xmllint --xpath "string(/plist/dict/key[.='ProgramArguments']/following-sibling::array[1]/string[1])" \
    "$BUILD/packaging/com.orbisgate.vpnhost.plist")"
[ "$launchd_program" = "$prefix/sbin/orbisgate-vpnhost" ] || fail "launchd runs '$launchd_program', not the installed host"

[ "$FAILURES" -eq 0 ] || exit 1
