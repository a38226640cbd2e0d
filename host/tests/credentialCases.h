#pragma once

// User names and passwords the management line cannot carry, and what refusing one means:
// an INVALID_ARGUMENT reply that names the field, no tunnel started, and the value in no
// reply, event or log line. Shared by the simulated and the openvpn driver's tests, which
// must answer alike.

#include "hostTestFixture.h"

#include <QTest>

// A text every row's secret holds, so a leak of any part of it shows.
inline const QString kSecretMark = QStringLiteral("Zq7-secret-mark");

inline void addCredentialRows() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("field"); // as the reply names it

    const auto padded = [](qsizetype bytes) {
        return kSecretMark + QString(bytes - kSecretMark.size(), u'x');
    };
    const QString user = QStringLiteral("acmebob");
    QTest::newRow("password of 256 bytes") << user << padded(256) << "password";
    QTest::newRow("password of 1025 bytes") << user << padded(1025) << "password";
    QTest::newRow("password over 255 bytes in fewer characters")
        << user << kSecretMark + QString((257 - kSecretMark.size()) / 2, QChar(0xe9)) << "password";
    QTest::newRow("user name of 256 bytes") << padded(256) << "pw"
                                            << "user name";
    QTest::newRow("line break in the password") << user << kSecretMark + "\nsignal SIGTERM"
                                                << "password";
    QTest::newRow("NUL in the password") << user << kSecretMark + QChar(0) + "tail"
                                         << "password";
    QTest::newRow("escape in the user name") << kSecretMark + "\x1b[2J"
                                             << "pw"
                                             << "user name";
    QTest::newRow("line separator in the password") << user << kSecretMark + QChar(0x2028) + "x"
                                                    << "password";
}

inline QVariant credentialArgument(const QString &server, const QString &username, const QString &password,
                                   const QString &profile = {}) {
    return QVariant::fromValue(channel::OrderedMap{{QStringLiteral("Server"), server},
                                                   {QStringLiteral("Username"), username},
                                                   {QStringLiteral("Password"), password},
                                                   {QStringLiteral("Security"), profile}});
}

// Sends the connect of the current row from a client that listens (past its first status
// event) and checks the refusal. Listening again afterwards puts a status event behind
// anything the refused connect could have caused, so every such event has been read by then.
inline void verifyCredentialRefusal(RawChannelClient &client, VpnHostProcess &host,
                                    const QVariant &argument) {
    QFETCH(QString, field);
    const auto reply = client.callMethod("connect", argument);
    QVERIFY(reply);
    QCOMPARE(reply->kind, channel::Envelope::Kind::Error);
    QCOMPARE(reply->code, QStringLiteral("INVALID_ARGUMENT"));
    const QString message = reply->message.toString();
    QVERIFY2(message.startsWith(QStringLiteral("the %1 ").arg(field)), qPrintable(message));
    QVERIFY2(!message.contains(kSecretMark) && !reply->details.toString().contains(kSecretMark),
             qPrintable(message));

    QVERIFY(client.callEvents("listen"));
    const AwaitedEvents events = eventsUntilStatus(client, "disconnected");
    QVERIFY2(events.arrived(), events.failure());
    QCOMPARE(statusesOf(events.events), QStringList{"disconnected"});
    for (const channel::OrderedMap &event : events.events) {
        for (const auto &entry : event.entries())
            QVERIFY2(!entry.second.toString().contains(kSecretMark), qPrintable(entry.second.toString()));
    }
    QCOMPARE(vpnStatus(client), QStringLiteral("disconnected"));
    QVERIFY2(!host.log().contains(kSecretMark), qPrintable(host.log()));
}
