/*
 * Turns link failure causes into short log texts and builds the exception that carries a cause
 * beside its message.
 */
#include "linkFailure.h"

QString linkCauseName(LinkCause cause) {
    switch (cause) {
    case LinkCause::NoHost:
        return QStringLiteral("no host");
    case LinkCause::AccessRefused:
        return QStringLiteral("access refused");
    case LinkCause::UntrustedPeer:
        return QStringLiteral("untrusted peer");
    case LinkCause::Closed:
        return QStringLiteral("closed");
    case LinkCause::NoReply:
        return QStringLiteral("no reply");
    case LinkCause::BadReply:
        return QStringLiteral("bad reply");
    // It shares the return after the switch, so a value outside the enum also gets a text.
    case LinkCause::NotSent:
        break;
    }
    return QStringLiteral("not sent");
}

HostLinkError::HostLinkError(LinkCause cause, const QString &why)
    : std::runtime_error(why.toStdString()), m_cause(cause) {}
