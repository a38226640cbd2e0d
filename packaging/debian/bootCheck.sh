#!/usr/bin/env bash
# Boots a clean Debian 12 root (CACHE/seed, made by installCheck.sh) with systemd in a container
# with its own network, with the orbisgate .deb installed: the unit must start the host by itself,
# rate 3.0 or lower in systemd-analyze security, a member of the orbisgate group must reach it,
# `systemctl stop` must stop it cleanly, and OpenVPN must bring a tunnel up inside the unit's sandbox.
#   bootCheck.sh PACKAGE.deb CACHE_DIR      (as root, with systemd-nspawn)
set -euo pipefail

DEB="$(realpath "${1:?a .deb to install}")"
CACHE="$(realpath "${2:?a cache folder}")"
SEED="$CACHE/seed"
SERVICE=orbisgate-vpnhost.service

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'package-check: %s\n' "$*" >&2; exit 1; }

[ -f "$SEED/.complete" ] || die "no clean root in $SEED (installCheck.sh makes it)"
command -v systemd-nspawn > /dev/null || die "systemd-nspawn is not installed"

ROOTFS="$(mktemp -d "$CACHE/boot.XXXXXX")"
MOUNTS=()
CONTAINER_PID=""
cleanup() {
    local i
    if [ -n "$CONTAINER_PID" ] && kill -0 "$CONTAINER_PID" 2>/dev/null; then
        # nspawn turns SIGTERM into a clean shutdown of the container.
        kill -TERM "$CONTAINER_PID" 2>/dev/null || true
        for _ in $(seq 30); do kill -0 "$CONTAINER_PID" 2>/dev/null || break; sleep 1; done
        kill -KILL "$CONTAINER_PID" 2>/dev/null || true
        wait "$CONTAINER_PID" 2>/dev/null || true
    fi
    for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount "${MOUNTS[i]}" || umount -l "${MOUNTS[i]}" || true; done
    rm -rf --one-file-system "$ROOTFS"
}
trap cleanup EXIT

say "installing systemd and $(basename "$DEB") in $ROOTFS"
cp -a "$SEED/." "$ROOTFS/"
cp /etc/resolv.conf "$ROOTFS/etc/resolv.conf"
cp "$DEB" "$ROOTFS/tmp/"
mount -t proc proc "$ROOTFS/proc" && MOUNTS+=("$ROOTFS/proc")
mkdir -p "$CACHE/archives/partial"
mount --bind "$CACHE/archives" "$ROOTFS/var/cache/apt/archives" && MOUNTS+=("$ROOTFS/var/cache/apt/archives")
chroot "$ROOTFS" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update -q && apt-get install -y -q --no-install-recommends systemd systemd-sysv iproute2 /tmp/$(basename "$DEB")" \
    > "$CACHE/boot-apt.log" 2>&1 || die "apt-get failed (see $CACHE/boot-apt.log)"
chroot "$ROOTFS" useradd --create-home --groups orbisgate member
umount "$ROOTFS/var/cache/apt/archives" "$ROOTFS/proc"
MOUNTS=()

say "booting it"
[ -c /dev/net/tun ] || die "no /dev/net/tun on this machine"
# A private network: the tunnels made below never touch this machine's interfaces.
systemd-nspawn -q -D "$ROOTFS" --boot --machine="orbisgate-check-$$" --register=no --keep-unit \
    --private-network --bind=/dev/net/tun < /dev/null > "$CACHE/boot-console.log" 2>&1 &
CONTAINER_PID=$!
init_pid=""
for _ in $(seq 100); do
    init_pid="$(pgrep -P "$CONTAINER_PID" -x systemd || true)"
    [ -n "$init_pid" ] && break
    kill -0 "$CONTAINER_PID" 2>/dev/null || { cat "$CACHE/boot-console.log" >&2; die "the container did not boot"; }
    sleep 0.2
done
[ -n "$init_pid" ] || die "no systemd in the container"
inside() { nsenter -t "$init_pid" -a "$@"; }

state=""
for _ in $(seq 60); do
    state="$(inside systemctl is-active "$SERVICE" 2>/dev/null || true)"
    [ "$state" = active ] && inside test -S /run/orbisgate/vpnhost.sock && break
    sleep 1
done
[ "$state" = active ] || { inside systemctl status "$SERVICE" --no-pager >&2 || true; die "$SERVICE is $state"; }
inside systemctl status "$SERVICE" --no-pager | sed -n '1,5p'
inside stat -c '  %A %U:%G %n' /run/orbisgate /run/orbisgate/vpnhost.sock /run/orbisgate-openvpn

journal() { inside journalctl -u "$SERVICE" --no-pager -o cat; }

say "the installed unit's sandbox as the container's systemd rates it (exposure at most 3.0)"
inside systemd-analyze security --offline=yes --no-pager "/usr/lib/systemd/system/$SERVICE" | tail -n 1
inside systemd-analyze security --offline=yes --threshold=30 "/usr/lib/systemd/system/$SERVICE" > /dev/null 2>&1 ||
    die "the exposure level of $SERVICE is above 3.0 (systemd-analyze security --offline=yes)"

say "the installed client, run by a member of the orbisgate group"
member_uid="$(inside id -u member)"
inside runuser -u member -- env -i PATH=/usr/bin:/bin HOME=/home/member QT_QPA_PLATFORM=offscreen \
    timeout -s TERM 8 /usr/bin/orbisgate > "$CACHE/boot-client.log" 2>&1 || true
journal | grep "connection #\|requested" || true
journal | grep -q "connection #[0-9]* from uid $member_uid " || die "the host saw no connection from the client"

say "systemctl stop"
inside systemctl stop "$SERVICE"
state="$(inside systemctl is-active "$SERVICE" || true)"
[ "$state" = inactive ] || die "$SERVICE is $state after stop"
journal | tail -n 3
! inside test -e /run/orbisgate || die "/run/orbisgate outlived the unit"

say "OpenVPN inside the unit's sandbox: two ends of a tunnel over the container's loopback"
mapfile -t sandbox < <(sed -n '/^CapabilityBoundingSet=/,/^SystemCallArchitectures=/p' "$ROOTFS/usr/lib/systemd/system/$SERVICE" |
    grep -v -e '^#' -e '^$')
[ "${#sandbox[@]}" -gt 0 ] || die "no sandbox settings found in $SERVICE"
properties=()
for setting in "${sandbox[@]}"; do properties+=(-p "$setting"); done
inside openvpn --genkey secret /etc/orbisgate-check.key
for end in "ogcheck0 10.99.0.1 10.99.0.2 1194 1195" "ogcheck1 10.99.0.2 10.99.0.1 1195 1194"; do
    read -r dev local remote lport rport <<< "$end"
    inside systemd-run -q --unit="$dev" "${properties[@]}" /usr/sbin/openvpn --dev "$dev" --dev-type tun \
        --ifconfig "$local" "$remote" --secret /etc/orbisgate-check.key --cipher AES-256-CBC \
        --remote 127.0.0.1 --lport "$lport" --rport "$rport" --verb 3
done
up=0
for _ in $(seq 30); do
    up="$(inside journalctl -u ogcheck0 -u ogcheck1 --no-pager -o cat | grep -c 'Initialization Sequence Completed' || true)"
    [ "$up" -ge 2 ] && break
    sleep 1
done
inside journalctl -u ogcheck0 -u ogcheck1 --no-pager -o cat | grep -E 'net_addr|Initialization Sequence' || true
inside systemctl stop ogcheck0 ogcheck1 || true
[ "$up" -ge 2 ] || die "OpenVPN did not bring its tunnel up inside the unit's sandbox"

say "package check passed: the unit starts and stops the host under systemd, OpenVPN runs in its sandbox"
