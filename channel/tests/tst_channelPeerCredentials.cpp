// Peer credentials of a real socket pair, and the admission rules of both ends.

#include "peerCredentials.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using channel::PeerCredentials;

// Reads the credentials of a socket's peer from the kernel, then checks the two rules that decide
// on them. hostAdmits lets in root, the host's own user and, if a group is configured, its
// members; clientTrusts accepts a host run by root or by the client's own user. The rule tests
// build PeerCredentials by hand, so they need no other accounts on the machine.
class TestChannelPeerCredentials : public QObject {
    Q_OBJECT
private slots:
    void readsOwnCredentials();
    void hostAdmits_data();
    void hostAdmits();
    void clientTrusts_data();
    void clientTrusts();
};

// Both ends of the pair belong to this process, so the peer's ids must equal its own effective
// ones. The descriptors are closed before the first check on the result, since a failing QVERIFY
// returns at once and would leave them open.
void TestChannelPeerCredentials::readsOwnCredentials() {
    int fds[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const auto peer = channel::readPeerCredentials(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    QVERIFY(peer.has_value());
    QCOMPARE(peer->uid, geteuid());
    QCOMPARE(peer->gid, getegid());
    QCOMPARE(peer->pid, getpid());

    QVERIFY(!channel::readPeerCredentials(-1).has_value());
}

void TestChannelPeerCredentials::hostAdmits_data() {
    QTest::addColumn<uint>("uid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QList<uint>>("groups");
    QTest::addColumn<int>("allowedGroup"); // -1: none
    QTest::addColumn<bool>("admitted");

    // Must equal the host uid that hostAdmits() passes as a literal 1000.
    const uint host = 1000;
    QTest::newRow("root") << 0u << 0u << QList<uint>{} << -1 << true;
    QTest::newRow("host's own user") << host << 50u << QList<uint>{} << -1 << true;
    QTest::newRow("other user") << 1001u << 1001u << QList<uint>{} << -1 << false;
    // Belonging to group 600 counts for nothing while no group is configured.
    QTest::newRow("other user, group not set") << 1001u << 600u << QList<uint>{600} << -1 << false;
    // The primary group matches with an empty list, so it has to be compared apart from the
    // supplementary ones.
    QTest::newRow("primary group allowed") << 1001u << 600u << QList<uint>{} << 600 << true;
    QTest::newRow("supplementary group allowed") << 1001u << 1001u << QList<uint>{5, 600} << 600 << true;
    QTest::newRow("other group") << 1001u << 1001u << QList<uint>{5} << 600 << false;
}

void TestChannelPeerCredentials::hostAdmits() {
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(QList<uint>, groups);
    QFETCH(int, allowedGroup);
    QFETCH(bool, admitted);

    PeerCredentials peer{uid, gid, 42, {}};
    for (uint group : groups)
        peer.groups.append(group);
    // The table's -1 becomes an empty optional, as gid_t is unsigned and has no negative value to
    // mean "none".
    const std::optional<gid_t> allowed =
        allowedGroup < 0 ? std::nullopt : std::optional<gid_t>(gid_t(allowedGroup));
    QCOMPARE(channel::hostAdmits(peer, 1000, allowed), admitted);
}

void TestChannelPeerCredentials::clientTrusts_data() {
    QTest::addColumn<uint>("hostUid");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("root") << 0u << true;
    QTest::newRow("client's own user") << 1000u << true;
    QTest::newRow("another user") << 1001u << false;
    QTest::newRow("nobody") << 65534u << false;
}

void TestChannelPeerCredentials::clientTrusts() {
    QFETCH(uint, hostUid);
    QFETCH(bool, trusted);
    // The host's gid is 0 in each row, so "another user" also shows that root's group does not
    // earn trust.
    QCOMPARE(channel::clientTrusts(PeerCredentials{hostUid, 0, 1, {}}, 1000), trusted);
}

QTEST_GUILESS_MAIN(TestChannelPeerCredentials)
#include "tst_channelPeerCredentials.moc"
