#pragma once

#include "framedSocket.h"
#include "methodCodec.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

// The client's connection to the VPN host. It opens on first use, checks that the socket
// is served by root or by our own user before anything is sent, and opens again on the
// next use after the host went away. While events are wanted, it keeps a subscription:
// "listen" is sent on every (re)connection, and reconnecting is retried while the host is gone.
class HostLink : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const QVariant &event)>;

    static constexpr std::chrono::milliseconds kReplyTimeout{15000};
    // How long a call waits for its reply on the socket itself before leaving it to the event loop.
    static constexpr std::chrono::microseconds kBriefWait{50};

    explicit HostLink(QString socketPath, QObject *parent = nullptr,
                      std::chrono::milliseconds replyTimeout = kReplyTimeout,
                      std::chrono::microseconds briefWait = kBriefWait);
    ~HostLink() override;

    struct PendingCall;

    // The host's reply to one call, awaited once with co_await. Keep it in a named variable
    // while awaiting: g++ 12 destroys a temporary awaiter twice.
    class Reply {
    public:
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter) noexcept;
        channel::Envelope await_resume();

    private:
        friend class HostLink;
        explicit Reply(std::shared_ptr<PendingCall> call) : m_call(std::move(call)) {}
        std::shared_ptr<PendingCall> m_call;
    };

    // One call, sent (or queued while connecting) before this returns; the reply completes with
    // the host's answer. A reply that comes within the brief wait completes it before this returns. Awaiting
    // it throws VpnChannelError (Channel) when the call cannot be encoded, the host cannot be reached or is
    // refused, goes away before replying, or does not answer. Not a coroutine: the caller's own coroutine is
    // the only frame a round trip makes.
    Reply call(QString channelName, QString method, QVariant argument);

    // Subscribes to the event channel; a second listen replaces the handler.
    void listen(EventHandler onEvent);
    // Ends the subscription; nothing when there is none.
    void cancel();
    bool isListening() const { return static_cast<bool>(m_onEvent); }
    bool isConnected() const { return m_socket != nullptr; }

signals:
    // The host became reachable (a trusted connection is open) or not (none could be opened, or
    // the open one closed). Sent on each change only.
    void presenceChanged(bool present);

private:
    void setPresent(bool present);

    void ensureConnecting();
    void onSocketConnected();
    void onConnectFailed(const QString &why);
    void onClosed(const QString &reason);
    void onFrame(const channel::Frame &frame);
    void deliverEvent(const QByteArray &payload);
    void sendOrQueue(const channel::Frame &frame);
    void awaitBriefly(quint32 id, PendingCall &call);
    void failAll(const QString &why);
    void scheduleRetry();
    void expireLateCalls();
    void sendEventControl(QString method);

    QString m_socketPath;
    QLocalSocket *m_connecting = nullptr;
    channel::FramedSocket *m_socket = nullptr;
    QList<channel::Frame> m_outbox; // calls made while the connection was being opened
    QHash<quint32, std::shared_ptr<PendingCall>> m_pending;
    quint32 m_lastId = 0;
    EventHandler m_onEvent;
    QTimer m_connectTimeout;
    // One timer for all calls, armed for the earliest deadline: a timer per call would pile up
    // in the event loop when calls come faster than their time-outs end.
    QTimer m_replyTimeout;
    std::chrono::milliseconds m_replyTimeoutMs;
    std::chrono::microseconds m_briefWait;
    QTimer m_retry;
    int m_retryDelayMs;
    std::optional<bool> m_present;
};
