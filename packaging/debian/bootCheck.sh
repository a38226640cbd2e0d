#!/usr/bin/env bash
# Boots a clean Debian 12 root with systemd-resolved (bootCommon.sh) with the orbisgate .deb
# installed: the unit must start the host by itself, rate 3.0 or lower in systemd-analyze security,
# a member of the orbisgate group must reach it, `systemctl stop` must stop it cleanly, and OpenVPN,
# dnsmasq and nft must work inside the unit's sandbox. The host connects (driven over its socket by PROBE,
# the host's test probe) to a lab server in a network namespace of the container that pushes a DNS
# server and a domain: resolved must show them on the tunnel's link, a name of that domain must
# resolve through the tunnel, and after the disconnect neither may remain.
#   bootCheck.sh PACKAGE.deb CACHE_DIR PROBE      (as root, with systemd-nspawn)
set -euo pipefail

BOOT_NAME=resolved
# It reads the script's arguments.
# shellcheck source-path=SCRIPTDIR source=bootCommon.sh
. "$(dirname "${BASH_SOURCE[0]}")/bootCommon.sh"

make_boot_seed resolved --no-install-recommends systemd systemd-sysv iproute2 dbus systemd-resolved dnsmasq-base openssl
install_package "$BOOT_SEED" --no-install-recommends
boot_root
check_unit_exposure
check_member_client

say "systemd-resolved runs beside the host"
wait_active systemd-resolved
inside resolvectl --version | head -n 1

start_lab
connect_to_lab

say "the tunnel's DNS as systemd-resolved has it: $LAB_DNS and $DOMAIN on orbisgate0"
link_dns=""
link_domain=""
# The host applies the DNS as openvpn brings the link up: allow it a few seconds to land.
for _ in $(seq 20); do
    link_dns="$(inside resolvectl dns orbisgate0 2>&1 || true)"
    link_domain="$(inside resolvectl domain orbisgate0 2>&1 || true)"
    grep -qw "$LAB_DNS" <<< "$link_dns" && grep -qw "$DOMAIN" <<< "$link_domain" && break
    sleep 0.5
done
inside resolvectl status orbisgate0 --no-pager | sed 's/^/  /'
printf '  %s\n' "resolvectl dns orbisgate0: $link_dns" "resolvectl domain orbisgate0: $link_domain"
grep -qw "$LAB_DNS" <<< "$link_dns" || die "resolved does not have $LAB_DNS as a DNS server of orbisgate0"
grep -qw "$DOMAIN" <<< "$link_domain" || die "resolved does not have $DOMAIN as a domain of orbisgate0"

say "a name of that domain resolves through the tunnel"
answer="$(inside timeout 30 resolvectl query --cache=no "$INTRANET_NAME" 2>&1)" ||
    die "resolvectl query $INTRANET_NAME failed: $answer"
printf '  %s\n' "resolvectl query $INTRANET_NAME:" "$answer"
grep -F "$INTRANET_NAME:" <<< "$answer" | grep -qw "$INTRANET_ADDRESS" || die "resolved did not answer $INTRANET_ADDRESS"
grep -q 'link: orbisgate0' <<< "$answer" || die "resolved did not ask over orbisgate0"
check_lab_saw_query

say "after the disconnect, neither the link's DNS nor the name remain"
disconnect_from_lab
journal | grep -q 'driver: DNS: reverted systemd-resolved link' || die "the host did not revert the link's DNS"
all_dns="$(inside resolvectl dns 2>&1 | sed 's/^/    /' || true)"
printf '  resolvectl dns:\n%s\n' "$all_dns"
! grep -qw "$LAB_DNS" <<< "$all_dns" || die "resolved still has $LAB_DNS as a DNS server"
if answer="$(inside timeout 30 resolvectl query --cache=no "$INTRANET_NAME" 2>&1)"; then
    die "$INTRANET_NAME still resolves after the disconnect: $answer"
fi
printf '  %s\n' "resolvectl query $INTRANET_NAME: $answer"
check_password_not_in_journal
stop_lab_checked

check_unit_stop_and_sandbox

say "package check passed (systemd-resolved): the unit starts and stops the host under systemd, OpenVPN, dnsmasq" \
    "and nft run in its sandbox, the tunnel's DNS reaches systemd-resolved and leaves with the tunnel"
