/*
 * Runs dnsmasq through "ip netns exec" and treats its merged output as the record of what was
 * asked. start() keeps that output in m_log from the start-up line on; questions() appends to it,
 * cuts it at a marker query it sends itself and leaves the rest for the next call. query() needs
 * no running server object: it launches a short perl script in a namespace and returns the address
 * the script prints. start() has to succeed before questions(), which uses the namespace and
 * address stored there.
 */
#include "labDnsServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 10000;
const QString kDnsmasq = QStringLiteral("/usr/sbin/dnsmasq");

// One UDP query with a 3-second wait for the answer; prints the answer's last A address.
const char *const kQuery = R"(
use IO::Socket::INET;
my ($server, $name) = @ARGV;
my $s = IO::Socket::INET->new(PeerAddr => $server, PeerPort => 53, Proto => 'udp') or die "socket: $!\n";
my $query = pack('n6', 0x4f47, 0x0100, 1, 0, 0, 0)
    . join('', map { chr(length $_) . $_ } split /\./, $name) . "\0" . pack('n2', 1, 1);
$s->send($query) or die "send: $!\n";
my $ready = '';
vec($ready, fileno($s), 1) = 1;
select($ready, undef, undef, 3) or die "no answer\n";
defined $s->recv(my $answer, 512) or die "recv: $!\n";
my ($id, $flags, $questions, $answers) = unpack('n4', $answer);
die 'rcode ' . ($flags & 15) . "\n" if ($flags & 15) || !$answers || $id != 0x4f47;
print join('.', unpack('C4', substr($answer, -4))), "\n";
)";

} // namespace

// The PID is that of ip, which turns into dnsmasq when it executes it, so the signals reach the
// server itself. SIGKILL follows only when SIGTERM has not ended it within 5 seconds.
LabDnsServer::~LabDnsServer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(5000)) {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(2000);
    }
}

QString LabDnsServer::unavailableReason() {
    if (!QFileInfo(kDnsmasq).isExecutable())
        return QStringLiteral("%1 is not installed (Debian package dnsmasq-base)").arg(kDnsmasq);
    return {};
}

bool LabDnsServer::start(const QString &networkNamespace, const QString &address, const QStringList &records,
                         QString *error) {
    // Staying in the foreground keeps dnsmasq the direct child, so its PID and exit can be
    // followed. Logging to stderr with each query is what questions() reads. Binding only the
    // given address avoids a clash with other servers on port 53.
    QStringList arguments{"netns",
                          "exec",
                          networkNamespace,
                          kDnsmasq,
                          "--keep-in-foreground",
                          "--conf-file=/dev/null",
                          "--no-resolv",
                          "--no-hosts",
                          "--pid-file=",
                          "--log-facility=-",
                          "--log-queries",
                          "--user=root",
                          "--bind-interfaces",
                          "--listen-address=" + address};
    for (const QString &record : records)
        arguments << "--host-record=" + record;
    m_namespace = networkNamespace;
    m_address = address;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("ip"), arguments);
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    while (clock.elapsed() < kStartTimeoutMs && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        output += m_process.readAll();
        // Anything logged after the start-up line in the same read stays in m_log, so a question
        // that arrives very early is still counted.
        if (output.contains(": started, version")) {
            m_log = output.mid(output.indexOf(": started, version"));
            return true;
        }
    }
    *error = QStringLiteral("dnsmasq did not start: %1").arg(QString::fromLocal8Bit(output.right(1000)));
    return false;
}

QString LabDnsServer::query(const QString &networkNamespace, const QString &server, const QString &name,
                            QString *error) {
    QProcess perl;
    perl.start(QStringLiteral("ip"),
               {"netns", "exec", networkNamespace, "perl", "-e", QString::fromLatin1(kQuery), server, name});
    // The script gives up after 3 seconds without an answer, so this longer limit is reached only
    // when something else hangs.
    if (!perl.waitForFinished(10000)) {
        ::kill(pid_t(perl.processId()), SIGKILL);
        perl.waitForFinished(2000);
        *error = QStringLiteral("the query did not end");
        return {};
    }
    const QString answer = QString::fromLatin1(perl.readAllStandardOutput()).trimmed();
    // The script dies with a message on stderr when there is no answer, an error code or no
    // record, so a non-zero exit leads to that message as the error.
    if (perl.exitStatus() != QProcess::NormalExit || perl.exitCode() != 0 || answer.isEmpty()) {
        *error = QString::fromLocal8Bit(perl.readAllStandardError()).trimmed();
        return {};
    }
    return answer;
}

QStringList LabDnsServer::questions(QString *error) {
    // A new number for each call, last-1, last-2 and so on, keeps a marker from an earlier call
    // from being taken for this one.
    const QString last = QStringLiteral("last-%1.questions.test").arg(++m_lastQuestions);
    QString ignored;
    query(m_namespace, m_address, last, &ignored); // not answered: only its log line counts
    const QByteArray logged = "query[A] " + last.toLatin1() + " from";
    QElapsedTimer clock;
    clock.start();
    // The log line may come through the pipe after the query has ended, so reading goes on until
    // it shows up, the time is over or the server is gone.
    while (!m_log.contains(logged) && clock.elapsed() < kStartTimeoutMs &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        m_log += m_process.readAll();
    }
    const qsizetype end = m_log.indexOf(logged);
    if (end < 0) {
        *error = QStringLiteral("the server at %1 never logged the question %2").arg(m_address, last);
        return {};
    }
    QStringList names;
    static const QRegularExpression asked(QStringLiteral("query\\[[A-Z]+\\] (\\S+) from "));
    // Only lines before the marker count. A name asked twice is listed twice, for example once for
    // A and once for AAAA. When an earlier call failed, its lines are still here, its marker among
    // them, which is why marker names are filtered out.
    for (const QByteArray &line : m_log.left(end).split('\n')) {
        const QRegularExpressionMatch match = asked.match(QString::fromLatin1(line));
        if (match.hasMatch() && !match.captured(1).endsWith(QLatin1String(".questions.test")))
            names << match.captured(1);
    }
    // Drops everything up to the end of the marker's line, so the next call starts with newer
    // questions. If the line end has not arrived yet, its tail comes later and matches no query.
    const qsizetype next = m_log.indexOf('\n', end);
    m_log = next < 0 ? QByteArray() : m_log.mid(next + 1);
    return names;
}
