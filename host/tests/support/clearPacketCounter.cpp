/*
 * Lets nftables do the counting: start() writes a rule set for the lab's server namespace, loads
 * it with nft and remembers the namespace, without which read() and reset() refuse to work. read()
 * asks nft for a JSON listing and hands it to parse(), which gives counts only when the checks of
 * takeListing() and takeCounter() all pass. The array kCounters ties nft's counter names to the
 * fields of Counts, for the rules and the parser alike.
 */
#include "clearPacketCounter.h"

#include "openvpnLab.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace {

constexpr const char *kTable = "orbisgate_clear_count";
constexpr int kNftTimeoutMs = 5000;
// A listing of five counters is a few hundred bytes; anything much longer is not ours.
constexpr qsizetype kMostListingBytes = 16 * 1024;
// The largest whole number a JSON number (a double) holds exactly.
constexpr double kMostExactCount = 9007199254740992.0;

struct CounterField {
    const char *name;
    quint64 ClearPacketCounter::Counts::*field;
};
// The same names stand as literals in the rules of ruleset(), so a renamed or added counter has to
// change in both places. ruleset() declares one counter for each row, and takeListing() refuses a
// listing that lacks one.
constexpr std::array<CounterField, 5> kCounters{{
    {"far4", &ClearPacketCounter::Counts::toFar},
    {"neighbour4", &ClearPacketCounter::Counts::toNeighbour},
    {"other4", &ClearPacketCounter::Counts::otherIpv4},
    {"any6", &ClearPacketCounter::Counts::ipv6},
    {"far6", &ClearPacketCounter::Counts::toFar6},
}};

// Early in prerouting, before anything of the namespace could drop it: each packet from the
// client's side is counted once for IPv4 and at most twice for IPv6 (any, and far when it is).
QString ruleset(const QString &interface) {
    QString counters;
    for (const CounterField &counter : kCounters)
        counters += QStringLiteral("  counter %1 { }\n").arg(QLatin1String(counter.name));
    // The order of the rules decides the counts. Transport and link-upkeep packets return first
    // and so reach no counter. The IPv4 counters return too, which leaves other4 only what the two
    // before it passed over. far6 has no return: a packet to the far IPv6 address goes on to any6
    // and raises both, so toFar6 is a part of ipv6 and must not be added to it.
    return QStringLiteral("table inet %1 {\n%2"
                          "  chain arriving {\n"
                          "    type filter hook prerouting priority -400; policy accept;\n"
                          "    iifname != \"%3\" return\n"
                          "    ip daddr %4 udp dport 1194 return\n"
                          "    ip daddr %4 tcp dport 1194 return\n"
                          "    icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit, "
                          "nd-router-advert, nd-redirect, mld-listener-query, mld-listener-report, "
                          "mld-listener-done, mld2-listener-report } return\n"
                          "    ip daddr %5 counter name \"far4\" return\n"
                          "    ip daddr %6 counter name \"neighbour4\" return\n"
                          "    meta nfproto ipv4 counter name \"other4\" return\n"
                          "    ip6 daddr %7 counter name \"far6\"\n"
                          "    meta nfproto ipv6 counter name \"any6\"\n"
                          "  }\n"
                          "}\n")
        .arg(QLatin1String(kTable), counters, interface, QLatin1String(OpenvpnLab::kServerAddress),
             QLatin1String(OpenvpnLab::kFarAddress), QLatin1String(OpenvpnLab::kLocalNeighbour),
             QLatin1String(OpenvpnLab::kFarAddress6));
}

// Runs nft in the namespace; its exit code (-1: it did not end) and what it wrote.
int nft(const QString &netns, const QStringList &arguments, QString *output = nullptr) {
    return OpenvpnLab::run(QStringList{"ip", "netns", "exec", netns, "nft"} + arguments, kNftTimeoutMs,
                           output);
}

// Always false, so a bool function can set the reason and leave in one statement. With a null
// error the reason is dropped.
bool fail(QString *error, const QString &why) {
    if (error)
        *error = why;
    return false;
}

// One counter object of the listing into counts; false with the reason.
bool takeCounter(const QJsonObject &counter, ClearPacketCounter::Counts *counts,
                 std::array<bool, kCounters.size()> *seen, QString *error) {
    if (counter.value(QLatin1String("family")).toString() != QLatin1String("inet") ||
        counter.value(QLatin1String("table")).toString() != QLatin1String(kTable))
        return fail(error, QStringLiteral("a counter of another table"));
    const QString name = counter.value(QLatin1String("name")).toString();
    const QJsonValue packets = counter.value(QLatin1String("packets"));
    const double value = packets.toDouble(-1);
    // The range comes before the cast because a double beyond qint64 has no defined conversion.
    // Casting there and back finds fractions: 2.5 becomes 2 and differs, while 3 stays 3.
    if (!packets.isDouble() || value < 0 || value > kMostExactCount || value != double(qint64(value)))
        return fail(error, QStringLiteral("counter %1 has no whole packet count").arg(name.left(40)));
    for (std::size_t i = 0; i < kCounters.size(); ++i) {
        if (name != QLatin1String(kCounters[i].name))
            continue;
        // A second entry of the same name would overwrite the first count, so it is refused.
        if ((*seen)[i])
            return fail(error, QStringLiteral("counter %1 is listed twice").arg(name));
        (*seen)[i] = true;
        counts->*kCounters[i].field = quint64(value);
        return true;
    }
    return fail(error, QStringLiteral("an unknown counter %1").arg(name.left(40)));
}

bool takeListing(const QByteArray &json, ClearPacketCounter::Counts *counts, QString *error) {
    if (json.size() > kMostListingBytes)
        return fail(error, QStringLiteral("nft's listing is too long"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    const QJsonObject top = document.object();
    // For a document that holds no object, top is simply empty, so reading it before this check
    // does no harm. Comparing the whole key list also refuses further keys beside "nftables".
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        top.keys() != QStringList{QStringLiteral("nftables")} ||
        !top.value(QLatin1String("nftables")).isArray())
        return fail(error, QStringLiteral("nft's listing is not an nftables document"));
    std::array<bool, kCounters.size()> seen{};
    for (const QJsonValue &entry : top.value(QLatin1String("nftables")).toArray()) {
        const QJsonObject object = entry.toObject();
        if (!entry.isObject() || object.size() != 1)
            return fail(error, QStringLiteral("an entry of nft's listing is not one object"));
        if (object.value(QLatin1String("metainfo")).isObject())
            continue;
        if (!object.value(QLatin1String("counter")).isObject())
            return fail(error, QStringLiteral("nft listed something else than a counter"));
        if (!takeCounter(object.value(QLatin1String("counter")).toObject(), counts, &seen, error))
            return false;
    }
    // The loop above shows only that what is listed is known and unique; a counter left out would
    // otherwise pass as zero.
    for (std::size_t i = 0; i < kCounters.size(); ++i) {
        if (!seen[i])
            return fail(error, QStringLiteral("counter %1 is missing").arg(QLatin1String(kCounters[i].name)));
    }
    return true;
}

} // namespace

// The entries fill a local Counts one by one; a failure midway drops it, so the caller gets no
// half-read listing.
std::optional<ClearPacketCounter::Counts> ClearPacketCounter::parse(const QByteArray &json, QString *error) {
    Counts counts;
    if (!takeListing(json, &counts, error))
        return std::nullopt;
    return counts;
}

bool ClearPacketCounter::start(const OpenvpnLab &lab, QString *error) {
    const QString file = QDir(lab.directory()).filePath(QStringLiteral("clear-count.nft"));
    QFile rules(file);
    const QByteArray text = ruleset(lab.serverInterface()).toUtf8();
    if (!rules.open(QIODevice::WriteOnly | QIODevice::Truncate) || rules.write(text) != text.size())
        return fail(error, QStringLiteral("cannot write the counting table's rules"));
    // Closing writes out what QFile still buffers; nft opens the file by its path and could
    // otherwise find it empty or cut short.
    rules.close();
    QString output;
    if (nft(lab.serverNamespace(), {"-f", file}, &output) != 0)
        return fail(error, QStringLiteral("nft did not take the counting table: ") + output);
    // Set only once nft has taken the rules, since a non-empty name is what tells read() and
    // reset() that there is a table.
    m_namespace = lab.serverNamespace();
    return true;
}

std::optional<ClearPacketCounter::Counts> ClearPacketCounter::read(QString *error) const {
    if (m_namespace.isEmpty()) {
        fail(error, QStringLiteral("the counter was not started"));
        return std::nullopt;
    }
    QString output;
    if (nft(m_namespace, {"-j", "list", "counters", "table", "inet", kTable}, &output) != 0) {
        fail(error, QStringLiteral("nft cannot list the counters: ") + output.left(2000));
        return std::nullopt;
    }
    return parse(output.toUtf8(), error);
}

bool ClearPacketCounter::reset() {
    // With no namespace the && stops before nft runs, and the answer is false.
    return !m_namespace.isEmpty() && nft(m_namespace, {"reset", "counters", "table", "inet", kTable}) == 0;
}

// Two IPv6 packets, one of them to the far address, read "IPv6 2, to the far address 1".
QString describeCounts(const ClearPacketCounter::Counts &counts) {
    return QStringLiteral("IPv4 to the far address %1, to the neighbour %2, to others %3; IPv6 %4, to the "
                          "far address %5")
        .arg(counts.toFar)
        .arg(counts.toNeighbour)
        .arg(counts.otherIpv4)
        .arg(counts.ipv6)
        .arg(counts.toFar6);
}
