/*
 * Builds the exception for a failed call to the VPN host through four named constructors, each
 * fixing the kind and wording what(), so callers can branch on kind() without parsing text.
 */
#include "vpnChannelError.h"

VpnChannelError::VpnChannelError(Kind kind, const QString &what, QString code, QVariant message,
                                 QVariant details)
    : std::runtime_error(what.toStdString()), m_kind(kind), m_code(std::move(code)),
      m_message(std::move(message)), m_details(std::move(details)) {}

VpnChannelError VpnChannelError::channel(LinkCause cause, const QString &why) {
    // The constructor takes no link cause, so it is set afterwards; other kinds keep the default.
    VpnChannelError error{Kind::Channel, QStringLiteral("VPN host channel: %1").arg(why)};
    error.m_linkCause = cause;
    return error;
}

VpnChannelError VpnChannelError::hostError(const QString &code, const QVariant &message,
                                           const QVariant &details) {
    // A message that has no text form leaves that part of what() empty, but message() still
    // returns the original value.
    return {Kind::HostError, QStringLiteral("VPN host error %1: %2").arg(code, message.toString()), code,
            message, details};
}

VpnChannelError VpnChannelError::notImplemented(const QString &method) {
    return {Kind::NotImplemented, QStringLiteral("the VPN host does not implement %1").arg(method)};
}

VpnChannelError VpnChannelError::wrongReplyType(const QString &method, const QVariant &result) {
    return {Kind::WrongReplyType, QStringLiteral("the VPN host answered %1 with a %2, not text or null")
                                      .arg(method, QLatin1String(result.typeName()))};
}
