#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Checks on a directive's arguments: each gives the problem in a few words, empty when fine.
using ArgumentCheck = std::function<QString(const QStringList &arguments)>;

bool isNumber(const QString &text);
QString allNumbers(const QStringList &arguments);
ArgumentCheck oneOf(const QStringList &allowed);
// Only the first argument checked; the rest is for the arity rule.
ArgumentCheck firstOneOf(const QStringList &allowed);

QString checkRemote(const QStringList &arguments);
QString checkResolvRetry(const QStringList &arguments);
QString checkTlsVersion(const QStringList &arguments);
QString checkFingerprint(const QStringList &arguments);
QString checkEcdhCurve(const QStringList &arguments);
QString checkMssfix(const QStringList &arguments);
QString checkFragment(const QStringList &arguments);
QString checkReplayWindow(const QStringList &arguments);
QString checkRouteGateway(const QStringList &arguments);
QString checkCompatMode(const QStringList &arguments);

const QStringList &transportProtocols();
const QStringList &redirectFlags();
QString checkIpv6Gateway(const QStringList &arguments);
