# shellcheck shell=bash disable=SC2016 # single quotes hold the container's own expressions
# What the booted checks of the package share (sourced, not run): a Debian 12 root made from the
# clean one (CACHE/seed, made by installCheck.sh) with a DNS stack's packages (cached as a seed of
# its own), the .deb installed in a copy of it, the copy booted with systemd in a container with its
# own network, a lab server in a network namespace of the container that pushes a DNS server and a
# domain, the host driven over its socket by PROBE (the host's test probe), and the checks of the
# unit's sandbox. The sourcing script sets BOOT_NAME (a word for its files) and passes on its
# arguments: PACKAGE.deb CACHE_DIR PROBE.

DEB="$(realpath "${1:?a .deb to install}")"
CACHE="$(realpath "${2:?a cache folder}")"
PROBE="$(realpath "${3:?the orbisgate-vpnhost-probe binary}")"
SEED="$CACHE/seed"
SERVICE=orbisgate-vpnhost.service
UNIT_FILE="/usr/lib/systemd/system/$SERVICE"
PATH_IN_ROOT=/usr/sbin:/usr/bin:/sbin:/bin

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'package-check: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (chroot, mounts, systemd-nspawn)"
[ -f "$SEED/.complete" ] || die "no clean root in $SEED (installCheck.sh makes it)"
command -v systemd-nspawn > /dev/null || die "systemd-nspawn is not installed"
[ -x "$PROBE" ] || die "no probe at $PROBE"
[ -c /dev/net/tun ] || die "no /dev/net/tun on this machine"

ROOTFS=""
MOUNTS=()
CONTAINER_PID=""
LAB_UNITS=()
LAB_NETNSES=()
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
    MOUNTS=()
    # Never crosses into something still mounted.
    if [ -n "$ROOTFS" ]; then rm -rf --one-file-system "$ROOTFS"; fi
}
trap cleanup EXIT

# in_chroot ROOT COMMAND...: runs it in ROOT with /proc and apt's download cache (kept beside the
# seed, so a second run fetches nothing again) mounted, and with this machine's resolv.conf in
# place of the root's own, which is put back afterwards.
in_chroot() {
    local root="$1" status=0 saved
    shift
    saved="$root/etc/.resolv.conf.orbisgate-check"
    mkdir -p "$CACHE/archives/partial" "$root/var/cache/apt/archives"
    if [ -e "$root/etc/resolv.conf" ] || [ -L "$root/etc/resolv.conf" ]; then mv "$root/etc/resolv.conf" "$saved"; fi
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc" && MOUNTS+=("$root/proc")
    mount --bind "$CACHE/archives" "$root/var/cache/apt/archives" && MOUNTS+=("$root/var/cache/apt/archives")
    chroot "$root" env -i PATH="$PATH_IN_ROOT" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@" || status=$?
    umount "$root/var/cache/apt/archives" "$root/proc"
    MOUNTS=()
    # A package that made resolv.conf its own (systemd-resolved's link to its stub) keeps it so.
    if cmp -s /etc/resolv.conf "$root/etc/resolv.conf" && { [ -e "$saved" ] || [ -L "$saved" ]; }; then
        rm -f "$root/etc/resolv.conf"
        mv "$saved" "$root/etc/resolv.conf"
    else
        rm -f "$saved"
    fi
    return "$status"
}

# make_boot_seed NAME APT_INSTALL_ARGUMENTS...: CACHE/seed-NAME, the clean root with these packages
# installed, made once and again only when the arguments or the clean root change. Sets BOOT_SEED
# to its path.
make_boot_seed() {
    local name="$1" seed wanted
    shift
    seed="$CACHE/seed-$name"
    # shellcheck disable=SC2034 # the sourcing script's
    BOOT_SEED="$seed"
    wanted="$(printf '%s\n' "$@")"
    if [ -f "$seed/.complete" ] && [ "$(cat "$seed/.packages" 2>/dev/null)" = "$wanted" ] &&
        [ "$seed/.complete" -nt "$SEED/.complete" ]; then
        return 0
    fi
    say "making the $name root in $seed (once): apt-get install $*"
    rm -rf --one-file-system "$seed"
    cp -a "$SEED/." "$seed/"
    rm -f "$seed/.complete"
    in_chroot "$seed" sh -c 'apt-get update -q && apt-get install -y -q "$@"' sh "$@" \
        > "$CACHE/seed-$name-apt.log" 2>&1 || die "apt-get failed (see $CACHE/seed-$name-apt.log)"
    printf '%s\n' "$wanted" > "$seed/.packages"
    touch "$seed/.complete"
}

# install_package SEED APT_INSTALL_OPTIONS...: ROOTFS becomes a copy of SEED with the .deb installed
# by apt with those options, the probe, and a member of the orbisgate group.
install_package() {
    local seed="$1" log="$CACHE/boot-$BOOT_NAME-apt.log"
    shift
    ROOTFS="$(mktemp -d "$CACHE/boot-$BOOT_NAME.XXXXXX")"
    say "installing $(basename "$DEB") in a copy of $(basename "$seed"): apt-get install $* ./$(basename "$DEB")"
    cp -a "$seed/." "$ROOTFS/"
    cp "$DEB" "$ROOTFS/tmp/"
    in_chroot "$ROOTFS" sh -c 'cd /tmp && apt-get update -q && apt-get install -y -q "$@"' sh "$@" \
        "./$(basename "$DEB")" > "$log" 2>&1 || die "apt-get failed (see $log)"
    chroot "$ROOTFS" useradd --create-home --groups orbisgate member
    install -m 0755 "$PROBE" "$ROOTFS/usr/local/bin/orbisgate-vpnhost-probe"
}

# Boots ROOTFS in a container with a private network, so the tunnels made below never touch this
# machine's interfaces, and waits for the unit to have started the host. Defines inside().
boot_root() {
    say "booting it"
    systemd-nspawn -q -D "$ROOTFS" --boot --machine="orbisgate-$BOOT_NAME-$$" --register=no --keep-unit \
        --private-network --bind=/dev/net/tun < /dev/null > "$CACHE/boot-$BOOT_NAME-console.log" 2>&1 &
    CONTAINER_PID=$!
    INIT_PID=""
    for _ in $(seq 100); do
        INIT_PID="$(pgrep -P "$CONTAINER_PID" -x systemd || true)"
        [ -n "$INIT_PID" ] && break
        kill -0 "$CONTAINER_PID" 2>/dev/null || {
            cat "$CACHE/boot-$BOOT_NAME-console.log" >&2
            die "the container did not boot"
        }
        sleep 0.2
    done
    [ -n "$INIT_PID" ] || die "no systemd in the container"
    local state=""
    for _ in $(seq 60); do
        state="$(inside systemctl is-active "$SERVICE" 2>/dev/null || true)"
        [ "$state" = active ] && inside test -S /run/orbisgate/vpnhost.sock && break
        sleep 1
    done
    [ "$state" = active ] || { inside systemctl status "$SERVICE" --no-pager >&2 || true; die "$SERVICE is $state"; }
    inside systemctl status "$SERVICE" --no-pager | sed -n '1,5p'
    inside stat -c '  %A %U:%G %n' /run/orbisgate /run/orbisgate/vpnhost.sock /run/orbisgate-openvpn
}
inside() { nsenter -t "$INIT_PID" -a "$@"; }
journal() { inside journalctl -u "$SERVICE" --no-pager -o cat; }

# wait_active UNIT: waits (30 s at most) for a unit of the container to be active.
wait_active() {
    local state=""
    for _ in $(seq 30); do
        state="$(inside systemctl is-active "$1" 2>/dev/null || true)"
        [ "$state" = active ] && return 0
        sleep 1
    done
    die "$1 is $state in the container"
}

check_unit_exposure() {
    say "the installed unit's sandbox as the container's systemd rates it (exposure at most 3.0)"
    inside systemd-analyze security --offline=yes --no-pager "$UNIT_FILE" | tail -n 1
    inside systemd-analyze security --offline=yes --threshold=30 "$UNIT_FILE" > /dev/null 2>&1 ||
        die "the exposure level of $SERVICE is above 3.0 (systemd-analyze security --offline=yes)"
}

check_member_client() {
    say "the installed client, run by a member of the orbisgate group"
    local member_uid
    member_uid="$(inside id -u member)"
    inside runuser -u member -- env -i PATH=/usr/bin:/bin HOME=/home/member QT_QPA_PLATFORM=offscreen \
        timeout -s TERM 8 /usr/bin/orbisgate > "$CACHE/boot-$BOOT_NAME-client.log" 2>&1 || true
    journal | grep "connection #\|requested" || true
    journal | grep -q "connection #[0-9]* from uid $member_uid " || die "the host saw no connection from the client"
}

# The lab: a server namespace joined to the container's own by a veth pair, openvpn there pushing
# DNS 10.232.0.1 and DOMAIN, and dnsmasq on the server's end of the tunnel answering INTRANET_NAME.
LAB=/root/orbisgate-lab
LAB_USER=labuser
DOMAIN=corp.orbisgate.test
INTRANET_NAME="intranet.$DOMAIN"
INTRANET_ADDRESS=10.232.0.80
LAB_DNS=10.232.0.1
start_lab() {
    say "a lab server beside the container: openvpn pushing a DNS server and a domain, dnsmasq answering it"
    local digest
    # A fresh password each run: it reaches the probe on its stdin, never a command line, and the
    # server's check holds only its digest.
    LAB_PASSWORD="$(openssl rand -hex 16)"
    digest="$(printf '%s\n%s' "$LAB_USER" "$LAB_PASSWORD" | sha256sum | cut -d' ' -f1)"
    LAB_NETNS="ogsrv$$"
    add_netns "$LAB_NETNS"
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
    } > "$CACHE/boot-$BOOT_NAME-lab-pki.log" 2>&1 ||
        die "the lab's certificates could not be made (see $CACHE/boot-$BOOT_NAME-lab-pki.log)"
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
        "push \"dhcp-option DNS $LAB_DNS\"" "push \"dhcp-option DOMAIN $DOMAIN\"" "verb 3" > "$ROOTFS$LAB/server.conf"
    {
        printf 'client\ndev tun\nproto udp\nnobind\nremote-cert-tls server\nauth-user-pass\nverb 3\n'
        printf '<ca>\n%s\n</ca>\n<tls-crypt>\n%s\n</tls-crypt>\n' "$(cat "$ROOTFS$LAB/ca.crt")" \
            "$(cat "$ROOTFS$LAB/tls-crypt.key")"
    } > "$ROOTFS$LAB/client.ovpn"
    start_in_lab ogsrv 'Initialization Sequence Completed' "openvpn server" /usr/sbin/openvpn --config "$LAB/server.conf"
    # dnsmasq binds the server's end of the tunnel, which exists now.
    start_dns_server "$LAB_NETNS" ogdns dnsmasq "$LAB_DNS" "$INTRANET_NAME" "$INTRANET_ADDRESS"
    echo "  server 10.231.0.1 (tunnel $LAB_DNS) pushes DNS $LAB_DNS and DOMAIN $DOMAIN;" \
        "dnsmasq answers $INTRANET_NAME with $INTRANET_ADDRESS"
}

# add_netns NAME: a network namespace of the container, removed with the lab.
add_netns() {
    inside ip netns add "$1"
    LAB_NETNSES+=("$1")
}

# start_in_lab UNIT READY_TEXT WHAT COMMAND...: starts it in the server's namespace.
start_in_lab() { start_in_netns "$LAB_NETNS" "$@"; }

# What the lab runs are transient units in a namespace of its own, so the journal keeps their
# output. start_in_netns NETNS UNIT READY_TEXT WHAT COMMAND...: starts it and waits (30 s at most)
# for the line that says it is ready.
start_in_netns() {
    local netns="$1" unit="$2" ready="$3" what="$4"
    shift 4
    LAB_UNITS+=("$unit")
    inside systemd-run -q --unit="$unit" -p NetworkNamespacePath="/run/netns/$netns" "$@"
    for _ in $(seq 30); do
        inside journalctl -u "$unit" --no-pager -o cat | grep -qF "$ready" && return 0
        sleep 1
    done
    inside journalctl -u "$unit" --no-pager -o cat | tail -n 20 >&2
    die "the lab's $what did not start"
}

# start_dns_server NETNS UNIT WHAT ADDRESS NAME NAME_ADDRESS: dnsmasq on ADDRESS in NETNS, answering
# NAME with NAME_ADDRESS and nothing else, and logging every question.
start_dns_server() {
    start_in_netns "$1" "$2" ': started, version' "$3" /usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null \
        --no-resolv --no-hosts --pid-file= --log-facility=- --log-queries --user=root --bind-interfaces \
        --listen-address="$4" --host-record="$5,$6"
}

# Stops what the lab started in the container, each unit by its main PID, then removes the lab's
# network namespaces.
stop_lab() {
    local unit pid netns
    for unit in "${LAB_UNITS[@]}"; do
        pid="$(inside systemctl show -p MainPID --value "$unit" 2>/dev/null || true)"
        if [ -n "$pid" ] && [ "$pid" != 0 ]; then
            # The container has no kill program: the shell's own kill signals the PID.
            inside sh -c 'kill -TERM "$1"' sh "$pid" || true
            for _ in $(seq 50); do
                [ "$(inside systemctl is-active "$unit" 2>/dev/null || true)" = active ] || break
                sleep 0.2
            done
        fi
    done
    for netns in "${LAB_NETNSES[@]}"; do inside ip netns del "$netns" || true; done
    LAB_NETNSES=()
}

# Stops the lab and shows that each of its units went down on SIGTERM.
stop_lab_checked() {
    local units=("${LAB_UNITS[@]}") unit state
    stop_lab
    for unit in "${units[@]}"; do
        state="$(inside systemctl is-active "$unit" || true)"
        [ "$state" != active ] || die "the lab's $unit did not stop on SIGTERM"
        echo "  $unit: $state"
    done
    LAB_UNITS=()
}

# The probe, one command a line in, answers out (host/tests/probe.cpp), as a coprocess.
start_probe() {
    coproc inside /usr/local/bin/orbisgate-vpnhost-probe /run/orbisgate/vpnhost.sock --script
    PROBE_IN="${COPROC[1]}"
    PROBE_OUT="${COPROC[0]}"
    PROBE_PID="$COPROC_PID"
}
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

connect_to_lab() {
    say "the host connects with the lab's profile, driven over its socket by the probe"
    start_probe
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
}

disconnect_from_lab() {
    printf 'disconnect\n' >&"$PROBE_IN"
    probe_until "reply ok" || die "the host refused the disconnect call"
    printf 'events-until status disconnected\n' >&"$PROBE_IN"
    probe_until end || die "the tunnel did not go down"
    exec {PROBE_IN}>&-
    wait "$PROBE_PID" || die "the probe did not end cleanly"
    journal | grep 'driver: DNS:' | tail -n 1
    ! inside ip link show orbisgate0 > /dev/null 2>&1 || die "orbisgate0 outlived the disconnect"
}

# heard_of UNIT NAME: the dnsmasq of UNIT was asked for NAME itself (not for a longer name that the
# resolver made of it with a search domain).
heard_of() {
    inside journalctl -u "$1" --no-pager -o cat | grep -qE "query\[[A-Z]+\] ${2//./\\.} from "
}

# The lab's dnsmasq saw the question for INTRANET_NAME come from the client's end of the tunnel.
check_lab_saw_query() {
    inside journalctl -u ogdns --no-pager -o cat | grep "query\[A\] $INTRANET_NAME from 10\.232\.0\." |
        sed 's/^/  dnsmasq: /' | grep . || die "dnsmasq saw no query for $INTRANET_NAME from the tunnel"
}

check_password_not_in_journal() {
    # The pattern comes through a descriptor, so the password is on no command line here either.
    if inside journalctl --no-pager -o cat | grep -qF -f <(printf '%s\n' "$LAB_PASSWORD"); then
        die "the lab's password reached the container's journal"
    fi
    echo "  the password appears nowhere in the container's journal"
}

check_unit_stop() {
    say "systemctl stop"
    local state
    inside systemctl stop "$SERVICE"
    state="$(inside systemctl is-active "$SERVICE" || true)"
    [ "$state" = inactive ] || die "$SERVICE is $state after stop"
    journal | tail -n 3
    ! inside test -e /run/orbisgate || die "/run/orbisgate outlived the unit"
}

# The unit's sandbox as systemd-run properties: exactly its lines from CapabilityBoundingSet= to
# SystemCallArchitectures=.
sandbox_properties() {
    local setting
    mapfile -t sandbox < <(sed -n '/^CapabilityBoundingSet=/,/^SystemCallArchitectures=/p' "$ROOTFS$UNIT_FILE" |
        grep -v -e '^#' -e '^$')
    [ "${#sandbox[@]}" -gt 0 ] || die "no sandbox settings found in $SERVICE"
    SANDBOX=()
    for setting in "${sandbox[@]}"; do SANDBOX+=(-p "$setting"); done
}

check_openvpn_in_sandbox() {
    say "OpenVPN inside the unit's sandbox: two ends of a tunnel over the container's loopback"
    local end dev local_address remote lport rport up=0
    sandbox_properties
    inside openvpn --genkey secret /etc/orbisgate-check.key
    for end in "ogcheck0 10.99.0.1 10.99.0.2 1194 1195" "ogcheck1 10.99.0.2 10.99.0.1 1195 1194"; do
        read -r dev local_address remote lport rport <<< "$end"
        inside systemd-run -q --unit="$dev" "${SANDBOX[@]}" /usr/sbin/openvpn --dev "$dev" --dev-type tun \
            --ifconfig "$local_address" "$remote" --secret /etc/orbisgate-check.key --cipher AES-256-CBC \
            --remote 127.0.0.1 --lport "$lport" --rport "$rport" --verb 3
    done
    for _ in $(seq 30); do
        up="$(inside journalctl -u ogcheck0 -u ogcheck1 --no-pager -o cat | grep -c 'Initialization Sequence Completed' || true)"
        [ "$up" -ge 2 ] && break
        sleep 1
    done
    inside journalctl -u ogcheck0 -u ogcheck1 --no-pager -o cat | grep -E 'net_addr|Initialization Sequence' || true
    inside systemctl stop ogcheck0 ogcheck1 || true
    [ "$up" -ge 2 ] || die "OpenVPN did not bring its tunnel up inside the unit's sandbox"
}

# nft loads a table of the host's kind (an inet table with a filter chain) and deletes it again,
# both inside the unit's sandbox; between the two, the container's ruleset has the table.
check_nft_in_sandbox() {
    say "nft inside the unit's sandbox: a table loaded, then deleted"
    local table=orbisgate_check ruleset
    sandbox_properties
    printf '%s\n' "table inet $table {" "  chain output {" \
        "    type filter hook output priority 0; policy accept;" "    oifname \"ogcheck9\" drop" "  }" "}" \
        > "$ROOTFS/etc/orbisgate-check.nft"
    inside systemd-run -q --wait --pipe --unit=ogcheck-nft-load "${SANDBOX[@]}" /usr/sbin/nft -f /etc/orbisgate-check.nft ||
        die "nft could not load a table inside the unit's sandbox"
    ruleset="$(inside nft list table inet "$table" 2>&1)" || die "the table nft loaded in the sandbox is not there: $ruleset"
    printf '%s\n' "$ruleset" | sed 's/^/  /'
    grep -q 'oifname "ogcheck9" drop' <<< "$ruleset" || die "the loaded table lacks its rule"
    inside systemd-run -q --wait --pipe --unit=ogcheck-nft-delete "${SANDBOX[@]}" /usr/sbin/nft delete table inet "$table" ||
        die "nft could not delete its table inside the unit's sandbox"
    ! inside nft list table inet "$table" > /dev/null 2>&1 || die "the table outlived its delete inside the sandbox"
    echo "  loaded and deleted inet $table inside the sandbox"
}

# dnsmasq as the host runs its DNS forwarder, with the host's own options (forwarderArguments.cpp):
# started as root inside the unit's sandbox, it binds port 53 on the forwarder's loopback address
# and drops to nobody, and the sandbox's root can still stop it. The sandboxed shell stops it once
# the stop file appears; /run is read-only inside, so the container's root makes that file.
check_dnsmasq_in_sandbox() {
    say "the host's DNS forwarder inside the unit's sandbox: dnsmasq binds port 53, drops to nobody, stopped by root"
    local address=127.79.71.53 stop=/run/orbisgate-check-dnsmasq.stop unit=ogcheck-dnsmasq pid="" uid result
    sandbox_properties
    # One line: systemd-run writes the command into a unit file.
    inside systemd-run -q --unit="$unit" -p RemainAfterExit=yes "${SANDBOX[@]}" /bin/sh -c \
        '/usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-poll '\
'--bind-interfaces --listen-address="$1" --port=53 --pid-file= --user=nobody --group=nogroup --cache-size=1000 '\
'--log-facility=- --server=127.0.0.1 & forwarder=$!; '\
'for _ in $(seq 300); do [ -e "$2" ] && break; sleep 0.1; done; '\
'kill -TERM "$forwarder" || { echo "could not signal dnsmasq"; exit 1; }; '\
'wait "$forwarder"; status=$?; echo "dnsmasq ended with $status"; [ "$status" -eq 0 ]' sh "$address" "$stop"
    for _ in $(seq 50); do
        pid="$(inside ss -Hlnup "src $address:53" | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2 || true)"
        [ -n "$pid" ] && break
        sleep 0.2
    done
    if [ -z "$pid" ]; then
        inside journalctl -u "$unit" --no-pager -o cat | tail -n 20 >&2
        die "dnsmasq did not bind $address:53 inside the unit's sandbox"
    fi
    uid="$(inside awk '/^Uid:/ { print $2 }' "/proc/$pid/status")"
    inside grep -q "/$unit.service\$" "/proc/$pid/cgroup" || die "the process on $address:53 is not the sandbox's"
    echo "  dnsmasq (PID $pid) listens on $address:53 as uid $uid"
    [ "$uid" = "$(inside id -u nobody)" ] || die "dnsmasq did not drop to nobody inside the unit's sandbox"
    inside touch "$stop"
    for _ in $(seq 50); do
        [ "$(inside systemctl show -p SubState --value "$unit")" = exited ] && break
        sleep 0.2
    done
    result="$(inside systemctl show -p Result --value "$unit")"
    inside journalctl -u "$unit" --no-pager -o cat | grep -E '^dnsmasq|could not' | sed 's/^/  /'
    inside systemctl stop "$unit" || true
    inside rm -f "$stop"
    [ "$result" = success ] || die "root inside the unit's sandbox could not stop dnsmasq ($result)"
}

# The checks of the unit and its sandbox that do not depend on the DNS stack, after the tunnel's.
check_unit_stop_and_sandbox() {
    check_unit_stop
    check_openvpn_in_sandbox
    check_dnsmasq_in_sandbox
    check_nft_in_sandbox
}
