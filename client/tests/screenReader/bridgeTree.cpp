/*
 * Reads and operates this process's accessibility tree from outside, by running a Python helper
 * with this process's ID and parsing what it prints. Reading and pressing are one-shot runs
 * through runReader, which waits for the helper to end and hands back its output or an error.
 * TextChanges instead keeps a helper running in listen mode and collects its lines. Trees and
 * changes arrive as one JSON object per line, acknowledgements as a plain word.
 */
#include "bridgeTree.h"

#include "testSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

namespace BridgeTree {

namespace {

// Runs the reader with the arguments; its standard output, or nothing (with the reason) when it
// fails. The wait turns the event loop: the bridge that answers the reader runs on it.
std::optional<QByteArray> runReader(const QStringList &arguments, QString *error) {
    QProcess reader;
    // Debian's own Python, which has the GObject bindings of libatspi (python3-gi, python3-pyatspi).
    reader.setProgram(QStringLiteral("/usr/bin/python3"));
    // The macro has to expand to a string literal, because QStringLiteral accepts nothing else.
    reader.setArguments(QStringList{QStringLiteral(ORBISGATE_ATSPI_READER)} + arguments);
    reader.start();
    if (!TestSupport::waitUntil([&] { return reader.state() == QProcess::NotRunning; })) {
        reader.kill();
        // Reaps the killed process, so that the QProcess is not destroyed while its child still
        // runs.
        reader.waitForFinished();
        *error = QStringLiteral("the AT-SPI reader did not finish");
        return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        *error = QStringLiteral("the AT-SPI reader failed: %1")
                     .arg(QString::fromUtf8(reader.readAllStandardError()));
        return std::nullopt;
    }
    return reader.readAllStandardOutput();
}

QString pid() {
    return QString::number(QCoreApplication::applicationPid());
}

} // namespace

// A button at depth 2 gives four spaces, then push button "Menu" [sensitive showing]. The states
// are sorted because a QSet has no stable order, which would make two printed trees hard to
// compare.
QString Node::describe() const {
    QStringList sorted(states.cbegin(), states.cend());
    std::sort(sorted.begin(), sorted.end());
    QString line = QStringLiteral("%1%2 \"%3\"").arg(QString(depth * 2, QLatin1Char(' ')), role, name);
    if (!description.isEmpty()) {
        line += QStringLiteral(" (%1)").arg(description);
    }
    line += QStringLiteral(" [%1]").arg(sorted.join(QLatin1Char(' ')));
    if (text && !text->isEmpty()) {
        line += QStringLiteral(" text \"%1\"").arg(*text);
    }
    if (!actions.isEmpty()) {
        line += QStringLiteral(" actions: %1").arg(actions.join(QStringLiteral(", ")));
    }
    return line;
}

QList<Node> read(const QString &title, QString *error) {
    const std::optional<QByteArray> output = runReader({QStringLiteral("tree"), pid()}, error);
    if (!output) {
        return {};
    }
    QList<Node> nodes;
    QStringList printed;
    for (const QByteArray &line : output->split('\n')) {
        // Splitting leaves an empty piece after a final newline, which would otherwise become a
        // node without role or name.
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        Node node;
        node.depth = entry.value("depth").toInt();
        node.role = entry.value("role").toString();
        node.name = entry.value("name").toString();
        node.description = entry.value("description").toString();
        for (const QJsonValue &state : entry.value("states").toArray()) {
            node.states.insert(state.toString());
        }
        for (const QJsonValue &action : entry.value("actions").toArray()) {
            node.actions << action.toString();
        }
        // The key's presence, not its value, decides whether text is set, so an empty Text
        // interface stays distinct from none at all.
        if (entry.contains("text")) {
            node.text = entry.value("text").toString();
            node.line = entry.value("line").toString();
            node.characters = entry.value("characters").toInt();
        }
        printed << node.describe();
        nodes << node;
    }
    qInfo().noquote() << QStringLiteral("AT-SPI tree of %1:\n%2").arg(title, printed.join(QLatin1Char('\n')));
    if (nodes.isEmpty()) {
        *error = QStringLiteral("the tree of %1 is empty").arg(title);
    }
    return nodes;
}

bool press(const QString &role, const QString &name, QString *error) {
    const std::optional<QByteArray> output = runReader({QStringLiteral("press"), pid(), role, name}, error);
    if (!output) {
        return false;
    }
    // A helper that ends normally may still have pressed nothing, so its answer is checked as well
    // as its exit code.
    if (output->trimmed() != "pressed") {
        *error = QStringLiteral("no %1 \"%2\" to press").arg(role, name);
        return false;
    }
    return true;
}

// Only starts the helper. Changes made before listening() has returned true may go unheard.
TextChanges::TextChanges() : m_listener(new QProcess) {
    m_listener->setProgram(QStringLiteral("/usr/bin/python3"));
    m_listener->setArguments({QStringLiteral(ORBISGATE_ATSPI_READER), QStringLiteral("listen"), pid()});
    m_listener->start();
}

TextChanges::~TextChanges() {
    stop();
    delete m_listener;
}

bool TextChanges::listening(QString *error) {
    // Ends on the first whole line or on the helper's exit, so a helper that dies early does not
    // cost the full timeout.
    const bool ready = TestSupport::waitUntil(
        [&] { return m_listener->state() == QProcess::NotRunning || m_listener->canReadLine(); });
    // Reading the greeting here also takes it out of the stream, which leaves only JSON lines for
    // heard().
    if (!ready || !m_listener->canReadLine() || m_listener->readLine().trimmed() != "listening") {
        *error = QStringLiteral("the AT-SPI listener did not start: %1")
                     .arg(QString::fromUtf8(m_listener->readAllStandardError()));
        return false;
    }
    return true;
}

// Takes whole lines only and adds them to those of earlier calls; a half-received line waits for
// the next call. It does not wait for new output itself, so callers poll it while the event loop
// turns.
QStringList TextChanges::heard() {
    while (m_listener->canReadLine()) {
        const QJsonObject entry = QJsonDocument::fromJson(m_listener->readLine()).object();
        m_lines << QStringLiteral("%1 \"%2\" %3: %4")
                       .arg(entry.value("role").toString(), entry.value("name").toString(),
                            entry.value("kind").toString(), entry.value("text").toString());
    }
    return m_lines;
}

void TextChanges::stop() {
    if (m_listener->state() == QProcess::NotRunning) {
        return;
    }
    // End of input is the helper's cue to finish by itself; killing it is the fallback. Output
    // already received stays readable, so heard() still works after stop().
    m_listener->closeWriteChannel();
    if (!TestSupport::waitUntil([&] { return m_listener->state() == QProcess::NotRunning; })) {
        m_listener->kill();
        m_listener->waitForFinished();
    }
}

} // namespace BridgeTree
