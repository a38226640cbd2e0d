#pragma once

#include "Screens/Connect/index.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "devBackend.h"
#include "model/Info.h"
#include "myApp.h"
#include "testSupport.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QJsonArray>
#include <QTest>

// What the tests of a dialog the host waits on while connecting share (a one-time code, a proxy's
// sign-in): the real dev backend over HTTPS whose demo account is offered one server with the
// profile a case needs, the real VPN host (simulated driver), and a signed-in client on the real
// connect screen, driven by object name and through the accessibility interface.
class ConnectDialogCase : public QObject {
protected:
    std::unique_ptr<TestSupport::TestPki> pki;
    std::unique_ptr<TestSupport::DevBackend> backend;
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<TestSupport::RootView> view;
    QString scope;

    // The backend, with room for every connect of the run, and the host with these options.
    void startServices(const QStringList &hostOptions) {
        pki = std::make_unique<TestSupport::TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<TestSupport::DevBackend>(*pki);
        QVERIFY(backend->start());
        QCOMPARE(
            backend
                ->scenario("POST", "/scenario/users/demo/demo", {{"connectCount", 0}, {"connectLimit", 1000}})
                .value("code")
                .toInt(-1),
            0);
        host = std::make_unique<VpnHostProcess>(hostOptions);
        QVERIFY(host->start());
    }
    // The demo account's only server: a client profile for it that ends with these lines.
    void offerOnlyServer(const QString &server, const QString &area, const QString &sn,
                         const QString &lastLines) {
        const QString profile =
            QStringLiteral("client\ndev tun\nproto udp\nremote %1 1194\nnobind\n"
                           "remote-cert-tls server\nauth-user-pass\ncipher AES-256-GCM\n%2\n")
                .arg(server, lastLines);
        const QJsonObject offered{
            {"area", area},
            {"server", server},
            {"bandwidth", "100M"},
            {"remark", ""},
            {"sn", sn},
            {"security", profile},
            {"caCertificate", "unused"},
            {"users", QJsonArray{QJsonObject{{"tenantCode", "demo"}, {"username", "demo"}}}}};
        QCOMPARE(backend->scenario("POST", "/scenario/servers", offered).value("code").toInt(-1), 0);
        QCOMPARE(backend->scenario("POST", "/scenario/users/demo/demo", {{"servers", QJsonArray{server}}})
                     .value("code")
                     .toInt(-1),
                 0);
    }
    // Starts a client process on the scope (a new one unless given), signed in, on the connect
    // screen with the offered server chosen.
    ConnectScreenState *openScreen(const QString &server, const QString &lang,
                                   VpnHostProcess *through = nullptr, const QString &sameScope = {}) {
        using namespace TestSupport;
        scope = sameScope.isEmpty() ? uniqueScope(QStringLiteral("dialog")) : sameScope;
        view.reset();
        ClientSettings settings = backend->clientSettings(scope, 0.05);
        settings.hostSocketPath = (through ? through : host.get())->socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        if (!signInDemoUser()) {
            return nullptr;
        }
        ConnectScreenState *state = openConnectScreen(view, lang);
        if (!waitUntil([&] { return InfoModel::connectServer == server; })) {
            return nullptr;
        }
        return state;
    }
    QQuickItem *item(const QString &name) { return TestSupport::findItem(view->window, name); }
    QString textOf(const QString &name) { return item(name)->property("text").toString(); }
    bool shown(const QString &center) {
        QQuickItem *box = item(center);
        return box && box->isVisible();
    }
    static QAccessibleActionInterface *actionsOf(QQuickItem *control) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        return accessible ? accessible->actionInterface() : nullptr;
    }
    static void press(QQuickItem *control) {
        QAccessibleActionInterface *actions = actionsOf(control);
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::pressAction());
    }
    static QString accessibleName(QQuickItem *control) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }
    // Types ASCII text key by key into what holds the keyboard.
    void type(const QString &text) {
        for (const QChar c : text) {
            QTest::keyClick(view->window, c.toLatin1());
        }
    }
    // Presses Connect and waits for the dialog with its field holding the keyboard.
    void connectUntilAsked(const QString &center, const QString &field) {
        press(item("connectButton"));
        QVERIFY2(TestSupport::waitUntil([&] { return shown(center); }), qPrintable(host->log()));
        QVERIFY(TestSupport::waitUntil([&] { return item(field)->hasActiveFocus(); }));
        QCOMPARE(ClientRoot::tunnel().state(), TunnelController::State::Connecting);
    }
    // With the server offered: the host's wait for the answer runs out while the dialog is open; the
    // dialog closes, the reason is told and the tunnel is down.
    void verifyTimeoutClosesTheDialog(const QString &server, const QString &center) {
        using namespace TestSupport;
        VpnHostProcess impatient({"--sim-connect-delay", "100", "--sim-challenge-timeout", "500"});
        QVERIFY(impatient.start());
        QVERIFY(openScreen(server, QStringLiteral("en"), &impatient));
        ErrorToasts toasts;
        press(item("connectButton"));
        QVERIFY2(waitUntil([&] { return shown(center); }), qPrintable(impatient.log()));
        QVERIFY(waitUntil([&] { return !toasts.texts.isEmpty(); }));
        QCOMPARE(toasts.texts, QStringList{"The server did not answer in time"});
        QVERIFY(!shown(center));
        QCOMPARE(ClientRoot::tunnel().state(), TunnelController::State::Disconnected);
        view.reset(); // before its host goes
    }
    // Whatever a case left up goes down before the next one signs in.
    void takeDown() {
        if (ClientRoot::tunnel().state() != TunnelController::State::Disconnected) {
            ClientRoot::tunnel().takeDownBeforeSignIn();
            QVERIFY(TestSupport::waitUntil(
                [] { return ClientRoot::tunnel().state() == TunnelController::State::Disconnected; }));
        }
    }
};
