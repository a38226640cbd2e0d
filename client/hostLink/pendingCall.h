#pragma once

#include "linkFailure.h"
#include "methodCodec.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <optional>

// One call to the VPN host, from its sending to its end. It ends once, with the host's reply or
// with a failure, and then emits ended(). The caller awaits ended() through a queued connection,
// so whatever ends the call, the caller resumes from the event loop and never inside the link.
class PendingCall : public QObject {
    Q_OBJECT
public:
    explicit PendingCall(QDeadlineTimer deadline) : m_deadline(deadline) {}

    const QDeadlineTimer &deadline() const { return m_deadline; }
    bool hasEnded() const { return m_reply || m_failure; }

    // Ends the call with the reply's payload; a payload that is not an envelope is a failure.
    void settle(const QByteArray &payload);
    void fail(LinkCause cause, const QString &why);

    // The reply, once ended; throws HostLinkError when the call failed.
    channel::Envelope takeReply();

signals:
    void ended();

private:
    QDeadlineTimer m_deadline;
    std::optional<channel::Envelope> m_reply;
    std::optional<HostLinkError> m_failure;
};
