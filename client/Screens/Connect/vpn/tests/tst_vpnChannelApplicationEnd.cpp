// The application ends while a call and a subscription wait for the host's replies: their callers
// resume with a failure while the application is still there, and nothing of theirs is left
// suspended (in the sanitized build, the leak check at exit would find any coroutine frame left).

#include "VpnChannel.h"
#include "scriptedHost.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

struct StatusCallEnd {
    std::optional<VpnChannelError> failure;
    bool applicationAlive = false;
};

QCoro::Task<> askForStatus(std::shared_ptr<StatusCallEnd> end) {
    try {
        QCoro::Task<FlutterVpnStatus> status = VpnChannel::getVpnStatus();
        co_await status;
    } catch (const VpnChannelError &error) {
        end->failure = error;
    }
    end->applicationAlive = QCoreApplication::instance() != nullptr;
}

} // namespace

class TestVpnChannelApplicationEnd : public QObject {
    Q_OBJECT
private slots:
    void callsUnderWayEndWithTheApplication();
};

void TestVpnChannelApplicationEnd::callsUnderWayEndWithTheApplication() {
    int argc = 1;
    char name[] = "tst_vpnChannelApplicationEnd";
    char *argv[] = {name, nullptr};
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    QTemporaryDir directory;
    // Goes with the application's objects, after the link: it never answers, nor closes before.
    auto *host = new ScriptedHost(directory.filePath(QStringLiteral("host.sock")));
    host->setParent(application.get());
    host->answer = [](const QString &, const channel::MethodCall &) { return std::optional<QByteArray>(); };
    VpnChannel::configure(directory.filePath(QStringLiteral("host.sock")));

    auto end = std::make_shared<StatusCallEnd>();
    QCoro::Task<> statusCall = askForStatus(end);
    VpnChannel::eventChannelListener([](const QVariant &) {});
    const auto bothWaiting = [host] {
        QStringList methods = host->methods();
        methods.sort();
        return methods == QStringList{"getVpnStatus", "listen"};
    };
    QTRY_VERIFY(bothWaiting());

    application.reset();
    QVERIFY(end->failure);
    QCOMPARE(end->failure->kind(), VpnChannelError::Kind::Channel);
    QVERIFY2(QString::fromUtf8(end->failure->what()).contains("the channel was closed"),
             end->failure->what());
    QVERIFY(end->applicationAlive);
}

QTEST_APPLESS_MAIN(TestVpnChannelApplicationEnd)
#include "tst_vpnChannelApplicationEnd.moc"
