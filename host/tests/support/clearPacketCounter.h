#pragma once

#include <QString>

#include <optional>

class OpenvpnLab;

// Counts what reaches the lab's server namespace from the client in clear: packets that arrive
// on the server's veth end other than the openvpn transport (udp or tcp to kServerAddress port
// 1194), ARP, and IPv6's own link upkeep (neighbour discovery, multicast listener messages). An
// nftables table of its own in the server's namespace counts them; it goes with the namespace.
class ClearPacketCounter {
public:
    struct Counts {
        quint64 toFar = 0;       // IPv4 to OpenvpnLab::kFarAddress
        quint64 toNeighbour = 0; // IPv4 to OpenvpnLab::kLocalNeighbour
        quint64 otherIpv4 = 0;   // IPv4 to any other address
        quint64 ipv6 = 0;        // IPv6 to any address, kFarAddress6 among them
        quint64 toFar6 = 0;      // IPv6 to OpenvpnLab::kFarAddress6
        bool operator==(const Counts &) const = default;
    };

    // Installs the table in the lab's server namespace; false with the reason in error.
    bool start(const OpenvpnLab &lab, QString *error);
    // The counts since start or the last reset; nothing, with the reason in error, when nft
    // cannot be asked or lists something else than the table's counters.
    std::optional<Counts> read(QString *error) const;
    // Sets every count back to zero.
    bool reset();

    // Reads nft's JSON listing of the table's counters. Strict: every counter of the table
    // exactly once, nothing else but nft's metainfo, whole packet counts.
    static std::optional<Counts> parse(const QByteArray &json, QString *error);

private:
    QString m_namespace;
};

QString describeCounts(const ClearPacketCounter::Counts &counts);
