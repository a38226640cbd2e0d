#!/usr/bin/env bash
# Installs a built orbisgate .deb on a clean Debian 12 root (debootstrap, cached in CACHE/seed) with
# apt in a chroot, then starts the installed VPN host with the command line of its unit, and shows
# that the installed client reaches it as a member of the orbisgate group and not otherwise.
#   installCheck.sh PACKAGE.deb CACHE_DIR      (as root)
set -euo pipefail

DEB="$(realpath "${1:?a .deb to install}")"
CACHE="$(mkdir -p "${2:?a cache folder}" && realpath "$2")"
MIRROR="http://deb.debian.org/debian"
UNIT=/usr/lib/systemd/system/orbisgate-vpnhost.service

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'package-check: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot, mounts)"

SEED="$CACHE/seed"
if [ ! -f "$SEED/.complete" ]; then
    say "making a clean Debian 12 root in $SEED (once)"
    rm -rf --one-file-system "$SEED"
    debootstrap --variant=minbase bookworm "$SEED" "$MIRROR" > "$CACHE/debootstrap.log" 2>&1 ||
        die "debootstrap failed (see $CACHE/debootstrap.log)"
    touch "$SEED/.complete"
fi

ROOTFS="$(mktemp -d "$CACHE/root.XXXXXX")"
MOUNTS=()
PIDS=()
cleanup() {
    local pid i
    for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount "${MOUNTS[i]}" || umount -l "${MOUNTS[i]}" || true; done
    # Never crosses into something still mounted.
    rm -rf --one-file-system "$ROOTFS"
}
trap cleanup EXIT

mount_in() { # TYPE SOURCE TARGET [OPTIONS]
    mkdir -p "$3"
    mount -t "$1" ${4:+-o "$4"} "$2" "$3"
    MOUNTS+=("$3")
}

say "copying the clean root to $ROOTFS"
cp -a "$SEED/." "$ROOTFS/"
mount_in proc proc "$ROOTFS/proc"
mount_in tmpfs tmpfs "$ROOTFS/run" mode=0755
mount_in tmpfs tmpfs "$ROOTFS/tmp" mode=1777
# apt keeps what it downloads beside the seed, so a second run does not fetch it again.
mkdir -p "$CACHE/archives/partial" "$ROOTFS/var/cache/apt/archives"
mount --bind "$CACHE/archives" "$ROOTFS/var/cache/apt/archives"
MOUNTS+=("$ROOTFS/var/cache/apt/archives")
cp /etc/resolv.conf "$ROOTFS/etc/resolv.conf"
# Services of installed packages are not started inside the chroot.
printf '#!/bin/sh\nexit 101\n' > "$ROOTFS/usr/sbin/policy-rc.d"
chmod 755 "$ROOTFS/usr/sbin/policy-rc.d"

in_root() { chroot "$ROOTFS" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# Commands started in the background run through chroot directly, so that $! is their PID.

say "apt installs $(basename "$DEB") and its dependencies"
cp "$DEB" "$ROOTFS/tmp/"
in_root apt-get update -q > "$CACHE/apt.log" 2>&1 || die "apt-get update failed (see $CACHE/apt.log)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "/tmp/$(basename "$DEB")" >> "$CACHE/apt.log" 2>&1 || die "apt-get install failed (see $CACHE/apt.log)"
in_root dpkg-query -W -f='installed: ${Package} ${Version} (${Status})\n' orbisgate

say "what the package put in place"
for path in /usr/bin/orbisgate /usr/sbin/orbisgate-vpnhost "$UNIT" /usr/share/applications/orbisgate.desktop \
    /usr/share/icons/hicolor/32x32/apps/orbisgate.png /usr/share/icons/hicolor/scalable/apps/orbisgate.svg; do
    [ -e "$ROOTFS$path" ] || die "missing after install: $path"
    echo "  $path"
done
# What the host runs besides itself: openvpn, the DNS forwarder and nft, all from the Depends.
for path in /usr/sbin/openvpn /usr/sbin/dnsmasq /usr/sbin/nft; do
    [ -x "$ROOTFS$path" ] || die "the package's dependencies did not bring $path"
    echo "  $path (a dependency)"
done
in_root getent group orbisgate > /dev/null || die "postinst did not create the orbisgate group"
echo "  group orbisgate: $(in_root getent group orbisgate)"
[ -L "$ROOTFS/etc/systemd/system/multi-user.target.wants/orbisgate-vpnhost.service" ] ||
    die "postinst did not enable the unit"
echo "  unit enabled for multi-user.target"

# The host as its unit starts it: the ExecStart line, with the folders RuntimeDirectory makes.
exec_start="$(sed -n 's/^ExecStart=//p' "$ROOTFS$UNIT")"
[ -n "$exec_start" ] || die "no ExecStart in $UNIT"
for dir in $(sed -n 's/^RuntimeDirectory=//p' "$ROOTFS$UNIT"); do
    install -d -m 0755 "$ROOTFS/run/$dir"
done
say "starting the installed host: $exec_start"
read -r -a host_command <<< "$exec_start"
chroot "$ROOTFS" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${host_command[@]}" 2> "$CACHE/vpnhost.log" &
HOST_PID=$!
PIDS+=("$HOST_PID")
socket="$(printf '%s\n' "${host_command[@]}" | sed -n '/^--socket$/{n;p}')"
for _ in $(seq 100); do
    [ -S "$ROOTFS$socket" ] && break
    kill -0 "${PIDS[0]}" 2>/dev/null || { cat "$CACHE/vpnhost.log" >&2; die "the host stopped"; }
    sleep 0.1
done
[ -S "$ROOTFS$socket" ] || die "the host made no socket at $socket"
in_root stat -c '  %A %U:%G %n' "$(dirname "$socket")" "$socket"

# Runs the installed client offscreen as USER for a few seconds; its login screen tells the host
# to take any tunnel down, which is the client's first call on the host's socket.
run_client() { # USER LOGFILE
    local uid gid groups home="/home/$1"
    uid="$(in_root id -u "$1")"
    gid="$(in_root id -g "$1")"
    groups="$(in_root id -G "$1" | tr ' ' ',')"
    install -d -m 0700 -o "$uid" -g "$gid" "$ROOTFS$home/run"
    chroot --userspec="$uid:$gid" --groups="$groups" "$ROOTFS" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
        HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen /usr/bin/orbisgate > "$2" 2>&1 &
    CLIENT_PID=$!
    PIDS+=("$CLIENT_PID")
    CLIENT_UID="$uid"
}
stop_client() {
    kill -TERM "$CLIENT_PID" 2>/dev/null || true
    wait "$CLIENT_PID" 2>/dev/null || true
}
host_saw() { grep -q "connection #[0-9]* from uid $1 " "$CACHE/vpnhost.log"; }

in_root useradd --create-home --groups orbisgate member
in_root useradd --create-home outsider

say "the installed client, run by a member of the orbisgate group"
run_client member "$CACHE/client-member.log"
for _ in $(seq 150); do
    host_saw "$CLIENT_UID" && break
    kill -0 "$CLIENT_PID" 2>/dev/null || { cat "$CACHE/client-member.log" >&2; die "the client stopped"; }
    sleep 0.2
done
stop_client
host_saw "$CLIENT_UID" || { cat "$CACHE/client-member.log" >&2; die "the host saw no connection from the client"; }
grep "connection #\|requested" "$CACHE/vpnhost.log"

say "the installed client, run by a user outside the group"
run_client outsider "$CACHE/client-outsider.log"
sleep 5
stop_client
! host_saw "$CLIENT_UID" || die "the host accepted a user outside the orbisgate group"
echo "  no connection from uid $CLIENT_UID (socket and its folder are closed to it)"

say "stopping the host, then purging the package"
kill -TERM "$HOST_PID"
wait "$HOST_PID" || die "the host did not stop cleanly on SIGTERM"
[ ! -e "$ROOTFS$socket" ] || die "the host left its socket behind"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orbisgate >> "$CACHE/apt.log" 2>&1 ||
    die "apt-get purge failed (see $CACHE/apt.log)"
for path in /usr/bin/orbisgate /usr/sbin/orbisgate-vpnhost "$UNIT" \
    /etc/systemd/system/multi-user.target.wants/orbisgate-vpnhost.service; do
    [ ! -e "$ROOTFS$path" ] && [ ! -L "$ROOTFS$path" ] || die "left after purge: $path"
done
echo "  removed; the unit's enablement is gone"

say "installed, run and purged in a chroot"
