/*
 * Drives the client over a local socket, one JSON line out and one back. The commands go through
 * call(), which blocks for the answer and turns a lost or late one into an answer that says "ok":
 * false. The waits poll those commands through waitUntil() and keep the last answer for their
 * warning. Once call() has dropped the connection, later commands fail at once until connectTo()
 * succeeds again, and a wait in progress polls on to its own limit.
 */
#include "driverClient.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
QJsonObject failed(const QString &why) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
}
// A missing "ok" counts as false, so an answer that did not parse reads as a refusal.
bool ok(const QJsonObject &answer) {
    return answer.value(QStringLiteral("ok")).toBool();
}
} // namespace

// The deadline is checked only between tries, so the last one may run past it by about half a
// second. A timeout of 0 makes no try.
bool DriverClient::connectTo(const QString &path, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        m_socket.connectToServer(path);
        if (m_socket.waitForConnected(500)) {
            return true;
        }
        // Puts the socket back to unconnected, so that the next connectToServer() starts afresh.
        m_socket.abort();
        QTest::qWait(50); // the interval between tries while the client is still starting; not a sync point
    }
    return false;
}

QJsonObject DriverClient::call(const QJsonObject &command, int timeoutMs) {
    if (m_socket.state() != QLocalSocket::ConnectedState) {
        return failed(QStringLiteral("not connected"));
    }
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and ends the command.
    m_socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    QDeadlineTimer deadline(timeoutMs);
    // Loops because one wait may bring only part of a line. A wait also fails when the peer
    // closes, so the connection can be given up before the limit; the inner check still accepts a
    // whole line that arrived by then.
    while (!m_socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !m_socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            if (!m_socket.canReadLine()) {
                qWarning().noquote() << "the client did not answer"
                                     << QJsonDocument(command).toJson(QJsonDocument::Compact) << "within"
                                     << timeoutMs << "ms; dropping the automation connection";
                m_socket.abort();
                return failed(QStringLiteral("no answer"));
            }
        }
    }
    return QJsonDocument::fromJson(m_socket.readLine()).object();
}

QJsonObject DriverClient::find(const QString &name, const QStringList &props) {
    return call({{QStringLiteral("cmd"), QStringLiteral("find")},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("props"), QJsonArray::fromStringList(props)}});
}

// Undefined when the call failed or the property is absent, which equals neither false nor null.
QJsonValue DriverClient::prop(const QString &name, const QString &prop) {
    return find(name, {prop}).value(QStringLiteral("props")).toObject().value(prop);
}

bool DriverClient::visible(const QString &name) {
    const QJsonObject answer = find(name);
    return answer.value(QStringLiteral("exists")).toBool() &&
           answer.value(QStringLiteral("visible")).toBool();
}

bool DriverClient::click(const QString &name) {
    return ok(call({{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("name"), name}}));
}

// Sends the same command as click() but reads who took the press instead of "ok"; empty when the
// answer does not say.
QString DriverClient::clickTaker(const QString &name) {
    return call({{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("name"), name}})
        .value(QStringLiteral("pressedItem"))
        .toString();
}

bool DriverClient::type(const QString &name, const QString &text) {
    return ok(call({{QStringLiteral("cmd"), QStringLiteral("type")},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("text"), text}}));
}

bool DriverClient::key(const QString &name, const QString &key) {
    return ok(call({{QStringLiteral("cmd"), QStringLiteral("key")},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("key"), key}}));
}

bool DriverClient::action(const QString &name, const QString &action) {
    return ok(call({{QStringLiteral("cmd"), QStringLiteral("action")},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("action"), action}}));
}

bool DriverClient::grab(const QString &path) {
    return ok(call({{QStringLiteral("cmd"), QStringLiteral("grab")}, {QStringLiteral("path"), path}}));
}

QString DriverClient::route() {
    return call({{QStringLiteral("cmd"), QStringLiteral("route")}}).value(QStringLiteral("route")).toString();
}

// The condition is tested before the deadline, so it runs at least once, even with a timeout of 0.
// Its own time is not cut short: a call() begun at 44900 ms of a 45000 ms wait may hold it until
// about 74900 ms.
bool DriverClient::waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(50); // the poll interval: the condition is read again, the pass never rests on it
    }
    return true;
}

bool DriverClient::waitForRoute(const QString &route, int timeoutMs) {
    QJsonObject answer;
    const bool shown = waitUntil(
        [&] {
            // Route and busy flag come from one answer, so they describe the same moment. A
            // missing "busy" counts as settled.
            answer = call({{QStringLiteral("cmd"), QStringLiteral("route")}});
            return answer.value(QStringLiteral("route")).toString() == route &&
                   !answer.value(QStringLiteral("busy")).toBool();
        },
        timeoutMs);
    if (!shown) {
        qWarning().noquote() << "route" << route << "never showed settled within" << timeoutMs
                             << "ms; the last answer:"
                             << QJsonDocument(answer).toJson(QJsonDocument::Compact);
    }
    return shown;
}

// Needs a real false from the client: a failed call gives undefined and does not pass for a hidden
// overlay.
bool DriverClient::waitForOverlayGone(int timeoutMs) {
    return waitForProp(QStringLiteral("overlay"), QStringLiteral("showing"), false, timeoutMs);
}

bool DriverClient::waitAndClick(const QString &name, int timeoutMs) {
    QJsonObject found;
    const bool usable = waitUntil(
        [&] {
            found = find(name);
            return found.value(QStringLiteral("exists")).toBool() &&
                   found.value(QStringLiteral("visible")).toBool() &&
                   found.value(QStringLiteral("enabled")).toBool();
        },
        timeoutMs);
    if (!usable) {
        qWarning().noquote() << name << "never was visible and enabled within" << timeoutMs
                             << "ms; the last answer:" << QJsonDocument(found).toJson(QJsonDocument::Compact);
        return false;
    }
    // The item may change between the last find() and this click, so a refusal is still possible.
    // The overlay is not checked here.
    if (!click(name)) {
        qWarning().noquote() << "the click on" << name << "was refused";
        return false;
    }
    return true;
}

bool DriverClient::waitForProp(const QString &name, const QString &prop, const QJsonValue &value,
                               int timeoutMs) {
    QJsonValue seen;
    const bool came = waitUntil(
        [&] {
            // The parameter hides the method of the same name, hence this->.
            seen = this->prop(name, prop);
            return seen == value;
        },
        timeoutMs);
    if (!came) {
        qWarning().noquote() << name << "." << prop << "never became" << QJsonArray{value} << "within"
                             << timeoutMs << "ms; it was" << QJsonArray{seen};
    }
    return came;
}
