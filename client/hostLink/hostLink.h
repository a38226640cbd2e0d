#pragma once

#include "framedSocket.h"
#include "linkFailure.h"
#include "methodCodec.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class PendingCall;

// The client's connection to the VPN host. It opens on first use, checks that the socket
// is served by root or by our own user before anything is sent, and opens again on the
// next use after the host went away. While events are wanted, it keeps a subscription:
// "listen" is sent on every (re)connection, and reconnecting is retried while the host is gone.
// Destroy it while the event loop still runs: the calls under way then end on its next turn.
class HostLink : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const QVariant &event)>;

    static constexpr std::chrono::milliseconds kReplyTimeout{15000};

    explicit HostLink(QString socketPath, QObject *parent = nullptr,
                      std::chrono::milliseconds replyTimeout = kReplyTimeout);
    ~HostLink() override;

    // One call, sent (or queued while connecting) before this returns; completes with the host's
    // reply, always from the event loop. Fails with HostLinkError, whose cause says why: the call
    // cannot be encoded, the host cannot be reached or refuses this user, the socket's peer is not
    // trusted, the host goes away before replying or does not answer in time, or the link is
    // destroyed first. Keep the task in a named variable while
    // awaiting it: g++ 12 destroys a non-trivial temporary of a co_await twice.
    QCoro::Task<channel::Envelope> call(QString channelName, QString method, QVariant argument);

    // Subscribes to the event channel; a second listen replaces the handler.
    void listen(EventHandler onEvent);
    // Ends the subscription; nothing when there is none.
    void cancel();
    bool isListening() const { return static_cast<bool>(m_onEvent); }

signals:
    // The host became reachable (a trusted connection is open) or not (none could be opened, or
    // the open one closed), and why not. Sent on each change only.
    void presenceChanged(bool present, LinkCause absence);

private:
    void setPresent(bool present, LinkCause absence = LinkCause::NoHost);

    void ensureConnecting();
    void onSocketConnected();
    void onConnectFailed(LinkCause cause, const QString &why);
    void onClosed(const QString &reason);
    void onFrame(const channel::Frame &frame);
    void deliverEvent(const QByteArray &payload);
    void send(PendingCall &call, QString channelName, const QString &method, const QVariant &argument);
    void sendOrQueue(const channel::Frame &frame);
    void failAll(LinkCause cause, const QString &why);
    void scheduleRetry();
    void expireLateCalls();
    void sendEventControl(QString method);

    QString m_socketPath;
    QLocalSocket *m_connecting = nullptr;
    channel::FramedSocket *m_socket = nullptr;
    QList<channel::Frame> m_outbox; // calls made while the connection was being opened
    // Each call belongs to the frame of its call() coroutine, which ends only after the call has.
    QHash<quint32, QPointer<PendingCall>> m_pending;
    quint32 m_lastId = 0;
    EventHandler m_onEvent;
    QTimer m_connectTimeout;
    // One timer for all calls, armed for the earliest deadline: a timer per call would pile up
    // in the event loop when calls come faster than their time-outs end.
    QTimer m_replyTimeout;
    std::chrono::milliseconds m_replyTimeoutMs;
    QTimer m_retry;
    int m_retryDelayMs;
    std::optional<std::pair<bool, LinkCause>> m_present;
    // Set by the host's refusal that comes just before it closes the connection.
    std::optional<LinkCause> m_closeCause;
};
