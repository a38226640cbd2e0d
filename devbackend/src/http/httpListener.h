#pragma once

#include "requestHandler.h"

#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

// Accepts connections, over TLS when given a configuration, and gives each to an HttpConnection.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    HttpListener(RequestHandler &handler, std::optional<QSslConfiguration> tls, QString label,
                 QObject *parent = nullptr);

    static constexpr int maxConnections = 512;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    RequestHandler &m_handler;
    std::optional<QSslConfiguration> m_tls;
    QString m_label;
    int m_openConnections = 0;
};
