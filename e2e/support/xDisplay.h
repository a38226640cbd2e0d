#pragma once
#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

// A private X server (Xvfb) with no window manager, and what the test sees of the client's
// window on it through its own X connection: whether the window is mapped and has the keyboard,
// and closing it as a window manager does (WM_DELETE_WINDOW).
class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // Starts the server and connects to it; false (with a warning) when either fails.
    bool start();
    // ":N", for the client's DISPLAY.
    QString name() const { return QStringLiteral(":%1").arg(m_number); }

    // The top-level windows whose title starts with the text, mapped or not.
    QList<xcb_window_t> windowsTitled(const QString &title);
    // One of them is mapped (shown on the screen).
    bool shown(const QString &title);
    // One of them has the keyboard focus.
    bool focused(const QString &title);
    // Asks each of them to close, as the close button of a window manager does.
    bool close(const QString &title);

private:
    std::optional<QString> titleOf(xcb_window_t window);
    xcb_atom_t atom(const char *name);

    QProcess m_server;
    int m_number = -1;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};
