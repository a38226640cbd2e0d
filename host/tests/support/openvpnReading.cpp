/*
 * Runs the real openvpn on a config and turns the text it prints into a map of setting names to
 * values. Both kinds of run start the process, poll it until it reaches the wanted point, exits or
 * runs out of time, then stop it and collect the rest of its output. readSettings joins the two
 * halves: it runs to the hold and hands the output to the parser, which feeds the lines one by one
 * to a small state machine. setUp has to succeed first, because runs execute inside the namespace
 * it makes. Runs of one reader share a config path and a socket path, so they must not overlap.
 */
#include "openvpnReading.h"

#include "drivers/openvpnDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int kRunTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;
constexpr qsizetype kMaxOutput = 2 * 1024 * 1024;
constexpr qsizetype kMaxManagementBuffer = 64 * 1024;
const QString kHoldLine = QStringLiteral("Need hold release from management interface");

// The size check keeps a lone quote as it is, since it would otherwise count as both ends. 'tun'
// becomes tun, and '' becomes an empty string that still counts as a value.
QString unquoted(const QString &value) {
    if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
        return value.mid(1, value.size() - 2);
    return value;
}

// One line of the settings block, and where it stands.
class SettingsBlock {
public:
    // False with the reason when the line has no known shape.
    bool take(const QString &line, QString *error);
    OpenvpnSettings settings;

private:
    // A name seen for the first time starts with an empty list, so repeated lines gather under one
    // key in printed order: two route lines give "route" two values.
    void add(const QString &name, const QString &value) { settings[name] << value; }

    QString m_section;   // "connection[N]." inside a connection profile
    QString m_proxy;     // "http_proxy." inside BEGIN/END http_proxy
    QString m_list;      // the key of an unnamed list whose items are indented by four
    QString m_group;     // "dns_server[N]." whose "name = value" lines are indented by four
    QString m_groupList; // the key of a list inside a group, indented by six
};

// Classifies a line by its indentation and text, using what earlier lines left open. The order of
// calls is therefore part of the input: lines must come as printed, with timestamps already
// removed.
bool SettingsBlock::take(const QString &line, QString *error) {
    static const QRegularExpression setting(
        QStringLiteral("^  ([A-Za-z0-9_.]+(?:\\[[a-z0-9]+\\])?) = (.*)$"));
    static const QRegularExpression profile(QStringLiteral("^Connection profiles \\[([0-9]+|default)\\]:$"));
    static const QRegularExpression dnsServer(QStringLiteral("^  DNS server #([0-9]+):$"));
    static const QRegularExpression groupSetting(QStringLiteral("^    ([a-z_]+) = (.*)$"));
    static const QRegularExpression listItem(QStringLiteral("^    (\\S.*)$"));
    static const QRegularExpression groupListItem(QStringLiteral("^      (\\S.*)$"));
    static const QRegularExpression redirect(QStringLiteral("^  \\[redirect_default_gateway (.*)\\]$"));
    static const QRegularExpression route(QStringLiteral("^  route (.*)$"));
    static const QRegularExpression plugin(QStringLiteral("^  plugin\\[[0-9]+\\] (.*)$"));

    QRegularExpressionMatch match;
    // What a deeply indented line means depends on the heading above it, so with no open list or
    // group it is an error. m_list and m_group are never set together, because an outer line
    // clears both before it opens one.
    if (line.startsWith(QLatin1String("    "))) {
        if (!m_groupList.isEmpty() && (match = groupListItem.match(line)).hasMatch()) {
            add(m_groupList, match.captured(1));
            return true;
        }
        // This heading has no " = ", so it needs its own test. It opens a list within the group:
        // after "DNS server #1:" the items go to "dns_server[1].resolve_domains".
        if (!m_group.isEmpty() && line == QLatin1String("    resolve domains:")) {
            m_groupList = m_group + QStringLiteral("resolve_domains");
            return true;
        }
        if (!m_group.isEmpty() && (match = groupSetting.match(line)).hasMatch()) {
            // A "name = value" line ends the list inside the group but leaves the group open for
            // more settings.
            m_groupList.clear();
            add(m_group + match.captured(1), unquoted(match.captured(2)));
            return true;
        }
        if (!m_list.isEmpty() && (match = listItem.match(line)).hasMatch()) {
            add(m_list, match.captured(1));
            return true;
        }
        *error = QStringLiteral("an indented line outside any list: \"%1\"").arg(line);
        return false;
    }

    // A line indented by less than four ends any list or group. The section and proxy prefixes
    // stay, as settings inside them have the ordinary two-space indentation and the prefixes last
    // until their END lines.
    m_list.clear();
    m_group.clear();
    m_groupList.clear();
    if ((match = setting.match(line)).hasMatch()) {
        // The prefixes stack: "  server = 'a'" within profile 1 and its proxy block is stored as
        // "connection[1].http_proxy.server" with the value a.
        add(m_section + m_proxy + match.captured(1), unquoted(match.captured(2)));
    } else if ((match = profile.match(line)).hasMatch()) {
        // The default profile takes index 0, so its settings have the same keys as those of a
        // numbered first entry.
        const QString index =
            match.captured(1) == QLatin1String("default") ? QStringLiteral("0") : match.captured(1);
        m_section = QStringLiteral("connection[%1].").arg(index);
    } else if (line == QLatin1String("Connection profiles END")) {
        m_section.clear();
    } else if (line == QLatin1String("BEGIN http_proxy")) {
        m_proxy = QStringLiteral("http_proxy.");
    } else if (line == QLatin1String("END http_proxy")) {
        m_proxy.clear();
    } else if (line == QLatin1String("  Pull filters:")) {
        m_list = QStringLiteral("pull_filter");
    } else if (line == QLatin1String("  DNS search domains:")) {
        m_list = QStringLiteral("dns_search_domains");
    } else if ((match = dnsServer.match(line)).hasMatch()) {
        m_group = QStringLiteral("dns_server[%1].").arg(match.captured(1));
    } else if ((match = redirect.match(line)).hasMatch()) {
        add(QStringLiteral("redirect_default_gateway"), match.captured(1));
    } else if ((match = route.match(line)).hasMatch()) {
        add(QStringLiteral("route"), match.captured(1));
    } else if ((match = plugin.match(line)).hasMatch()) {
        add(QStringLiteral("plugin"), match.captured(1));
    } else {
        *error = QStringLiteral("a line of unknown shape: \"%1\"").arg(line);
        return false;
    }
    return true;
}

// Gives at most the last four lines, joined into one for an error message. With six lines qMax
// yields 2 and the first two are dropped; with three it yields 0 and all stay.
QString lastWords(const QString &output) {
    const QStringList lines = output.trimmed().split(u'\n');
    return lines.mid(qMax(0, lines.size() - 4)).join(QStringLiteral(" | "));
}

} // namespace

// One unknown line rejects the whole output, so a caller never gets a partly read block.
std::optional<OpenvpnSettings> parseOpenvpnSettings(const QString &output, QString *error) {
    static const QRegularExpression timestamp(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (us=[0-9]+ )?"));
    QStringList lines = output.split(u'\n');
    // Text that ends in a newline splits into a last empty element, which is no line of output.
    // split returns at least one element, so constLast is valid even for empty output.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The pattern takes just one space after the time, which leaves the indentation that
        // SettingsBlock depends on.
        line.remove(timestamp);
    }
    const qsizetype start = lines.indexOf(QStringLiteral("Current Parameter Settings:"));
    if (start < 0) {
        *error = QStringLiteral("openvpn printed no settings: %1").arg(lastWords(output));
        return std::nullopt;
    }
    // The search runs to the end of the output, past the banner too, so a second header is refused
    // wherever it stands.
    if (lines.indexOf(QStringLiteral("Current Parameter Settings:"), start + 1) >= 0) {
        *error = QStringLiteral("openvpn printed its settings twice");
        return std::nullopt;
    }
    SettingsBlock block;
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        // The version banner comes right after the settings.
        if (lines.at(i).startsWith(QLatin1String("OpenVPN ")))
            return block.settings;
        QString problem;
        // The reported line number counts from the header: the line right after it is 1.
        if (!block.take(lines.at(i), &problem)) {
            *error = QStringLiteral("openvpn's settings, line %1: %2").arg(i - start).arg(problem);
            return std::nullopt;
        }
    }
    *error = QStringLiteral("openvpn's settings block did not end");
    return std::nullopt;
}

OpenvpnReader::OpenvpnReader() {
    static std::atomic<int> counter{0};
    // The process ID separates test processes running at once and the counter separates readers
    // within one process, as in ogread-4321-0 and ogread-4321-1.
    m_namespace = QStringLiteral("ogread-%1-%2").arg(::getpid()).arg(counter++);
}

OpenvpnReader::~OpenvpnReader() {
    // The flag keeps a reader whose setUp failed from deleting a namespace of the same name that
    // it did not make.
    if (m_namespaceMade)
        QProcess::execute(QStringLiteral("ip"), {"netns", "del", m_namespace});
}

bool OpenvpnReader::setUp(QString *error) {
    if (!m_dir.isValid()) {
        *error = QStringLiteral("cannot make a temporary directory");
        return false;
    }
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), {"netns", "add", m_namespace});
    // waitForFinished is also false when ip cannot be started, so the exit status and code are
    // looked at only after a finished run.
    if (!ip.waitForFinished(5000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        *error = QStringLiteral("ip netns add %1: %2").arg(m_namespace, QString::fromLocal8Bit(ip.readAll()));
        return false;
    }
    m_namespaceMade = true;
    return true;
}

QString OpenvpnReader::configPath() const {
    return m_dir.filePath(QStringLiteral("client.conf"));
}

QStringList OpenvpnReader::arguments() const {
    // The socket name has to match the one startOpenvpn removes and runPastHold connects to.
    return QStringList{QStringLiteral("--config"), configPath()} +
           OpenvpnDriver::hostArguments(QStringLiteral("orbisgate0"),
                                        m_dir.filePath(QStringLiteral("mgmt.sock"))) +
           QStringList{QStringLiteral("--verb"), QStringLiteral("4"), QStringLiteral("--mute"),
                       QStringLiteral("0")};
}

bool OpenvpnReader::startOpenvpn(const QString &config, QProcess &process, Run &run) {
    // runPastHold takes the existence of this file as the sign that it can connect, so a socket
    // left by an earlier run has to go first.
    QFile::remove(m_dir.filePath(QStringLiteral("mgmt.sock")));
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        run.error = QStringLiteral("cannot write the config");
        return false;
    }
    // Closing flushes the text to disk; openvpn could otherwise read an empty or cut config.
    file.close();
    process.setProcessChannelMode(QProcess::MergedChannels);
    // ip execs openvpn in the namespace: the PID is openvpn's own.
    process.start(QStringLiteral("ip"), QStringList{"netns", "exec", m_namespace, "openvpn"} + arguments());
    // This covers the start of ip itself. If ip cannot exec openvpn, the run loop sees a process
    // that has exited, with ip's message in the output.
    if (!process.waitForStarted(5000)) {
        run.error = QStringLiteral("openvpn did not start: %1").arg(process.errorString());
        return false;
    }
    return true;
}

void OpenvpnReader::stopOpenvpn(QProcess &process, Run &run) {
    if (process.state() != QProcess::NotRunning) {
        // openvpn can miss a SIGTERM that lands while it is still setting up its handlers, so
        // the signal is repeated until it exits or the time is up.
        const QDeadlineTimer deadline(kStopTimeoutMs);
        // The signal goes out at least once, then again after each 200 ms wait, until the
        // deadline.
        do
            ::kill(pid_t(process.processId()), SIGTERM);
        while (!process.waitForFinished(200) && !deadline.hasExpired());
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(2000);
            run.error = QStringLiteral("openvpn did not stop on SIGTERM");
        }
    }
    // Picks up what was printed between the last read of the run loop and the exit, so final
    // messages are not lost.
    run.output += QString::fromUtf8(process.readAll().left(kMaxOutput));
}

OpenvpnReader::Run OpenvpnReader::runToHold(const QString &config) {
    Run run;
    QProcess process;
    if (!startOpenvpn(config, process, run))
        return run;
    const QDeadlineTimer deadline(kRunTimeoutMs);
    // The waits are short so that the exit of the process and the deadline are noticed even when
    // nothing is printed.
    while (!run.held && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        run.output += QString::fromUtf8(process.readAll());
        // The search covers all output so far, because the hold line can arrive split over two
        // reads.
        run.held = run.output.contains(kHoldLine);
        if (run.output.size() > kMaxOutput) {
            run.error = QStringLiteral("openvpn printed more than %1 bytes").arg(kMaxOutput);
            break;
        }
    }
    // An exit before the hold is not an error of the run: held stays false and the caller decides
    // what that means.
    if (!run.held && run.error.isEmpty() && process.state() != QProcess::NotRunning)
        run.error = QStringLiteral("openvpn neither held nor exited within %1 ms").arg(kRunTimeoutMs);
    stopOpenvpn(process, run);
    return run;
}

// Polls two sources in turn, the process output and the management socket, and answers the
// socket's prompts until a line shows that a connection attempt or the end has come.
OpenvpnReader::Run OpenvpnReader::runPastHold(const QString &config, const QStringList &watchedFiles) {
    Run run;
    QProcess process;
    if (!startOpenvpn(config, process, run))
        return run;
    const QDeadlineTimer deadline(kRunTimeoutMs);
    const QString socketPath = m_dir.filePath(QStringLiteral("mgmt.sock"));
    QLocalSocket management;
    QByteArray buffer;
    bool done = false;
    // Runs on each pass and once more before the stop, so a file that exists briefly can still be
    // recorded. A file is listed once however often it is seen.
    const auto noteFiles = [&] {
        for (const QString &file : watchedFiles) {
            if (!run.filesSeen.contains(file) && QFile::exists(file))
                run.filesSeen << file;
        }
    };
    while (!done && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForReadyRead(10);
        run.output += QString::fromUtf8(process.readAll());
        noteFiles();
        // The socket appears some time after the start, so a missing file or a failed connection
        // just leads to another try on the next pass. The state command is sent once connected, as
        // the loop relies on the notifications it turns on.
        if (management.state() != QLocalSocket::ConnectedState) {
            if (QFile::exists(socketPath)) {
                management.connectToServer(socketPath);
                if (management.waitForConnected(1000))
                    management.write("state on all\n");
            }
            continue;
        }
        management.waitForReadyRead(10);
        buffer += management.readAll();
        if (buffer.size() > kMaxManagementBuffer) {
            run.error = QStringLiteral("the management socket sent too much");
            break;
        }
        qsizetype end;
        // Only complete lines are handled; a cut one such as ">HOLD:Wai" stays in the buffer until
        // its newline arrives.
        while (!done && (end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end).trimmed();
            buffer.remove(0, end + 1);
            // Just the first hold is released, so a restart that holds again is not sent on its
            // way.
            if (line.startsWith(">HOLD:") && !run.held) {
                run.held = true;
                management.write("hold release\n");
            } else if (line.startsWith(">PASSWORD:Need 'Auth'")) {
                run.askedCredentials = true;
                management.write("username \"Auth\" \"probe\"\npassword \"Auth\" \"probe\"\n");
            } else if (line.startsWith(">FATAL:") ||
                       (line.startsWith(">STATE:") &&
                        QRegularExpression(
                            QStringLiteral("^>STATE:[0-9]+,(WAIT|RECONNECTING|EXITING|TCP_CONNECT),"))
                            .match(QString::fromLatin1(line))
                            .hasMatch())) {
                // A line such as ">STATE:1700000000,WAIT,,," ends the run, while a state not in
                // the pattern, such as CONNECTING, lets it go on.
                done = true;
            }
        }
        // A closed socket can bring no more prompts or states, so waiting for the deadline would
        // gain nothing.
        if (management.state() == QLocalSocket::UnconnectedState)
            done = true;
    }
    if (!done && run.error.isEmpty() && process.state() != QProcess::NotRunning)
        run.error = QStringLiteral("openvpn made no connection attempt within %1 ms").arg(kRunTimeoutMs);
    // This look has to come before the stop, since openvpn may remove files as it exits.
    noteFiles();
    management.abort();
    stopOpenvpn(process, run);
    return run;
}

std::optional<OpenvpnSettings> OpenvpnReader::readSettings(const QString &config, QString *error) {
    const Run run = runToHold(config);
    if (!run.error.isEmpty()) {
        *error = run.error;
        return std::nullopt;
    }
    // Without this test an early exit would be reported as a parsing problem and hide openvpn's
    // own message.
    if (!run.held) {
        *error = QStringLiteral("openvpn exited before the hold: %1").arg(lastWords(run.output));
        return std::nullopt;
    }
    return parseOpenvpnSettings(run.output, error);
}
