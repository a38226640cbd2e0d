/*
 * Ends a call at most once, by reply or failure, and hands the outcome to the awaiting caller.
 */
#include "pendingCall.h"

void PendingCall::settle(const QByteArray &payload) {
    if (hasEnded())
        return;
    channel::Expected<channel::Envelope> envelope = channel::decodeEnvelope(payload);
    if (!envelope) {
        // fail() emits ended() itself, so returning here keeps the signal to one.
        fail(LinkCause::BadReply, envelope.error().detail);
        return;
    }
    m_reply = std::move(envelope).value();
    emit ended();
}

void PendingCall::fail(LinkCause cause, const QString &why) {
    if (hasEnded())
        return;
    m_failure.emplace(cause, why);
    emit ended();
}

channel::Envelope PendingCall::takeReply() {
    if (m_failure)
        throw *m_failure;
    // Moves the reply out, so take it once, after ended().
    return std::move(*m_reply);
}
