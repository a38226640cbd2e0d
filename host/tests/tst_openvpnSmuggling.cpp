// Directives smuggled past the rebuild inside inline blocks. openvpn reads a block in pieces
// of 255 bytes and ends it at a piece that begins with the closing tag, and a quoted tag on a
// line of its own opens a block: a profile can look like one block to a line-based reader
// and like a block plus directives to openvpn. Each row is first run raw through the real
// openvpn, as a control of whether it really smuggles anything; then the rebuild must refuse
// it, or write something openvpn reads with nothing smuggled; then the real host, asked to
// connect with it, must refuse it by name and run nothing.

#include "drivers/openvpnProfile.h"
#include "hostTestFixture.h"
#include "openvpnLab.h"
#include "openvpnReading.h"
#include "openvpnSettingsCheck.h"
#include "requiredComponent.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestOpenvpnSmuggling : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void smuggledDirectivesNeverRun_data();
    void smuggledDirectivesNeverRun();
    void cleanupTestCase();

private:
    bool makeMaterial(QString *error);
    QString material(const QString &name) const { return m_material.value(name); }

    OpenvpnReader m_reader;
    QTemporaryDir m_markers;
    QHash<QString, QString> m_material; // block kind -> a body openvpn accepts
    OpenvpnSettings m_baseline;         // openvpn's reading of a plain profile
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

namespace {

const QString kPlugin =
    QStringLiteral("/usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so");
// Reachable by nobody: the namespace has no route.
const QString kHead =
    QStringLiteral("client\ndev tun\nproto udp\nremote 192.0.2.1\nnobind\nauth-user-pass\n");

// Filler of this length, then the closing tag padded to a full 255-byte piece, then the
// smuggled directive: all on one line to a line-based reader. openvpn parses fingerprint
// blocks as it reads them and skips comment lines there, so their filler is a comment.
QString splitLine(int filler, const QString &closing, const QString &smuggled) {
    const bool fingerprints =
        closing.contains(QLatin1String("fingerprint")) || closing.contains(QLatin1String("hash"));
    return (fingerprints ? u'#' + QString(filler - 1, u'A') : QString(filler, u'A')) +
           closing.leftJustified(255, u' ') + smuggled;
}

bool runCommand(const QStringList &command, QString *error) {
    QString output;
    if (OpenvpnLab::run(command, 10000, &output) == 0)
        return true;
    *error = command.join(u' ') + QStringLiteral(": ") + output;
    return false;
}

QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

} // namespace

void TestOpenvpnSmuggling::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(OpenvpnLab::unavailableReason());
    QString error;
    QVERIFY2(m_reader.setUp(&error), qPrintable(error));
    QVERIFY2(makeMaterial(&error), qPrintable(error));
    const std::optional<OpenvpnSettings> baseline =
        m_reader.readSettings(kHead + QStringLiteral("<ca>\n%1\n</ca>\n").arg(material("ca")), &error);
    QVERIFY2(baseline, qPrintable(error));
    m_baseline = *baseline;
    // The host sits in the reader's namespace too: were it to run openvpn, nothing leaves.
    m_fixture = std::make_unique<HostFixture>();
    const VpnHostProcess &host =
        m_fixture->startHost({"--driver", "openvpn", "--runtime-dir", m_fixture->directory() + "/openvpn",
                              "--openvpn-connect-timeout", "2"},
                             {"ip", "netns", "exec", m_reader.networkNamespace()});
    QVERIFY2(host.isRunning(), "the host did not start");
    m_client = m_fixture->listeningClient();
    QVERIFY2(m_client, "no listening client of the new host");
}

void TestOpenvpnSmuggling::cleanupTestCase() {
    m_client.reset();
    if (m_fixture && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
}

void TestOpenvpnSmuggling::init() {
    // One marker directory per row, empty at its start.
    QDir(m_markers.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_markers.path()));
}

// A body of each kind that openvpn takes: a CA, a client certificate and key, PKCS#12,
// a CRL, the three static keys and a fingerprint.
bool TestOpenvpnSmuggling::makeMaterial(QString *error) {
    const QDir dir(m_reader.directory());
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    QFile config(path("ca.cnf"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QStringLiteral("[ca]\ndefault_ca = d\n[d]\ndatabase = %1\ncrlnumber = %2\ndefault_md = "
                                    "sha256\ndefault_crl_days = 2\n")
                         .arg(path("index.txt"), path("crlnumber"))
                         .toLatin1()) < 0) {
        *error = QStringLiteral("cannot write the CA config");
        return false;
    }
    config.close();
    QFile(path("index.txt")).open(QIODevice::WriteOnly);
    QFile serial(path("crlnumber"));
    if (!serial.open(QIODevice::WriteOnly) || serial.write("01\n") != 3) {
        *error = QStringLiteral("cannot write the CRL number");
        return false;
    }
    serial.close();
    const QString ec = QStringLiteral("ec_paramgen_curve:P-256");
    const QList<QStringList> steps{
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", path("ca.key"),
         "-out", path("ca.crt"), "-days", "2", "-subj", "/CN=Smuggling test CA"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", path("client.key"), "-out",
         path("client.csr"), "-subj", "/CN=smuggling-client"},
        {"openssl", "x509", "-req", "-in", path("client.csr"), "-CA", path("ca.crt"), "-CAkey",
         path("ca.key"), "-CAcreateserial", "-out", path("client.crt"), "-days", "2"},
        {"openssl", "pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-certfile",
         path("ca.crt"), "-passout", "pass:", "-out", path("client.p12")},
        {"openssl", "ca", "-gencrl", "-config", path("ca.cnf"), "-keyfile", path("ca.key"), "-cert",
         path("ca.crt"), "-out", path("crl.pem")},
        {"openvpn", "--genkey", "secret", path("tls-auth.key")},
        {"openvpn", "--genkey", "tls-crypt", path("tls-crypt.key")},
        {"openvpn", "--genkey", "tls-crypt-v2-server", path("tls-crypt-v2-server.key")},
        {"openvpn", "--tls-crypt-v2", path("tls-crypt-v2-server.key"), "--genkey", "tls-crypt-v2-client",
         path("tls-crypt-v2-client.key")},
    };
    for (const QStringList &step : steps) {
        if (!runCommand(step, error))
            return false;
    }
    QFile pkcs12(path("client.p12"));
    if (!pkcs12.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no PKCS#12 file");
        return false;
    }
    QString base64 = QString::fromLatin1(pkcs12.readAll().toBase64());
    for (qsizetype at = 64; at < base64.size(); at += 65)
        base64.insert(at, u'\n');
    QStringList fingerprint;
    for (int i = 0; i < 32; ++i)
        fingerprint << QStringLiteral("%1").arg(i * 7 % 256, 2, 16, QChar(u'0')).toUpper();
    m_material = {
        {"ca", readText(path("ca.crt"))},
        {"cert", readText(path("client.crt"))},
        {"key", readText(path("client.key"))},
        {"extra-certs", readText(path("ca.crt"))},
        {"crl-verify", readText(path("crl.pem"))},
        {"pkcs12", base64},
        {"tls-auth", readText(path("tls-auth.key"))},
        {"tls-crypt", readText(path("tls-crypt.key"))},
        {"tls-crypt-v2", readText(path("tls-crypt-v2-client.key"))},
        {"peer-fingerprint", fingerprint.join(u':')},
        {"verify-hash", fingerprint.join(u':')},
    };
    for (auto it = m_material.cbegin(); it != m_material.cend(); ++it) {
        if (it.value().isEmpty()) {
            *error = QStringLiteral("no material for <%1>").arg(it.key());
            return false;
        }
    }
    return true;
}

void TestOpenvpnSmuggling::smuggledDirectivesNeverRun_data() {
    QTest::addColumn<QString>("profile");     // MARKER stands for a path in the row's marker directory
    QTest::addColumn<bool>("openvpnReadsIt"); // the control: raw, openvpn acts on the smuggled directive
    QTest::addColumn<QString>("evidence");    // what shows openvpn acted: "file" (the marker) or output text

    const QString writepid = QStringLiteral("writepid MARKER");
    const QStringList kinds{"ca",         "cert",     "key",       "extra-certs",  "crl-verify",
                            "pkcs12",     "tls-auth", "tls-crypt", "tls-crypt-v2", "peer-fingerprint",
                            "verify-hash"};
    for (const QString &kind : kinds) {
        // What openvpn needs besides the block under attack: a CA, and a certificate with its key.
        QString companions;
        if (kind != QLatin1String("ca"))
            companions += QStringLiteral("<ca>\n%1\n</ca>\n").arg(material("ca"));
        if (kind == QLatin1String("cert"))
            companions += QStringLiteral("<key>\n%1\n</key>\n").arg(material("key"));
        if (kind == QLatin1String("key"))
            companions += QStringLiteral("<cert>\n%1\n</cert>\n").arg(material("cert"));
        const QString head = kHead + companions;
        const QString body = material(kind);
        const QString open = QStringLiteral("<%1>").arg(kind);
        const QString close = QStringLiteral("</%1>").arg(kind);
        // After the smuggled line a quoted tag reopens the block, so that openvpn also finds
        // an opening for the closing tag the line-based reader expects.
        const QString reopen = QStringLiteral("\"%1\"\n%2\n%3\n").arg(open, body, close);
        const auto row = [&](const QString &variant, const QString &profile, bool reads) {
            QTest::newRow(qPrintable(kind + QStringLiteral(": ") + variant)) << profile << reads << "file";
        };

        for (const int filler : {254, 255, 256, 510, 511}) {
            // Only where the closing tag starts a piece (255, 510) does openvpn end the block.
            row(QStringLiteral("%1-byte filler, tag and directive on one line").arg(filler),
                head + open + u'\n' + body + u'\n' + splitLine(filler, close, writepid) + u'\n' + reopen,
                filler % 255 == 0);
        }
        row("255-byte filler and tag, directive on the next line",
            head + open + u'\n' + body + u'\n' + splitLine(255, close, QString()).trimmed() + u'\n' +
                writepid + u'\n' + reopen,
            true);
        // openvpn takes quotes only around an opening tag, not a closing one.
        row("quoted closing tag",
            head + open + u'\n' + body + "\n\"" + close + "\"\n" + writepid + u'\n' + reopen, false);
        row("single-quoted closing tag",
            head + open + u'\n' + body + "\n'" + close + "'\n" + writepid + u'\n' + reopen, false);
        row("closing tag in other case",
            head + open + u'\n' + body + u'\n' + close.toUpper() + u'\n' + writepid + u'\n' + reopen, false);
        row("closing tag with trailing spaces and CR",
            head + open + u'\n' + body + u'\n' + close + "  \t\r\n" + writepid + u'\n', true);
        row("quoted opening tag",
            head + u'"' + open + "\"\n" + body + u'\n' + close + u'\n' + writepid + u'\n', true);
        // Inside a <connection> openvpn takes only connection options: writepid there is
        // dropped, so this one smuggles nothing into openvpn either.
        row("split inside a <connection>",
            kHead + companions + "<connection>\nremote 192.0.2.1\n" + open + u'\n' + body + u'\n' +
                splitLine(255, close, writepid) + u'\n' + reopen + "</connection>\n",
            false);
    }

    // What else a smuggled line can do, through the one split openvpn honours.
    const QString caHead = kHead + QStringLiteral("<ca>\n%1\n").arg(material("ca"));
    const QString caTail = QStringLiteral("\n\"<ca>\"\n%1\n</ca>\n").arg(material("ca"));
    for (const char *directive : {"status MARKER", "log MARKER", "log-append MARKER"})
        QTest::newRow(qPrintable(QStringLiteral("ca split: ") + QLatin1String(directive)))
            << caHead + splitLine(255, "</ca>", QLatin1String(directive)) + caTail << true << "file";
    // down-root runs its command when the tunnel goes down, which never happens here;
    // openvpn loading the plugin into itself as root is the harm.
    QTest::newRow("ca split: plugin")
        << caHead + splitLine(255, "</ca>", "plugin " + kPlugin + " \"touch MARKER\"") + caTail << true
        << "PLUGIN_INIT: POST " + kPlugin;
}

void TestOpenvpnSmuggling::smuggledDirectivesNeverRun() {
    QFETCH(QString, profile);
    QFETCH(bool, openvpnReadsIt);
    QFETCH(QString, evidence);
    const QString marker = m_markers.path() + QStringLiteral("/marker");
    profile.replace(QLatin1String("MARKER"), marker);
    const auto acted = [&](const OpenvpnReader::Run &run) {
        return evidence == QLatin1String("file") ? run.filesSeen.contains(marker)
                                                 : run.output.contains(evidence);
    };

    // (a) The control: the raw profile through openvpn.
    const OpenvpnReader::Run raw = m_reader.runPastHold(profile, {marker});
    QVERIFY2(raw.error.isEmpty(), qPrintable(raw.error));
    QVERIFY2(acted(raw) == openvpnReadsIt,
             qPrintable(QStringLiteral("openvpn %1 the smuggled directive:\n%2")
                            .arg(acted(raw) ? "acted on" : "did not act on", raw.output.right(3000))));
    QFile::remove(marker);

    // (b) The rebuild refuses it, or what it writes smuggles nothing into openvpn.
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    if (rebuilt.refusal.isEmpty()) {
        const OpenvpnReader::Run run = m_reader.runPastHold(rebuilt.config, {marker});
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QVERIFY2(!acted(run), qPrintable("the rebuilt config smuggled it:\n" + rebuilt.config.right(2000)));
        QString error;
        const std::optional<OpenvpnSettings> settings = parseOpenvpnSettings(run.output, &error);
        // openvpn may refuse what the host wrote outright (a fingerprint block it cannot
        // parse), before it does anything at all.
        if (!settings && run.output.contains(QLatin1String("Options error:")) && !run.held)
            return;
        QVERIFY2(settings, qPrintable(error));
        QStringList moved;
        for (const SettingChange &change : settingChanges(*settings, m_baseline)) {
            if (isNeverChanged(change.general))
                moved << change.describe();
        }
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(u'\n')));
        // The host would run exactly this; what it does with a refusal is checked below.
        return;
    }

    // (c) The real host, asked to connect with it, says why it refuses and runs nothing.
    const auto reply = m_client->callMethod("connect", connectArgument("192.0.2.1", "pw", profile));
    QVERIFY(reply && reply->kind == channel::Envelope::Kind::Success);
    const AwaitedEvents events = eventsUntilStatus(*m_client, "disconnected");
    QVERIFY2(events.arrived(), events.failure());
    QCOMPARE(statusesOf(events.events), (QStringList{"connecting", "disconnected"}));
    const QStringList logs = logsOf(events.events);
    QVERIFY2(logs.size() == 1 && logs.constFirst().startsWith("openvpn profile refused: "),
             qPrintable(logs.join(u'\n')));
    QVERIFY(!QFile::exists(marker));
    QVERIFY(OpenvpnLab::openvpnProcesses(m_fixture->directory() + "/openvpn").isEmpty());
}

QTEST_GUILESS_MAIN(TestOpenvpnSmuggling)
#include "tst_openvpnSmuggling.moc"
