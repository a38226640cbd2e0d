#pragma once

#include "networkView.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Watches the machine's links, addresses and routes on an rtnetlink socket and reports each
// change that counts (see NetworkView) as it is read, without waiting for more.
class NetworkChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit NetworkChangeWatcher(const QString &tunnelDevice, QObject *parent = nullptr);
    ~NetworkChangeWatcher() override;

    // Opens the socket and asks the kernel for the current links and addresses, which set up
    // the view without being reported; false with the reason in error.
    bool start(QString *error);

signals:
    void changed(const NetworkChange &change);

private:
    void readDatagrams();
    void handle(const NetlinkMessage &message);
    bool requestDump(quint16 type, quint32 sequence);

    NetworkView m_view;
    int m_socket = -1;
    quint32 m_portId = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_buffer = QByteArray(kMaxNetlinkDatagram, Qt::Uninitialized);
};
