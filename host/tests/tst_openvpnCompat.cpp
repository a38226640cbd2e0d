// Profiles shaped like the ones real services hand out, each connected through the real host
// to the tunnel lab's server. A profile keeps everything but its trust and its servers: its
// CA and control-channel key (tls-crypt, tls-auth or tls-crypt-v2) give way to the lab's, its
// remotes to the lab's address. A profile whose features the lab cannot serve is listed with
// the reason, not run. A family profile the host refuses is sent all the same: the host must
// refuse it with the very words the user passes on to the help desk.

#include "labHostFixture.h"
#include "requiredComponent.h"

#include "drivers/openvpnProfile.h"
#include "familyVerdicts.h"
#include "profileCorpus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

class TestOpenvpnCompat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void profilesConnectInTheLab_data();
    void profilesConnectInTheLab();

private:
    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

namespace {

// Corpus profiles the lab cannot serve, and why.
const QHash<QString, QString> &notInTheLab() {
    static const QString tcpOnly = QStringLiteral("TCP only: the lab's server listens on UDP");
    static const QHash<QString, QString> reasons{
        {"router-tcp-export.ovpn", tcpOnly},
        {"cloud-p2s-certificate.ovpn", tcpOnly},
        {"provider-tcp-443.ovpn", tcpOnly},
        {"manager-static-challenge.ovpn", "static-challenge: the lab's server checks a plain password"},
    };
    return reasons;
}

// The profile with the lab's trust and server in place of its own; std::nullopt with the
// reason when a feature of it has no counterpart in the lab.
std::optional<QString> inTheLab(const QString &profile, const OpenvpnLab &lab, QString *whyNot) {
    static const QRegularExpression openTag(QStringLiteral("^<([a-z0-9-]+)>$"));
    // The control-channel key is trust material too: tls-auth and tls-crypt-v2 give way to the
    // lab's tls-crypt key.
    static const QStringList replacedBlocks{"ca",           "tls-crypt",        "tls-auth",
                                            "tls-crypt-v2", "peer-fingerprint", "verify-hash",
                                            "crl-verify",   "extra-certs"};
    static const QStringList replacedDirectives{
        "remote",           "port",        "rport",         "proto",
        "verify-x509-name", "verify-hash", "key-direction", "peer-fingerprint"};
    static const QHash<QString, QString> missing{
        {"static-challenge", "static-challenge: the lab's server checks a plain password"},
    };
    const QString labServer =
        QStringLiteral("remote %1 1194 udp").arg(QLatin1String(OpenvpnLab::kServerAddress));
    QStringList out;
    QString skipping; // inside a block being replaced
    bool inConnection = false;
    for (QString line : profile.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (!skipping.isEmpty()) {
            if (trimmed == QStringLiteral("</%1>").arg(skipping))
                skipping.clear();
            continue;
        }
        const QRegularExpressionMatch tag = openTag.match(trimmed);
        const std::optional<QStringList> words = splitProfileLine(line);
        QString name = tag.hasMatch()               ? tag.captured(1)
                       : words && !words->isEmpty() ? words->constFirst()
                                                    : QString();
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        if (missing.contains(name) && (tag.hasMatch() || name == QLatin1String("static-challenge"))) {
            *whyNot = missing.value(name);
            return std::nullopt;
        }
        if (tag.hasMatch() && replacedBlocks.contains(name)) {
            skipping = name;
            continue;
        }
        if (name == QLatin1String("proto") && !inConnection &&
            words->value(1).startsWith(QLatin1String("tcp"))) {
            *whyNot = QStringLiteral("TCP only: the lab's server listens on UDP");
            return std::nullopt;
        }
        if (trimmed == QLatin1String("<connection>"))
            inConnection = true;
        else if (trimmed == QLatin1String("</connection>"))
            inConnection = false;
        if (replacedDirectives.contains(name)) {
            if (inConnection && name == QLatin1String("remote"))
                out << labServer;
            continue;
        }
        out << line;
    }
    const QString labProfile = lab.clientProfile();
    return out.join(u'\n') + u'\n' + labProfile.mid(labProfile.indexOf(QLatin1String("<ca>")));
}

// Sends the profile as it stands and waits for the end: what went wrong, or empty when the host
// refused it with exactly this message and started nothing.
QString refusedWith(RawChannelClient &client, const QString &profile, const QString &message) {
    const auto reply = client.callMethod(
        QStringLiteral("connect"), labConnectArgument(QString::fromLatin1(OpenvpnLab::kPassword), profile));
    if (!succeeded(reply))
        return QStringLiteral("the connect call failed");
    const AwaitedEvents events =
        eventsUntilStatus(client, QStringLiteral("disconnected"), kTunnelDownLimitMs);
    if (!events.arrived())
        return QString::fromUtf8(events.missing);
    if (statusesOf(events.events) != QStringList{"connecting", "disconnected"})
        return QStringLiteral("not refused: %1").arg(statusesOf(events.events).join(u','));
    const QString problem = failureProblem(events.events, channel::names::kProfileRefused.toString());
    if (!problem.isEmpty())
        return problem;
    const QString given = failuresOf(events.events).constFirst().value(QStringLiteral("message")).toString();
    if (given != message)
        return QStringLiteral("refused with\n  %1\ninstead of\n  %2").arg(given, message);
    return {};
}

} // namespace

void TestOpenvpnCompat::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(OpenvpnLab::unavailableReason());
    m_lab = std::make_unique<OpenvpnLab>();
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    m_fixture = std::make_unique<HostFixture>();
    QVERIFY2(startHostInLab(*m_fixture, *m_lab).isRunning(), "the host did not start");
    m_client = m_fixture->listeningClient();
    QVERIFY2(m_client, "no listening client of the new host");
}

void TestOpenvpnCompat::cleanupTestCase() {
    stopHostInLab(m_client, m_fixture.get(), m_lab.get());
}

// The host logs every profile's notes and openvpn's lines to a pipe that only an event loop
// empties; the rows run none, and a full pipe would stall the host on a later row.
void TestOpenvpnCompat::cleanup() {
    QCoreApplication::processEvents();
    m_fixture->host().output();
}

void TestOpenvpnCompat::profilesConnectInTheLab_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("whyNot");
    QTest::addColumn<QString>("refusal"); // empty: the host accepts it
    const QStringList compat = compatibilityProfiles();
    const QStringList families = familyProfiles();
    QVERIFY2(!compat.isEmpty() && !families.isEmpty(), "a profile corpus is missing");
    for (const QString &path : compat + families) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString name = QFileInfo(path).fileName();
        QTest::newRow(qPrintable(name)) << QString::fromUtf8(file.readAll()) << notInTheLab().value(name)
                                        << familyVerdicts().value(name).refusal;
    }
}

void TestOpenvpnCompat::profilesConnectInTheLab() {
    QFETCH(QString, profile);
    QFETCH(QString, whyNot);
    QFETCH(QString, refusal);
    if (!refusal.isEmpty()) {
        const QString problem =
            refusedWith(*m_client, profile, QStringLiteral("openvpn profile refused: ") + refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }
    QString reason;
    const std::optional<QString> labProfile = inTheLab(profile, *m_lab, &reason);
    // A profile the lab cannot serve must be listed as such, with the same reason.
    QCOMPARE(reason, whyNot);
    if (!labProfile) {
        qInfo("not run in the lab: %s", qPrintable(whyNot));
        return;
    }
    const QString problem = connectThenDisconnect(
        *m_client, labConnectArgument(QString::fromLatin1(OpenvpnLab::kPassword), *labProfile),
        m_fixture->host());
    QVERIFY2(problem.isEmpty(), qPrintable(problem + "\n--- profile in the lab:\n" + *labProfile));
}

QTEST_GUILESS_MAIN(TestOpenvpnCompat)
#include "tst_openvpnCompat.moc"
