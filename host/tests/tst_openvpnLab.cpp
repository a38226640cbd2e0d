// The tunnel lab's own networks and its count of what reaches the server in clear, with the real
// namespaces, the real openvpn server and nft: other tests prove there is no leak by these
// counts, so each count must see what it names and nothing else. Needs root.

#include "clearPacketCounter.h"
#include "openvpnLab.h"

#include <QTest>

using Counts = ClearPacketCounter::Counts;

Q_DECLARE_METATYPE(Counts)

namespace {

constexpr int kPings = 3;

QStringList ping(const char *address, const char *family = "-4") {
    return {"ping", family, "-n", "-q", "-c", QString::number(kPings), "-i", "0.2", "-W", "2", address};
}

// A datagram from the client's bash, which opens /dev/udp/<address>/<port> itself.
QStringList datagram(const char *address, int port) {
    return {"bash", "-c",
            QStringLiteral("echo probe > /dev/udp/%1/%2").arg(QLatin1String(address)).arg(port)};
}

Counts counts(quint64 far, quint64 neighbour, quint64 other, quint64 ipv6, quint64 far6) {
    return Counts{far, neighbour, other, ipv6, far6};
}

} // namespace

class TestOpenvpnLab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void clearTrafficIsCountedByWhereItGoes_data();
    void clearTrafficIsCountedByWhereItGoes();
    void resetStartsTheCountsAgain();
    void listingThatIsNotTheTablesIsRefused_data();
    void listingThatIsNotTheTablesIsRefused();

private:
    std::unique_ptr<OpenvpnLab> m_lab;
    ClearPacketCounter m_counter;
};

void TestOpenvpnLab::initTestCase() {
    // The lab is part of the test: without it the test fails rather than skips.
    const QString missing = OpenvpnLab::unavailableReason();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setLocalIpv6(true);
    m_lab->setFarNetwork(true);
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    QVERIFY2(m_counter.start(*m_lab, &error), qPrintable(error));
}

void TestOpenvpnLab::cleanupTestCase() {
    m_lab.reset();
}

void TestOpenvpnLab::clearTrafficIsCountedByWhereItGoes_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<Counts>("expected");
    QTest::newRow("ping to the far address") << ping(OpenvpnLab::kFarAddress) << counts(kPings, 0, 0, 0, 0);
    QTest::newRow("ping to the neighbour") << ping(OpenvpnLab::kLocalNeighbour) << counts(0, kPings, 0, 0, 0);
    QTest::newRow("ping to the server") << ping(OpenvpnLab::kServerAddress) << counts(0, 0, kPings, 0, 0);
    QTest::newRow("ping6 to the far address")
        << ping(OpenvpnLab::kFarAddress6, "-6") << counts(0, 0, 0, kPings, kPings);
    QTest::newRow("ping6 to the neighbour")
        << ping(OpenvpnLab::kLocalNeighbour6, "-6") << counts(0, 0, 0, kPings, 0);
    QTest::newRow("ping6 to the server")
        << ping(OpenvpnLab::kServerAddress6, "-6") << counts(0, 0, 0, kPings, 0);
    // The openvpn transport is not clear traffic, whatever it carries; the server's other ports are.
    QTest::newRow("udp to the openvpn port")
        << datagram(OpenvpnLab::kServerAddress, 1194) << counts(0, 0, 0, 0, 0);
    QTest::newRow("udp to another port of the server")
        << datagram(OpenvpnLab::kServerAddress, 1195) << counts(0, 0, 1, 0, 0);
    QTest::newRow("udp to the openvpn port of the far address")
        << datagram(OpenvpnLab::kFarAddress, 1194) << counts(1, 0, 0, 0, 0);
}

void TestOpenvpnLab::clearTrafficIsCountedByWhereItGoes() {
    QFETCH(QStringList, command);
    QFETCH(Counts, expected);
    QVERIFY(m_counter.reset());
    QString output;
    // Every ping is answered: the addresses are reachable in clear.
    QVERIFY2(m_lab->runInClient(command, 15000, &output) == 0, qPrintable(output));
    QString error;
    const std::optional<Counts> seen = m_counter.read(&error);
    QVERIFY2(seen, qPrintable(error));
    QVERIFY2(
        *seen == expected,
        qPrintable(
            QStringLiteral("counted %1\nexpected %2").arg(describeCounts(*seen), describeCounts(expected))));
}

void TestOpenvpnLab::resetStartsTheCountsAgain() {
    QCOMPARE(m_lab->runInClient(ping(OpenvpnLab::kFarAddress)), 0);
    QString error;
    const std::optional<Counts> before = m_counter.read(&error);
    QVERIFY2(before, qPrintable(error));
    QVERIFY(before->toFar >= kPings);
    QVERIFY(m_counter.reset());
    const std::optional<Counts> after = m_counter.read(&error);
    QVERIFY2(after, qPrintable(error));
    QCOMPARE(describeCounts(*after), describeCounts(Counts{}));
}

void TestOpenvpnLab::listingThatIsNotTheTablesIsRefused_data() {
    QTest::addColumn<QByteArray>("listing");
    const auto counter = [](const char *name, const char *packets,
                            const char *table = "orbisgate_clear_count") {
        return QByteArray(R"({"counter": {"family": "inet", "name": ")") + name + R"(", "table": ")" + table +
               R"(", "handle": 2, "packets": )" + packets + R"(, "bytes": 0}})";
    };
    const auto listing = [](const QList<QByteArray> &entries) {
        return R"({"nftables": [{"metainfo": {"version": "1.0.6"}}, )" + entries.join(", ") + "]}";
    };
    const QList<QByteArray> others{counter("neighbour4", "0"), counter("other4", "0"), counter("any6", "0"),
                                   counter("far6", "0")};
    QTest::newRow("a counter missing") << listing(others);
    QTest::newRow("a counter twice") << listing(
        others + QList<QByteArray>{counter("far4", "1"), counter("far4", "2")});
    QTest::newRow("an unknown counter")
        << listing(others + QList<QByteArray>{counter("far4", "1"), counter("far5", "2")});
    QTest::newRow("a counter of another table")
        << listing(others + QList<QByteArray>{counter("far4", "1", "other")});
    QTest::newRow("a negative count") << listing(others + QList<QByteArray>{counter("far4", "-1")});
    QTest::newRow("a fraction of a packet") << listing(others + QList<QByteArray>{counter("far4", "1.5")});
    QTest::newRow("a count as text") << listing(others + QList<QByteArray>{counter("far4", R"("1")")});
    QTest::newRow("a rule among the counters")
        << listing(others + QList<QByteArray>{counter("far4", "1"), R"({"rule": {"family": "inet"}})"});
    QTest::newRow("not JSON") << QByteArray("table inet orbisgate_clear_count {");
    QTest::newRow("an array for a document") << QByteArray("[]");
    QTest::newRow("far too long") << listing(others + QList<QByteArray>{counter("far4", "1")}) +
                                         QByteArray(20 * 1024, ' ');
}

void TestOpenvpnLab::listingThatIsNotTheTablesIsRefused() {
    QFETCH(QByteArray, listing);
    QString error;
    QVERIFY(!ClearPacketCounter::parse(listing, &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestOpenvpnLab)
#include "tst_openvpnLab.moc"
