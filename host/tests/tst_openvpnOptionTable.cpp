// The option table: every option the installed openvpn knows has a verdict, and each kind of
// verdict does what it says, with the words a user passes on to the help desk.

#include "drivers/openvpnDirectiveVerdict.h"
#include "drivers/openvpnProfile.h"
#include "requiredComponent.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

class TestOpenvpnOptionTable : public QObject {
    Q_OBJECT
private slots:
    void everyOptionOfTheInstalledOpenvpnHasAVerdict();
    void verdicts_data();
    void verdicts();
    void refusalsSayWhatToAskFor_data();
    void refusalsSayWhatToAskFor();
};

namespace {

const QString kUnknown = QStringLiteral("OpenVPN 2.6, which this app runs, does not know this option");

QString openvpnPath() {
    return QStandardPaths::findExecutable(QStringLiteral("openvpn"), {"/usr/sbin", "/usr/bin", "/sbin"});
}

// The option names openvpn lists in its own help: the lines that start with "--".
QStringList installedOptionNames(QString *error) {
    QProcess openvpn;
    openvpn.start(openvpnPath(), {QStringLiteral("--help")});
    if (!openvpn.waitForFinished(10000)) {
        *error = QStringLiteral("openvpn --help did not finish");
        openvpn.kill();
        openvpn.waitForFinished();
        return {};
    }
    static const QRegularExpression option(QStringLiteral("^--([a-z0-9][a-z0-9-]*)"),
                                           QRegularExpression::MultilineOption);
    QStringList names;
    const QString help = QString::fromUtf8(openvpn.readAllStandardOutput());
    for (auto it = option.globalMatch(help); it.hasNext();)
        names << it.next().captured(1);
    names.removeDuplicates();
    return names;
}

} // namespace

// A newer openvpn that learns an option fails here, naming it, until the table has a verdict.
void TestOpenvpnOptionTable::everyOptionOfTheInstalledOpenvpnHasAVerdict() {
    ORBISGATE_REQUIRE_COMPONENT(openvpnPath().isEmpty() ? QStringLiteral("openvpn is not installed")
                                                        : QString());
    QString error;
    const QStringList names = installedOptionNames(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The help text's shape is what the names come from: a few every openvpn has must be there.
    for (const char *known : {"remote", "verb", "plugin", "http-proxy", "tls-crypt-v2"})
        QVERIFY2(names.contains(QLatin1String(known)), known);
    QStringList withoutVerdict;
    for (const QString &name : names) {
        if (judgeDirective({name}).reason.contains(kUnknown))
            withoutVerdict << name;
    }
    QVERIFY2(withoutVerdict.isEmpty(),
             qPrintable(QStringLiteral("options without a verdict: ") + withoutVerdict.join(u' ')));
}

// One line of each kind: what is written back (empty when nothing is), the note, or the refusal.
void TestOpenvpnOptionTable::verdicts_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("noteOrRefusal");
    const auto row = [](const char *line, const char *written, const QString &noteOrRefusal) {
        QTest::newRow(line) << QString::fromLatin1(line) << QString::fromLatin1(written) << noteOrRefusal;
    };
    // Kept as read: they shape the tunnel and nothing else.
    for (const char *line :
         {"tun-mtu-extra 32", "ping-timer-rem", "disable-occ", "replay-window 128 30", "link-mtu 1560",
          "max-packet-size 1400", "persist-remote-ip", "session-timeout 3600", "route-gateway 10.8.0.1",
          "redirect-private def1", "compat-mode 2.5.0", "socket-flags TCP_NODELAY", "shaper 100000"})
        row(line, line, QString());
    // Kept with the host's value, or read as what they stand for.
    row("verb 9", "verb 4", QString());
    row("ncp-ciphers AES-256-GCM", "data-ciphers AES-256-GCM",
        "line 1: read \"ncp-ciphers\" as \"data-ciphers\"");
    row("udp-mtu 1500", "link-mtu 1500", "line 1: read \"udp-mtu\" as \"link-mtu\"");
    row("setenv opt tun-mtu-extra 32", "tun-mtu-extra 32",
        "line 1: read \"setenv opt tun-mtu-extra\" as \"tun-mtu-extra\"");
    // Dropped with a note: the host does it itself, or it means nothing here.
    row("tun-ipv6", "",
        "line 1: dropped \"tun-ipv6\": OpenVPN 2.6 ignores it: IPv6 needs no setting of its own");
    row("log openvpn.log", "", "line 1: dropped \"log\": the host keeps openvpn's log and status itself");
    row("log-append /var/log/vpn.log", "",
        "line 1: dropped \"log-append\": the host keeps openvpn's log and status itself");
    row("route-method exe", "", "line 1: dropped \"route-method\": an option for Windows only");
    row("auth-token-user dXNlcg==", "",
        "line 1: dropped \"auth-token-user\": the server hands out sign-in tokens itself");
    row("auth-token c2Vzc2lvbg==", "",
        "line 1: dropped \"auth-token\": the server hands out sign-in tokens itself");
    row("mode p2p", "", "line 1: dropped \"mode\": it is openvpn's default for a client");
    row("setenv opt plugin x.so", "",
        "line 1: dropped \"setenv opt plugin\": the option is not allowed here and openvpn would only have "
        "warned");
    // Refused, with what to ask the help desk for.
    const QString ask = QStringLiteral("; ask your company's help desk for ");
    row("route-up /etc/openvpn/route.sh", "",
        "line 1: the profile's \"route-up\" is not allowed: the profile asks to run a program, which this "
        "client never does as root" +
            ask + "a profile without it");
    row("plugin /usr/lib/openvpn/plugin.so", "",
        "line 1: the profile's \"plugin\" is not allowed: the profile asks to load code into openvpn (a "
        "plugin or a crypto provider), which this client never does as root" +
            ask + "a profile without it");
    row("tls-auth ta.key 1", "",
        "line 1: the profile's \"tls-auth\" is not allowed: the profile names a separate file, while this "
        "app needs a single-file profile with the file's content inside it (<tls-auth> ... </tls-auth>)" +
            ask + "a profile with it inline");
    row("server 10.8.0.0 255.255.255.0", "",
        "line 1: the profile's \"server\" is not allowed: it is a setting for an OpenVPN server, not for a "
        "client, so this file may be the server's own configuration" +
            ask + "the client profile");
    row("ifconfig 10.8.0.2 10.8.0.1", "",
        "line 1: the profile's \"ifconfig\" is not allowed: the profile sets this computer's tunnel address "
        "itself, while this app takes it from the server" +
            ask + "a profile where the server assigns the address (\"client\" or \"pull\")");
    row("dev tap0", "",
        "line 1: the profile's \"dev\" is not allowed: the profile asks for a tap (Ethernet bridge) device, "
        "while this app makes a tun device" +
            ask + "a profile with \"dev tun\"");
    row("genkey secret ta.key", "",
        "line 1: the profile's \"genkey\" is not allowed: it is a one-off openvpn command, not a setting of "
        "a connection" +
            ask + "a client profile");
    row("mtu-dynamic 1450 1450", "",
        "line 1: the profile's \"mtu-dynamic\" is not allowed: OpenVPN 2.6 no longer reads it (\"fragment\" "
        "replaced it)" +
            ask + "a profile for OpenVPN 2.6");
    row("compat-mode 2.3.18", "",
        "line 1: the profile's \"compat-mode\" is not allowed: behaving like OpenVPN before 2.4 brings back "
        "BF-CBC and TLS 1.0, which would weaken the tunnel" +
            ask + "a profile without it");
    row("http-proxy proxy.example.net 3128", "http-proxy proxy.example.net 3128", QString());
    row("wireguard-peer abc", "",
        "line 1: the profile's \"wireguard-peer\" is not allowed: " + kUnknown +
            ", so the profile may be meant for another VPN program or a newer OpenVPN" + ask +
            "a profile for OpenVPN 2.6");
}

void TestOpenvpnOptionTable::verdicts() {
    QFETCH(QString, line);
    QFETCH(QString, written);
    QFETCH(QString, noteOrRefusal);
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(line + u'\n');
    if (rebuilt.refusal.isEmpty()) {
        QCOMPARE(rebuilt.config, written + u'\n');
        QCOMPARE(rebuilt.notes.join(u'\n'), noteOrRefusal);
    } else {
        QCOMPARE(rebuilt.refusal, noteOrRefusal);
        QVERIFY(written.isEmpty());
    }
}

// A refusal by the option's name alone (whatever its arguments) always ends in what to ask for:
// no option is refused with only "not allowed".
void TestOpenvpnOptionTable::refusalsSayWhatToAskFor_data() {
    QTest::addColumn<QString>("name");
    for (const char *name : {"up",
                             "down",
                             "iproute",
                             "tls-verify",
                             "engine",
                             "providers",
                             "config",
                             "capath",
                             "secret",
                             "askpass",
                             "pkcs11-id",
                             "cryptoapicert",
                             "management-external-key",
                             "dev-node",
                             "lladdr",
                             "mark",
                             "bind-dev",
                             "route-noexec",
                             "ifconfig-noexec",
                             "client-nat",
                             "ifconfig-ipv6",
                             "no-replay",
                             "gremlin",
                             "connection",
                             "push",
                             "tls-server",
                             "client-connect",
                             "dh",
                             "show-ciphers",
                             "auth-user-pass",
                             "ca",
                             "no-such-option"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestOpenvpnOptionTable::refusalsSayWhatToAskFor() {
    QFETCH(QString, name);
    const QStringList arguments{"/etc/openvpn/x", "1", "2", "3"};
    for (qsizetype count = 1; count <= arguments.size(); ++count) {
        const DirectiveVerdict verdict = judgeDirective(QStringList{name} + arguments.mid(0, count));
        QCOMPARE(verdict.action, DirectiveVerdict::Action::Refuse);
        QVERIFY2(verdict.reason.contains(QLatin1String("; ask your company's help desk for ")),
                 qPrintable(verdict.reason));
    }
}

QTEST_GUILESS_MAIN(TestOpenvpnOptionTable)
#include "tst_openvpnOptionTable.moc"
