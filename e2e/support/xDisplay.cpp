/*
 * Runs Xvfb as a child process and questions it over an xcb connection of its own. start() must
 * succeed before any window query, since it sets the connection and the root window they use.
 * Windows are looked up afresh by title on each call, and the checks for visibility and focus and
 * the close request all build on that lookup. Replies from xcb are allocated with malloc, so each
 * is freed here.
 */
#include "xDisplay.h"

#include "e2eLimits.h"

#include <QDebug>
#include <QTest>

#include <cstdlib>
#include <cstring>

XDisplay::~XDisplay() {
    // The connection is closed while the server still runs. It is also set when connecting failed,
    // as xcb_connect returns an object even then, which must be released too.
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate(); // SIGTERM to the server's own PID
        if (!m_server.waitForFinished(E2eLimits::kStopLimitMs)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
}

bool XDisplay::start() {
    // Xvfb picks a free display and writes its number to the descriptor given.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x900x24")});
    if (!m_server.waitForStarted(E2eLimits::kStartLimitMs)) {
        qWarning() << "Xvfb did not start (./dev setup installs it)";
        return false;
    }
    QDeadlineTimer deadline(E2eLimits::kStartLimitMs);
    // The number comes as a line on standard output, descriptor 1. Waiting for the full line
    // avoids reading half a number: "99\n" gives 99 and the name ":99".
    while (!m_server.canReadLine() && !deadline.hasExpired()) {
        m_server.waitForReadyRead(100);
    }
    bool numbered = false;
    m_number = m_server.readLine().trimmed().toInt(&numbered);
    if (!numbered) {
        qWarning() << "Xvfb gave no display number";
        return false;
    }
    m_connection = xcb_connect(name().toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        qWarning() << "no connection to the Xvfb display" << name();
        return false;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    return true;
}

xcb_atom_t XDisplay::atom(const char *name) {
    // The 0 is only_if_exists: the server creates an atom it does not know yet instead of
    // returning none.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

std::optional<QString> XDisplay::titleOf(xcb_window_t window) {
    // The UTF-8 title is tried first, then the older WM_NAME. A property that is absent or has
    // another type gives length 0 and leads on to the next pair.
    for (const auto &[property, type] :
         {std::pair{atom("_NET_WM_NAME"), atom("UTF8_STRING")},
          std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
        // The length is counted in units of four bytes, so at most 1024 bytes of a title are read.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 256), nullptr);
        if (!reply) {
            continue;
        }
        const int length = xcb_get_property_value_length(reply);
        const QString title =
            QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)), length);
        std::free(reply);
        if (length > 0) {
            return title;
        }
    }
    return std::nullopt;
}

QList<xcb_window_t> XDisplay::windowsTitled(const QString &title) {
    QList<xcb_window_t> found;
    // Only direct children of the root are listed. With no window manager to reparent them, the
    // client's top-level windows are found there.
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree) {
        return found;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        const std::optional<QString> name = titleOf(children[i]);
        if (name && name->startsWith(title)) {
            found.append(children[i]);
        }
    }
    // `children` points into the reply, so the reply is freed only after the loop.
    std::free(tree);
    return found;
}

bool XDisplay::shown(const QString &title) {
    for (const xcb_window_t window : windowsTitled(title)) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        // A window may vanish between the lookup and this request; the null reply then counts as
        // not shown.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) {
            return true;
        }
    }
    return false;
}

bool XDisplay::focused(const QString &title) {
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const xcb_window_t holder = focus ? focus->focus : XCB_NONE;
    std::free(focus);
    // The focus must be on the top-level window itself; a focused child window would not match.
    return windowsTitled(title).contains(holder);
}

bool XDisplay::close(const QString &title) {
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    bool sent = false;
    for (const xcb_window_t window : windowsTitled(title)) {
        // The message a window manager sends: type WM_PROTOCOLS, with WM_DELETE_WINDOW as the
        // first data word and the time as the second. The client decides what to do with it.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        sent = true;
    }
    // xcb queues requests, so without the flush the messages could stay unsent. The result only
    // tells that a window was found and asked, not that it closed.
    xcb_flush(m_connection);
    return sent;
}
