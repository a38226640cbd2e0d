// The client of a user who did not start the tunnel: another user's tunnel is on this machine (here
// root's), the client runs as an unprivileged user of the host's group and its Disconnect is
// refused by the host. The refusal reaches that user as a toast, and the tunnel stays up. The real client,
// dev backend and host as three processes.

#include "e2eStack.h"
#include "rawChannelClient.h"
#include "requiredComponent.h"
#include "roadSteps.h"

#include "channelNames.h"
#include "orderedMap.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace RoadSteps;

namespace {

bool chownTree(const QString &path, uid_t uid, gid_t gid) {
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0) {
        return false;
    }
    QDirIterator entries(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        if (::lchown(QFile::encodeName(entries.next()).constData(), uid, gid) != 0) {
            return false;
        }
    }
    return true;
}

// The client as nobody, signed in: its home is nobody's, the road's folder may be passed through.
// The test's session bus serves root only: the client runs without it (no keychain, no
// notification service), as a user without a desktop session would.
bool startClientAsNobody(E2eStack &stack) {
    if (::chmod(QFile::encodeName(stack.path(QString())).constData(), 0755) != 0 ||
        !chownTree(stack.clientHome(), 65534, 65534)) {
        return false;
    }
    stack.setClientVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                            QStringLiteral("unix:path=/nonexistent"));
    return stack.startClient({}, {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                                  QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--")}) &&
           stack.signIn(demoUser, demoPassword, demoTenant);
}

} // namespace

class TestE2eOtherUser : public QObject {
    Q_OBJECT

private slots:
    void disconnectOfAnotherUsersTunnelIsRefusedWithItsReason() {
        ORBISGATE_REQUIRE_COMPONENT(TestSupport::otherUserUnavailable());
        E2eStack stack;
        QVERIFY(stack.ok());
        stack.setTimeScale(QStringLiteral("1")); // the toast stays its full two seconds
        QVERIFY(stack.startBackend());
        QVERIFY(stack.startHost({QStringLiteral("--driver"), QStringLiteral("simulated"),
                                 QStringLiteral("--allow-group"), QStringLiteral("nogroup"),
                                 QStringLiteral("--sim-connect-delay"), QStringLiteral("100")}));

        // Root's tunnel, started over a connection of its own.
        RawChannelClient root;
        QVERIFY(root.connectTo(stack.hostSocket()));
        const channel::OrderedMap request{
            {QStringLiteral("Server"), QStringLiteral("sh.demo.orbisgate.test")},
            {QStringLiteral("Username"), QStringLiteral("rootuser")},
            {QStringLiteral("Password"), QStringLiteral("root-secret")},
            {QStringLiteral("Security"), QStringLiteral("client\n")}};
        const auto started = root.callMethod(QString(channel::names::kConnect), QVariant::fromValue(request));
        QVERIFY(started && started->kind == channel::Envelope::Kind::Success);
        // Up before the client starts: the connect screen's start takes down only a tunnel that is up.
        QVERIFY(DriverClient::waitUntil([&] {
            const auto status = root.callMethod(QString(channel::names::kGetVpnStatus), QVariant());
            return status && status->result.toString() == QLatin1String("connected");
        }));

        QVERIFY(startClientAsNobody(stack));
        DriverClient &driver = stack.driver();
        QVERIFY(waitForStatus(driver, QStringLiteral("connected"), E2eLimits::kTunnelLimitMs));
        const QByteArray refusal = "uid 65534 may not take down the tunnel of uid 0";
        // The sign-in form leaves no tunnel up, and with no server chosen before, the connect
        // screen's start takes down the tunnel whose server it cannot tell: both refused, the form's
        // quietly, the screen's with its reason.
        QVERIFY2(DriverClient::waitUntil([&] { return stack.hostOutput().count(refusal) == 2; }),
                 stack.hostOutput().constData());
        QVERIFY(driver.waitForProp(QStringLiteral("overlayText"), QStringLiteral("text"),
                                   QStringLiteral("VPN已被本机其他用户占用")));
        QVERIFY(driver.waitForOverlayGone());

        QVERIFY(pressConnectButton(driver));
        QVERIFY2(DriverClient::waitUntil([&] { return stack.hostOutput().count(refusal) == 3; }),
                 stack.hostOutput().constData());
        QVERIFY(driver.waitForProp(QStringLiteral("overlay"), QStringLiteral("showing"), true));
        QCOMPARE(driver.text(QStringLiteral("overlayText")), QStringLiteral("VPN已被本机其他用户占用"));
        QCOMPARE(connectStatus(driver), QStringLiteral("connected")); // root's tunnel stays up
        QCOMPARE(driver.text(QStringLiteral("connectButton")), QStringLiteral("断开"));
    }

    // A user outside the VPN service's group: the host's socket is closed to them, and the client
    // says that this computer's administrator must let them in, not that no service runs.
    void userOutsideTheGroupIsToldToAskForAccess() {
        ORBISGATE_REQUIRE_COMPONENT(TestSupport::otherUserUnavailable());
        E2eStack stack;
        QVERIFY(stack.ok());
        stack.setTimeScale(QStringLiteral("1")); // the toast stays its full two seconds
        QVERIFY(stack.startBackend());
        // The socket's folder and the socket belong to root's group, which nobody is not in.
        QVERIFY(stack.startHost({QStringLiteral("--driver"), QStringLiteral("simulated"),
                                 QStringLiteral("--allow-group"), QStringLiteral("root")}));
        QVERIFY(startClientAsNobody(stack));
        DriverClient &driver = stack.driver();
        QVERIFY(waitForStatus(driver, QStringLiteral("noAccess")));
        QCOMPARE(driver.text(QStringLiteral("statusLabel")), QStringLiteral("无权使用VPN服务"));

        QVERIFY(driver.waitAndClick(QStringLiteral("connectButton")));
        QVERIFY(
            driver.waitForProp(QStringLiteral("overlayText"), QStringLiteral("text"),
                               QStringLiteral("无权使用本机的VPN服务，请联系本机管理员将您加入orbisgate组")));
        QCOMPARE(connectStatus(driver), QStringLiteral("noAccess"));
    }
};

QTEST_GUILESS_MAIN(TestE2eOtherUser)
#include "tst_e2eOtherUser.moc"
