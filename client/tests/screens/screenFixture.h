#pragma once
#include "components/loadingOverlay.h"
#include "devBackend.h"
#include "myApp.h"
#include "testSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Screens9 {

// One toast as the loading overlay showed it.
struct Toast {
    LoadingOverlay::Kind kind;
    QString text;
};

// Records every spinner and toast the overlay shows; `onShown` runs at the moment one appears.
class OverlayRecorder : public QObject {
public:
    OverlayRecorder();
    QList<Toast> shown;
    std::function<void(const Toast &)> onShown;
    QStringList texts(LoadingOverlay::Kind kind) const;
};

// Records the addresses the client hands to the platform's URL launcher, per scheme.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(const QStringList &schemes);
    ~UrlCatcher() override;
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QStringList m_schemes;
};

// The real client in its real root view (offscreen), talking to the real dev backend over HTTPS.
// Each step returns false with a message when it fails, so tests can QVERIFY it.
class ClientFixture {
public:
    TestSupport::TestPki pki;
    std::unique_ptr<TestSupport::DevBackend> backend;
    std::unique_ptr<TestSupport::RootView> view;
    // The VPN host's socket for the client started next; none when empty.
    QString hostSocketPath;
    // Runs in startClient with the root view loaded, just before the client's state starts loading.
    std::function<void(TestSupport::RootView &)> beforeLoading;

    bool startBackend();
    // Forgets faults, the request journal and the version policy between tests.
    void resetBackend();
    // Starts a fresh client process in the given language and waits for its first page. The
    // backend's version policy and anything else a test needs must be set before.
    bool startClient(const QString &lang, double timeScale = 0.05);
    void stopClient();

    // A session of an account on the backend.
    struct Session {
        QString tenant;
        QString user;
        QString password;
        QString token;
    };
    // Signs the account in through the real endpoint; nothing when the backend refuses.
    std::optional<Session> signIn(const QString &tenant, const QString &user, const QString &password);
    // Makes the session the client's own, as a login would.
    static void useSession(const Session &session);
    bool createUser(const QString &tenant, const QString &user, const QString &password);

    bool scenario(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    bool addFault(const QString &path, const QJsonObject &fault);
    // The body of each request the backend received on the path, decoded.
    QList<QJsonObject> sentBodies(const QString &path);

    // Pushes a route and waits until its page has slid in.
    bool open(const QString &route);
    QQuickItem *page() const;
    QString route() const;
    // A control by name on the page on top, else anywhere in the window (a dialog's).
    QQuickItem *item(const QString &objectName) const;
    bool click(QQuickItem *target);
    // Triggers the control's press action through the accessibility interface, as a screen reader does.
    bool pressAccessibly(QQuickItem *target);
    bool type(QQuickItem *field, const QString &text);
    // Sends the text key by key to whatever holds the keyboard focus.
    void typeKeys(const QString &text);
    // Waits until the client's local log holds an entry containing the text.
    bool waitForLogEntry(const QString &text);
    // Waits until the version check of the start has been answered and handled.
    bool waitForVersionCheck();
    // Waits until the window has drawn a frame after everything handled so far.
    bool nextFrame();
};

// The rows "zh" and "en" of a data-driven test with one column, "lang".
void addLanguageRows();

inline const QString kApi = QStringLiteral("/proxy/quillora/api");
inline const QString kChangePwdPath = kApi + QStringLiteral("/vpn-users/client/changePassword");
inline const QString kUploadPath = kApi + QStringLiteral("/vpn-client-logs/public/upClientLog");
inline const QString kVersionPath = kApi + QStringLiteral("/app-ver-settings/public/check/v1");

} // namespace Screens9
