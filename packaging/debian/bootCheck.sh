#!/usr/bin/env bash
# Boots a clean Debian 12 root (CACHE/seed, made by installCheck.sh) with systemd in a container
# with its own network, with the orbisgate .deb installed: the unit must start the host by itself,
# rate 3.0 or lower in systemd-analyze security, a member of the orbisgate group must reach it,
# `systemctl stop` must stop it cleanly, and OpenVPN must bring a tunnel up inside the unit's sandbox.
# With systemd-resolved running there too, the host connects (driven over its socket by PROBE, the
# host's test probe) to a lab server in a network namespace of the container that pushes a DNS
# server and a domain: resolved must show them on the tunnel's link, a name of that domain must
# resolve through the tunnel, and after the disconnect neither may remain.
#   bootCheck.sh PACKAGE.deb CACHE_DIR PROBE      (as root, with systemd-nspawn)
set -euo pipefail

DEB="$(realpath "${1:?a .deb to install}")"
CACHE="$(realpath "${2:?a cache folder}")"
PROBE="$(realpath "${3:?the orbisgate-vpnhost-probe binary}")"
SEED="$CACHE/seed"
SERVICE=orbisgate-vpnhost.service

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'package-check: %s\n' "$*" >&2; exit 1; }

[ -f "$SEED/.complete" ] || die "no clean root in $SEED (installCheck.sh makes it)"
command -v systemd-nspawn > /dev/null || die "systemd-nspawn is not installed"
[ -x "$PROBE" ] || die "no probe at $PROBE"

ROOTFS="$(mktemp -d "$CACHE/boot.XXXXXX")"
MOUNTS=()
CONTAINER_PID=""
LAB_UNITS=()
cleanup() {
    local i
    if [ -n "$CONTAINER_PID" ] && kill -0 "$CONTAINER_PID" 2>/dev/null; then
        stop_lab || true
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

# Stops what the DNS lab started in the container, each unit by its main PID, then removes the
# lab's network namespace.
LAB_NETNS=""
stop_lab() {
    local unit pid
    for unit in "${LAB_UNITS[@]}"; do
        pid="$(inside systemctl show -p MainPID --value "$unit" 2>/dev/null || true)"
        if [ -n "$pid" ] && [ "$pid" != 0 ]; then
            # The container has no kill program: the shell's own kill signals the PID.
            # shellcheck disable=SC2016 # $1 is the inner shell's
            inside sh -c 'kill -TERM "$1"' sh "$pid" || true
            for _ in $(seq 50); do
                [ "$(inside systemctl is-active "$unit" 2>/dev/null || true)" = active ] || break
                sleep 0.2
            done
        fi
    done
    LAB_UNITS=()
    if [ -n "$LAB_NETNS" ]; then
        inside ip netns del "$LAB_NETNS" || true
        LAB_NETNS=""
    fi
}

say "installing systemd and $(basename "$DEB") in $ROOTFS"
cp -a "$SEED/." "$ROOTFS/"
cp /etc/resolv.conf "$ROOTFS/etc/resolv.conf"
cp "$DEB" "$ROOTFS/tmp/"
mount -t proc proc "$ROOTFS/proc" && MOUNTS+=("$ROOTFS/proc")
mkdir -p "$CACHE/archives/partial"
mount --bind "$CACHE/archives" "$ROOTFS/var/cache/apt/archives" && MOUNTS+=("$ROOTFS/var/cache/apt/archives")
chroot "$ROOTFS" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update -q && apt-get install -y -q --no-install-recommends systemd systemd-sysv iproute2 \
    dbus systemd-resolved dnsmasq-base openssl /tmp/$(basename "$DEB")" \
    > "$CACHE/boot-apt.log" 2>&1 || die "apt-get failed (see $CACHE/boot-apt.log)"
chroot "$ROOTFS" useradd --create-home --groups orbisgate member
install -m 0755 "$PROBE" "$ROOTFS/usr/local/bin/orbisgate-vpnhost-probe"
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

say "systemd-resolved runs beside the host"
state=""
for _ in $(seq 30); do
    state="$(inside systemctl is-active systemd-resolved 2>/dev/null || true)"
    [ "$state" = active ] && break
    sleep 1
done
[ "$state" = active ] || die "systemd-resolved is $state in the container"
inside resolvectl --version | head -n 1

say "a lab server beside the container: openvpn pushing a DNS server and a domain, dnsmasq answering it"
LAB=/root/orbisgate-lab
LAB_USER=labuser
DOMAIN=corp.orbisgate.test
INTRANET_NAME="intranet.$DOMAIN"
INTRANET_ADDRESS=10.232.0.80
# A fresh password each run: it reaches the probe on its stdin, never a command line, and the
# server's check holds only its digest.
LAB_PASSWORD="$(openssl rand -hex 16)"
digest="$(printf '%s\n%s' "$LAB_USER" "$LAB_PASSWORD" | sha256sum | cut -d' ' -f1)"
# The server's namespace, joined to the container's own by a veth pair.
LAB_NETNS=ogsrv
inside ip netns add "$LAB_NETNS"
inside ip link add ogsrv0 netns "$LAB_NETNS" type veth peer name oglab0
inside ip -n "$LAB_NETNS" addr add 10.231.0.1/24 dev ogsrv0
inside ip -n "$LAB_NETNS" link set ogsrv0 up
inside ip -n "$LAB_NETNS" link set lo up
inside ip addr add 10.231.0.2/24 dev oglab0
inside ip link set oglab0 up
install -d -m 0700 "$ROOTFS$LAB" "$ROOTFS$LAB/tmp"
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=serverAuth\n' \
    > "$ROOTFS$LAB/server.ext"
{
    inside openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$LAB/ca.key" \
        -out "$LAB/ca.crt" -days 2 -subj "/CN=Orbisgate check CA" &&
        inside openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$LAB/server.key" \
            -out "$LAB/server.csr" -subj "/CN=orbisgate-check-server" &&
        inside openssl x509 -req -in "$LAB/server.csr" -CA "$LAB/ca.crt" -CAkey "$LAB/ca.key" -CAcreateserial \
            -out "$LAB/server.crt" -days 2 -extfile "$LAB/server.ext" &&
        inside openvpn --genkey tls-crypt "$LAB/tls-crypt.key"
} > "$CACHE/boot-lab-pki.log" 2>&1 || die "the lab's certificates could not be made (see $CACHE/boot-lab-pki.log)"
# openvpn hands the check a file with the user name on line 1 and the password on line 2; the
# check compares their digest with the account's beside it.
cat > "$ROOTFS$LAB/check-password.sh" << 'CHECK'
#!/bin/sh
{ IFS= read -r user; IFS= read -r pass; } < "$1"
[ "$(printf '%s\n%s' "$user" "$pass" | sha256sum | cut -d' ' -f1)" = "$(cat "${0%/*}/account.sha256")" ]
CHECK
chmod 0700 "$ROOTFS$LAB/check-password.sh"
printf '%s\n' "$digest" > "$ROOTFS$LAB/account.sha256"
printf '%s\n' "dev tun" "proto udp" "local 10.231.0.1" "port 1194" "topology subnet" \
    "server 10.232.0.0 255.255.255.0" "ca $LAB/ca.crt" "cert $LAB/server.crt" "key $LAB/server.key" "dh none" \
    "tls-crypt $LAB/tls-crypt.key" "verify-client-cert none" "username-as-common-name" "script-security 2" \
    "auth-user-pass-verify $LAB/check-password.sh via-file" "tmp-dir $LAB/tmp" "keepalive 10 60" \
    'push "dhcp-option DNS 10.232.0.1"' "push \"dhcp-option DOMAIN $DOMAIN\"" "verb 3" > "$ROOTFS$LAB/server.conf"
{
    printf 'client\ndev tun\nproto udp\nnobind\nremote-cert-tls server\nauth-user-pass\nverb 3\n'
    printf '<ca>\n%s\n</ca>\n<tls-crypt>\n%s\n</tls-crypt>\n' "$(cat "$ROOTFS$LAB/ca.crt")" \
        "$(cat "$ROOTFS$LAB/tls-crypt.key")"
} > "$ROOTFS$LAB/client.ovpn"

# Both run as transient units in the server's namespace, so the journal keeps their output.
# start_in_lab UNIT READY_TEXT WHAT COMMAND...: starts it and waits (30 s at most) for the line
# that says it is ready.
start_in_lab() {
    local unit="$1" ready="$2" what="$3"
    shift 3
    LAB_UNITS+=("$unit")
    inside systemd-run -q --unit="$unit" -p NetworkNamespacePath="/run/netns/$LAB_NETNS" "$@"
    for _ in $(seq 30); do
        inside journalctl -u "$unit" --no-pager -o cat | grep -qF "$ready" && return 0
        sleep 1
    done
    inside journalctl -u "$unit" --no-pager -o cat | tail -n 20 >&2
    die "the lab's $what did not start"
}
start_in_lab ogsrv 'Initialization Sequence Completed' "openvpn server" /usr/sbin/openvpn --config "$LAB/server.conf"
# dnsmasq binds the server's end of the tunnel, which exists now.
start_in_lab ogdns ': started, version' dnsmasq /usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null \
    --no-resolv --no-hosts --pid-file= --log-facility=- --log-queries --user=root --bind-interfaces \
    --listen-address=10.232.0.1 --host-record="$INTRANET_NAME,$INTRANET_ADDRESS"
echo "  server 10.231.0.1 (tunnel 10.232.0.1) pushes DNS 10.232.0.1 and DOMAIN $DOMAIN;" \
    "dnsmasq answers $INTRANET_NAME with $INTRANET_ADDRESS"

say "the host connects with the lab's profile, driven over its socket by the probe"
# One command a line in, answers out (host/tests/probe.cpp).
coproc inside /usr/local/bin/orbisgate-vpnhost-probe /run/orbisgate/vpnhost.sock --script
PROBE_IN="${COPROC[1]}"
PROBE_OUT="${COPROC[0]}"
PROBE_PID="$COPROC_PID"
# Prints the probe's answers up to the first that starts with $1; fails on a timeout, an error
# reply or no reply, or when no answer comes for 30 s.
probe_until() {
    local line
    while IFS= read -r -t 30 line <&"$PROBE_OUT"; do
        printf '  probe: %s\n' "$line"
        case "$line" in
            "$1"*) return 0 ;;
            timeout | "reply error"* | "reply none" | "unknown command" | cannot*) return 1 ;;
        esac
    done
    return 1
}
printf 'listen\n' >&"$PROBE_IN"
probe_until "reply ok" || die "the probe could not listen to the host's events"
printf 'connect-profile 10.231.0.1 %s %s\n%s\n' "$LAB/client.ovpn" "$LAB_USER" "$LAB_PASSWORD" >&"$PROBE_IN"
probe_until "reply ok" || die "the host refused the connect call"
printf 'events-until status connected\n' >&"$PROBE_IN"
probe_until end || {
    journal | tail -n 20 >&2
    die "the tunnel did not come up"
}
journal | grep 'driver: DNS:' || true

say "the tunnel's DNS as systemd-resolved has it: 10.232.0.1 and $DOMAIN on orbisgate0"
link_dns=""
link_domain=""
# The host applies the DNS as openvpn brings the link up: allow it a few seconds to land.
for _ in $(seq 20); do
    link_dns="$(inside resolvectl dns orbisgate0 2>&1 || true)"
    link_domain="$(inside resolvectl domain orbisgate0 2>&1 || true)"
    grep -qw 10.232.0.1 <<< "$link_dns" && grep -qw "$DOMAIN" <<< "$link_domain" && break
    sleep 0.5
done
inside resolvectl status orbisgate0 --no-pager | sed 's/^/  /'
printf '  %s\n' "resolvectl dns orbisgate0: $link_dns" "resolvectl domain orbisgate0: $link_domain"
grep -qw 10.232.0.1 <<< "$link_dns" || die "resolved does not have 10.232.0.1 as a DNS server of orbisgate0"
grep -qw "$DOMAIN" <<< "$link_domain" || die "resolved does not have $DOMAIN as a domain of orbisgate0"

say "a name of that domain resolves through the tunnel"
answer="$(inside timeout 30 resolvectl query --cache=no "$INTRANET_NAME" 2>&1)" ||
    die "resolvectl query $INTRANET_NAME failed: $answer"
printf '  %s\n' "resolvectl query $INTRANET_NAME:" "$answer"
grep -F "$INTRANET_NAME:" <<< "$answer" | grep -qw "$INTRANET_ADDRESS" || die "resolved did not answer $INTRANET_ADDRESS"
grep -q 'link: orbisgate0' <<< "$answer" || die "resolved did not ask over orbisgate0"
# dnsmasq saw the question come from the client's end of the tunnel.
inside journalctl -u ogdns --no-pager -o cat | grep "query\[A\] $INTRANET_NAME from 10\.232\.0\." |
    sed 's/^/  dnsmasq: /' | grep . || die "dnsmasq saw no query for $INTRANET_NAME from the tunnel"

say "after the disconnect, neither the link's DNS nor the name remain"
printf 'disconnect\n' >&"$PROBE_IN"
probe_until "reply ok" || die "the host refused the disconnect call"
printf 'events-until status disconnected\n' >&"$PROBE_IN"
probe_until end || die "the tunnel did not go down"
exec {PROBE_IN}>&-
wait "$PROBE_PID" || die "the probe did not end cleanly"
journal | grep 'driver: DNS:' | tail -n 1
journal | grep -q 'driver: DNS: reverted systemd-resolved link' || die "the host did not revert the link's DNS"
! inside ip link show orbisgate0 > /dev/null 2>&1 || die "orbisgate0 outlived the disconnect"
all_dns="$(inside resolvectl dns 2>&1 | sed 's/^/    /' || true)"
printf '  resolvectl dns:\n%s\n' "$all_dns"
! grep -qw 10.232.0.1 <<< "$all_dns" || die "resolved still has 10.232.0.1 as a DNS server"
if answer="$(inside timeout 30 resolvectl query --cache=no "$INTRANET_NAME" 2>&1)"; then
    die "$INTRANET_NAME still resolves after the disconnect: $answer"
fi
printf '  %s\n' "resolvectl query $INTRANET_NAME: $answer"
# The pattern comes through a descriptor, so the password is on no command line here either.
if inside journalctl --no-pager -o cat | grep -qF -f <(printf '%s\n' "$LAB_PASSWORD"); then
    die "the lab's password reached the container's journal"
fi
echo "  the password appears nowhere in the container's journal"
stop_lab
for unit in ogsrv ogdns; do
    state="$(inside systemctl is-active "$unit" || true)"
    [ "$state" != active ] || die "the lab's $unit did not stop on SIGTERM"
    echo "  $unit: $state"
done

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

say "the host's DNS forwarder inside the unit's sandbox: dnsmasq with the host's fixed options"
inside systemd-run -q --unit=ogcheckdns "${properties[@]}" /usr/sbin/dnsmasq --keep-in-foreground \
    --conf-file=/dev/null --no-resolv --no-hosts --no-poll --bind-interfaces --listen-address=127.79.71.53 \
    --port=53 --pid-file= --user=nobody --group=nogroup --cache-size=1000 --log-facility=- --server=127.0.0.1
started=0
for _ in $(seq 30); do
    started="$(inside journalctl -u ogcheckdns --no-pager -o cat | grep -c ': started, version' || true)"
    [ "$started" -ge 1 ] && break
    sleep 1
done
inside journalctl -u ogcheckdns --no-pager -o cat | sed 's/^/  dnsmasq: /' | head -n 5 || true
pid="$(inside systemctl show -p MainPID --value ogcheckdns || true)"
owner="$(inside stat -c %U "/proc/${pid:-0}" 2>/dev/null || true)"
inside systemctl stop ogcheckdns || true
[ "$started" -ge 1 ] || die "dnsmasq did not start inside the unit's sandbox"
[ "$owner" = nobody ] || die "dnsmasq did not run as nobody inside the unit's sandbox (but as '$owner')"

say "package check passed: the unit starts and stops the host under systemd, OpenVPN and the DNS forwarder" \
    "run in its sandbox, the tunnel's DNS reaches systemd-resolved and leaves with the tunnel"
