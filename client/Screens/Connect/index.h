#pragma once
#include "components/progressButtonController.h"
#include "interface/interface.h"
#include "tunnel/tunnelController.h"
#include "vpn/status.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>

#include <memory>

// A rate as the connect screen shows it: a number with one decimal and its unit.
struct Rate {
    QString value;
    QString unit;
    QString toString() const {
        return QStringLiteral("{value:") + value + QStringLiteral(",unit:") + unit + '}';
    }
    bool operator==(const Rate &) const = default;
};

// The state of the connect screen. It presents the tunnel controller (state, time and rates, the
// chosen server, auto-connect) and forwards the user's presses to it; it loads the server list and
// the account records for the screen, and empties the server list when it closes.
class ConnectScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ProgressButtonController *buttonController READ buttonController CONSTANT)
    Q_PROPERTY(int timeHour MEMBER timeHour NOTIFY timeChanged)
    Q_PROPERTY(int timeMinute MEMBER timeMinute NOTIFY timeChanged)
    Q_PROPERTY(int timeSecond MEMBER timeSecond NOTIFY timeChanged)
    Q_PROPERTY(qint64 flowSent MEMBER flowSent NOTIFY flowChanged)
    Q_PROPERTY(qint64 flowReceived MEMBER flowReceived NOTIFY flowChanged)
    Q_PROPERTY(TunnelController::State tunnelState READ tunnelState NOTIFY changed)
    // The untranslated text that names the state.
    Q_PROPERTY(QString stateLabel READ stateLabel NOTIFY changed)
    // The state's name ("connected", "hostAbsent", ...), for the test driver and the logs.
    Q_PROPERTY(QString status READ statusName NOTIFY changed)
    // False from an accepted press until the click guard has passed: a press then is dropped.
    Q_PROPERTY(bool canClick READ canClick NOTIFY changed)
    Q_PROPERTY(bool autoConnect MEMBER autoConnect NOTIFY changed)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    Q_PROPERTY(bool allowLocalNetwork READ allowLocalNetwork NOTIFY changed)
    // A tunnel is under way: a change of the kill switch applies from the next connect.
    Q_PROPERTY(bool choicesApplyNextConnect READ choicesApplyNextConnect NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)
    Q_PROPERTY(QString upValue READ upValue NOTIFY flowChanged)
    Q_PROPERTY(QString upUnit READ upUnit NOTIFY flowChanged)
    Q_PROPERTY(QString downValue READ downValue NOTIFY flowChanged)
    Q_PROPERTY(QString downUnit READ downUnit NOTIFY flowChanged)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString connectServer READ connectServer NOTIFY changed)
    Q_PROPERTY(QVariantList servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(QVariantList records READ records NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    explicit ConnectScreenState(QObject *parent = nullptr);
    ~ConnectScreenState() override;

    // Fields of the screen, in order; copies of the controller's, updated as it changes.
    ProgressButtonController *buttonController() const { return m_buttonController.get(); }
    int timeHour = 0;
    int timeMinute = 0;
    int timeSecond = 0;
    qint64 flowSent = 0;
    qint64 flowReceived = 0;
    FlutterVpnStatus vpnStatus = FlutterVpnStatus::disconnected;
    bool autoConnect = false;

    void classBegin() override {}
    void componentComplete() override { initState(); }

    void initState();
    QCoro::Task<> pageInit();
    QCoro::Task<> btnClick(bool btnOpe = true, bool isAutoOpe = false);
    QCoro::Task<QString> getConnectServer();
    void dispose();

    static Rate byteProcess(double x);
    static QString timeToString(int n);
    // A design size for a window of the given width: scaled down below 400, truncated to hundredths.
    Q_INVOKABLE static double setRpx(double size, double windowWidth);
    // How many record rows fit in a window of the given height.
    Q_INVOKABLE static int recordRowCount(double windowHeight, double topBarHeight, double topInset);
    // The height the screen lays itself out for: a window lower than the design height shows part
    // of that layout and scrolls, so the records stay within reach.
    Q_INVOKABLE static double layoutHeight(double windowHeight);

    // What the controls call.
    Q_INVOKABLE void pressButton();
    Q_INVOKABLE void serverPicked(const QString &server);
    Q_INVOKABLE void autoConnectSwitched(bool value);
    Q_INVOKABLE void killSwitchSwitched(bool value);
    Q_INVOKABLE void allowLocalNetworkSwitched(bool value);
    Q_INVOKABLE void signOut();

    TunnelController::State tunnelState() const { return m_tunnel.state(); }
    QString stateLabel() const { return TunnelController::stateLabel(m_tunnel.state()); }
    QString statusName() const;
    bool canClick() const;
    bool killSwitch() const { return m_tunnel.killSwitch().on; }
    bool allowLocalNetwork() const { return m_tunnel.killSwitch().allowLocalNetwork; }
    bool choicesApplyNextConnect() const;
    QString timeText() const;
    QString upValue() const { return byteProcess(static_cast<double>(flowSent) * 3.0).value; }
    QString upUnit() const { return byteProcess(static_cast<double>(flowSent) * 3.0).unit; }
    QString downValue() const { return byteProcess(static_cast<double>(flowReceived) * 3.0).value; }
    QString downUnit() const { return byteProcess(static_cast<double>(flowReceived) * 3.0).unit; }
    QString username() const;
    static QString version();
    QString connectServer() const;
    QVariantList servers() const;
    QVariantList records() const;

signals:
    // The redraw signals: the rates and the connected time, which the host's events change several
    // times a second, have their own, so that an event redraws only them; so has the server list,
    // which changes seldom and costs more the longer it is; `changed` is the rest.
    void changed();
    void flowChanged();
    void timeChanged();
    void serversChanged();

private:
    void refreshRecordsBeside();
    // Copies the controller's state into the fields.
    void followTunnel();
    void followFlow();
    void followTime();
    bool followServerList();
    // `changed`, after `serversChanged` when the server list is another one.
    void announceChange();
    void redraw() {
        announceChange();
        emit flowChanged();
        emit timeChanged();
    }

    TunnelController &m_tunnel;
    std::unique_ptr<ProgressButtonController> m_buttonController;
    bool m_disposed = false;
    // The picker's entries and the server list they were made from.
    QList<ServerItem> m_entriesFrom;
    QVariantList m_serverEntries;
};
