#pragma once

#include "linkFailure.h"

#include <QString>
#include <QVariant>

#include <stdexcept>

// How a call to the VPN host failed. Callers of VpnChannel see this as the failure of
// the operation; nothing is shown to the user.
class VpnChannelError : public std::runtime_error {
public:
    enum class Kind {
        Channel,        // the host could not be reached, was refused, went away or did not answer
        HostError,      // the host replied with an error envelope
        NotImplemented, // the host has no handler for the channel or method
        WrongReplyType, // a success reply of a kind the operation does not take
    };

    static VpnChannelError channel(LinkCause cause, const QString &why);
    static VpnChannelError hostError(const QString &code, const QVariant &message, const QVariant &details);
    static VpnChannelError notImplemented(const QString &method);
    static VpnChannelError wrongReplyType(const QString &method, const QVariant &result);

    Kind kind() const { return m_kind; }
    // Why the channel failed; only for Kind::Channel.
    LinkCause linkCause() const { return m_linkCause; }
    const QString &code() const { return m_code; }
    const QVariant &message() const { return m_message; }
    const QVariant &details() const { return m_details; }

private:
    VpnChannelError(Kind kind, const QString &what, QString code = {}, QVariant message = {},
                    QVariant details = {});

    Kind m_kind;
    LinkCause m_linkCause = LinkCause::NoHost;
    QString m_code;
    QVariant m_message;
    QVariant m_details;
};
