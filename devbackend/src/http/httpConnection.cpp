/*
 * Carries each request from the socket through m_buffer and the parser to the handler's plan, then
 * to its answer, and back to the buffer for the next request. m_busy holds further input while one
 * request is in progress, also during a planned delay. m_closing is set once no more requests may
 * be taken. One timer serves both for idle connections and for draining an oversized body.
 */
#include "httpConnection.h"

#include "httpLogging.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcHttp, "orbisgate.devbackend.http")

namespace {

constexpr int idleTimeoutMs = 30'000;
constexpr int drainTimeoutMs = 5'000;
// After a 413 the unread body is read and dropped, up to this much, so that the client gets to
// read the answer instead of a reset; a larger body is cut off.
constexpr qint64 maxDrainBytes = 8 * 1024 * 1024;
constexpr qint64 socketReadBuffer = 64 * 1024;

// Four 32-bit words make 16 random bytes, written as 32 hex digits.
QByteArray newTraceId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, RequestHandler &handler, QString label, QObject *parent)
    : QObject(parent), m_socket(socket), m_handler(handler), m_label(std::move(label)),
      m_peer(socket->peerAddress()) {
    m_socket->setParent(this);
    m_socket->setReadBufferSize(socketReadBuffer);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpConnection::onIdle);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readInput);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // An error that leaves the socket connected does not end the connection. Asking for deletion
    // here and again on disconnected is harmless, as the object is still deleted once.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
        }
    });
    m_idleTimer.start();
}

void HttpConnection::readInput() {
    m_idleTimer.start();
    if (m_drainRemaining > 0) {
        m_drainRemaining -= m_socket->skip(m_socket->bytesAvailable());
        if (m_drainRemaining <= 0) {
            m_socket->disconnectFromHost();
        }
        return;
    }
    if (m_busy || m_closing) {
        return; // the socket keeps the bytes (bounded by its read buffer) until this request is answered
    }
    m_buffer += m_socket->readAll();
    processBuffer();
}

void HttpConnection::processBuffer() {
    if (m_busy || m_closing) {
        return;
    }
    const RequestParser::Status status = m_parser.feed(m_buffer);
    if (status == RequestParser::Status::Failed) {
        answerParseFailure();
        return;
    }
    if (status == RequestParser::Status::NeedMore) {
        // A client that sent Expect: 100-continue may hold its body back until it sees this line.
        // The flag keeps it to one per request, however many reads the body takes.
        if (m_parser.headersComplete() && m_parser.expectsContinue() && !m_continueSent) {
            m_continueSent = true;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    m_continueSent = false;
    dispatch(m_parser.takeRequest());
}

void HttpConnection::dispatch(HttpRequest request) {
    m_busy = true;
    m_requestClock.start();
    const ReplyPlan plan = m_handler.plan(request, m_peer);
    if (plan.delayMs > 0) {
        // With this as the context object, the delayed call is dropped if the connection is
        // deleted first. The request is moved into the lambda because the caller's copy is gone by
        // then.
        QTimer::singleShot(plan.delayMs, this,
                           [this, request = std::move(request), plan] { finish(request, plan); });
    } else {
        finish(request, plan);
    }
}

void HttpConnection::finish(const HttpRequest &request, const ReplyPlan &plan) {
    // Reset wins over a fixed response, and both come after the delay.
    if (plan.reset) {
        logRequest(request, QStringLiteral("reset"));
        resetConnection();
        return;
    }
    const HttpResponse response = plan.response ? *plan.response : m_handler.answer(request, m_peer);
    logRequest(request, QString::number(response.status));
    const bool close = request.wantsClose();
    write(response, close, request.method == "HEAD");
    // Must be cleared before processBuffer(), which otherwise returns at once.
    m_busy = false;
    if (close) {
        m_closing = true;
        m_socket->disconnectFromHost();
        return;
    }
    // Bytes that came in while busy were left in the socket, and readyRead may not be emitted
    // again for them, so they are fetched here.
    m_buffer += m_socket->readAll();
    processBuffer();
}

void HttpConnection::write(const HttpResponse &response, bool close, bool headRequest) {
    m_socket->write(serializeResponse(response, newTraceId(), close, headRequest));
    m_idleTimer.start();
}

// Only the method and the path are logged: queries, headers and bodies may carry secrets.
void HttpConnection::logRequest(const HttpRequest &request, const QString &outcome) const {
    qCInfo(lcHttp).noquote() << m_label << m_peer.toString() << request.method << request.path << "->"
                             << outcome << QStringLiteral("(%1 ms)").arg(m_requestClock.elapsed());
}

void HttpConnection::answerParseFailure() {
    const int status = m_parser.failureStatus();
    qCInfo(lcHttp).noquote() << m_label << m_peer.toString() << "unparsable request ->" << status
                             << m_parser.failureReason();
    m_closing = true;
    write(m_handler.failure(status, m_parser.failureReason()), true);
    // With 2,000,000 bytes declared and 10,000 already buffered, 1,990,000 are left to drain. A
    // client that expects a 100 has not been told to send its body, so nothing is drained for it.
    const qint64 unread = m_parser.declaredBodyLength() - m_buffer.size();
    m_buffer.clear();
    if (status == 413 && !m_parser.expectsContinue() && unread > 0 && unread <= maxDrainBytes) {
        m_drainRemaining = unread;
        // Starting with a value also changes the timer's interval, so each later restart in
        // readInput() allows 5 seconds as well.
        m_idleTimer.start(drainTimeoutMs);
        return;
    }
    m_socket->disconnectFromHost();
}

void HttpConnection::resetConnection() {
    m_closing = true;
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor >= 0) {
        // A zero linger time makes close() send RST instead of FIN.
        const linger option{1, 0};
        ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    }
    m_socket->abort();
    deleteLater();
}

void HttpConnection::onIdle() {
    // A planned delay may be longer than the idle time: at 45 seconds the timer fires at 30 and is
    // rearmed instead of cutting the request off.
    if (m_busy) {
        m_idleTimer.start();
        return;
    }
    if (m_drainRemaining > 0) {
        m_drainRemaining = 0;
        // The answer was already written; unlike abort(), this lets unsent bytes go out first.
        m_socket->disconnectFromHost();
        return;
    }
    m_socket->abort();
    deleteLater();
}
