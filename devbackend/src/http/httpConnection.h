#pragma once

#include "requestHandler.h"
#include "requestParser.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// One client connection: reads requests one at a time (keep-alive, no pipelining in flight),
// hands each to the handler and writes its answer. It deletes itself when the socket closes.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, RequestHandler &handler, QString label, QObject *parent);

private:
    void readInput();
    void processBuffer();
    void dispatch(HttpRequest request);
    void finish(const HttpRequest &request, const ReplyPlan &plan);
    void write(const HttpResponse &response, bool close, bool headRequest = false);
    void logRequest(const HttpRequest &request, const QString &outcome) const;
    void answerParseFailure();
    void resetConnection();
    void onIdle();

    QTcpSocket *m_socket;
    RequestHandler &m_handler;
    QString m_label;
    QHostAddress m_peer;
    RequestParser m_parser;
    QByteArray m_buffer;
    QTimer m_idleTimer;
    QElapsedTimer m_requestClock;
    bool m_busy = false;
    bool m_closing = false;
    bool m_continueSent = false;
    qint64 m_drainRemaining = 0;
};
