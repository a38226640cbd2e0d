#pragma once
#include "components/appNotifications.h"
#include "model/Info.h"
#include "model/Language.h"
#include "systemTray.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTranslator>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

class SingleInstance;
class QQmlEngine;
class QQmlApplicationEngine;
class QQuickWindow;
class QGuiApplication;

// The state of the root view: owns the two models, starts the three start-up tasks and tells the
// view which frame to show (the empty loading frame, then the full frame with the navigator).
class MyAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by MyApp")
    Q_PROPERTY(LanguageModel *languageModel READ languageModel CONSTANT)
    Q_PROPERTY(InfoModel *infoModel READ infoModel CONSTANT)
    Q_PROPERTY(bool fullFrame READ fullFrame NOTIFY frameChanged)
    Q_PROPERTY(QString initialRoute READ initialRoute NOTIFY frameChanged)
    Q_PROPERTY(QString locale READ locale NOTIFY frameChanged)

public:
    explicit MyAppState(QObject *parent = nullptr);
    ~MyAppState() override;

    LanguageModel *languageModel() const { return m_languageModel; }
    InfoModel *infoModel() const { return m_infoModel; }
    bool fullFrame() const;
    QString initialRoute() const { return InfoModel::initialRoute; }
    QString locale() const { return Language::lang; }

    // The application window, as the tray binds to it.
    void setWindow(QWindow *window);
    // The engine whose bindings re-read translated texts on a switch.
    void setEngine(QQmlEngine *engine) { m_engine = engine; }
    void initState();
    // Desktop notifications of the tunnel and of a new version, shown on the tray once it is up.
    void startNotifications();
    QCoro::Task<> initSystemTray();
    void dispose();
    SystemTray *tray() const { return m_tray.get(); }
    // The tray's set-up has finished, with or without an icon.
    bool trayChecked() const { return m_trayChecked; }

signals:
    void frameChanged();
    // The tray's "Exit" was chosen.
    void exitRequested();

private:
    void rebuild();
    void startAfterFirstFullFrame();
    void useToolkitTexts(const QString &lang);

    LanguageModel *m_languageModel;
    InfoModel *m_infoModel;
    QPointer<QWindow> m_window;
    std::unique_ptr<SystemTray> m_tray;
    std::unique_ptr<AppNotifications> m_notifications;
    QPointer<QQmlEngine> m_engine;
    QTranslator m_toolkitTexts;
    QString m_toolkitLang;
    bool m_trayWanted = false; // initState ran; the tray starts after the full frame
    bool m_afterFirstFrameStarted = false;
    bool m_trayChecked = false;
};

// The root view: the window with its frame, run as the application.
namespace MyApp {
// Loads the root view into the engine and binds the state to its window; null when it fails. A
// window made hidden is shown once the tray's set-up finds no tray.
QQuickWindow *load(QQmlApplicationEngine &engine, MyAppState &state, bool hidden = false);

struct RunOptions {
    // Start in the tray, without showing the window (--hidden).
    bool startHidden = false;
    // The guard against a second client: its requests bring the window forward.
    SingleInstance *instance = nullptr;
};

// Runs the client until it is stopped: the tray's "Exit", its window closed where there is no
// tray, or SIGTERM/SIGINT. Either way, keychain and preference writes under way finish first and
// the preferences are written out.
int run(QGuiApplication &app, const RunOptions &options = {});
} // namespace MyApp
