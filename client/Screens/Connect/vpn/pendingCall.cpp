/*
 * Ends a waiting call with a decoded reply or a failure text; the outcome is stored before ended()
 * is emitted, so a receiver can call takeReply() right away.
 */
#include "pendingCall.h"

#include "vpnChannelError.h"

void PendingCall::settle(const QByteArray &payload) {
    if (hasEnded())
        return;
    channel::Expected<channel::Envelope> envelope = channel::decodeEnvelope(payload);
    if (!envelope) {
        fail(envelope.error().detail);
        return;
    }
    m_reply = std::move(envelope).value();
    emit ended();
}

void PendingCall::fail(const QString &why) {
    if (hasEnded())
        return;
    m_failure = why;
    emit ended();
}

// Moves the reply out, so call it once, and only after the call has ended.
channel::Envelope PendingCall::takeReply() {
    if (m_failure)
        throw VpnChannelError::channel(*m_failure);
    return std::move(*m_reply);
}
