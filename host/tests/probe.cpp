#include "channelNames.h"
#include "rawChannelClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// How long "events-until" waits in all before it answers "timeout"; below the test's own limit
// on an answer, so the test hears the timeout rather than nothing.
constexpr int kEventsUntilLimitMs = 15000;
// A profile file larger than this is refused, not read.
constexpr qint64 kMaxProfileBytes = 256 * 1024;

void printReply(QTextStream &out, const std::optional<channel::Envelope> &reply) {
    if (!reply)
        out << "reply none\n";
    else if (reply->kind == channel::Envelope::Kind::Error)
        out << "reply error " << reply->code << ' ' << reply->message.toString() << '\n';
    else
        out << "reply ok\n";
}

// One command a line on stdin, answers on stdout, so that a test can drive a peer of
// another user step by step:
//   listen | disconnect          -> reply ok | reply error CODE MESSAGE | reply none
//   connect SERVER [challenged]  -> the same; "challenged" with a profile that has a static-challenge
//   connect-profile SERVER FILE USER
//                                -> the same, with the profile in FILE; the password is the
//                                   next line on stdin, so it never appears on a command line
//   answer CODE                  -> the same
//   events-until TYPE TEXT       -> "event " and describeEvent() for every event up to the
//                                   first one that starts so, then "end" (or "timeout")
int runScript(RawChannelClient &client, QTextStream &out) {
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("listen")) {
            printReply(out, client.callEvents(channel::names::kListen));
        } else if (command == QLatin1String("disconnect")) {
            printReply(out, client.callMethod(channel::names::kDisconnect));
        } else if (command == QLatin1String("connect")) {
            const QString profile = words.value(2) == QLatin1String("challenged")
                                        ? QStringLiteral("static-challenge Code 1\n")
                                        : QString();
            const channel::OrderedMap argument{{QStringLiteral("Server"), words.value(1)},
                                               {QStringLiteral("Username"), QStringLiteral("probe")},
                                               {QStringLiteral("Password"), QStringLiteral("pw")},
                                               {QStringLiteral("Security"), profile}};
            printReply(out, client.callMethod(channel::names::kConnect, QVariant::fromValue(argument)));
        } else if (command == QLatin1String("connect-profile") && words.size() == 4) {
            QString password;
            QFile file(words[2]);
            if (!in.readLineInto(&password) || !file.open(QIODevice::ReadOnly) ||
                file.size() > kMaxProfileBytes) {
                out << "cannot read the password or the profile\n";
            } else {
                const channel::OrderedMap argument{
                    {QStringLiteral("Server"), words[1]},
                    {QStringLiteral("Username"), words[3]},
                    {QStringLiteral("Password"), password},
                    {QStringLiteral("Security"), QString::fromUtf8(file.readAll())}};
                printReply(out, client.callMethod(channel::names::kConnect, QVariant::fromValue(argument)));
            }
        } else if (command == QLatin1String("answer")) {
            const channel::OrderedMap argument{
                {channel::names::kChallengeAnswer.toString(), words.mid(1).join(u' ')}};
            printReply(out,
                       client.callMethod(channel::names::kAnswerChallenge, QVariant::fromValue(argument)));
        } else if (command == QLatin1String("events-until")) {
            const QString wanted = words.mid(1).join(u' ');
            // One limit for the whole wait: a stream of other events must not stretch it.
            const QDeadlineTimer deadline(kEventsUntilLimitMs);
            for (;;) {
                const auto event = client.nextEvent(int(std::max<qint64>(deadline.remainingTime(), 0)));
                if (!event) {
                    out << "timeout\n";
                    break;
                }
                const QString described = describeEvent(*event);
                out << "event " << described << '\n';
                if (described.startsWith(wanted)) {
                    out << "end\n";
                    break;
                }
            }
        } else {
            out << "unknown command\n";
        }
        out.flush();
    }
    return 0;
}

} // namespace

// Connects as whoever runs it (a test runs it through setpriv as another user). With the
// socket alone: asks for the status and prints it, exiting 1 when the host closes the
// connection instead. With --script: runs the commands on stdin (see runScript).
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream out(stdout);
    const bool scripted = arguments.size() == 3 && arguments[2] == QLatin1String("--script");
    if (arguments.size() != 2 && !scripted) {
        out << "usage: orbisgate-vpnhost-probe SOCKET [--script]\n";
        return 2;
    }
    RawChannelClient client;
    if (!client.connectTo(arguments[1])) {
        out << "cannot connect: " << client.socket().errorString() << "\n";
        return 1;
    }
    if (scripted)
        return runScript(client, out);
    const auto reply = client.callMethod(QStringLiteral("getVpnStatus"));
    if (!reply) {
        out << "closed\n";
        return 1;
    }
    out << "status " << reply->result.toString() << "\n";
    return 0;
}
