#pragma once

#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The accessibility tree of this process as a screen reader reads it: over D-Bus from the AT-SPI
// bus, by a reader in a process of its own (atspiReader.py, on libatspi as Orca is), while this
// process's event loop keeps turning so that Qt's bridge can answer it.
namespace BridgeTree {

struct Node {
    int depth = 0;
    QString role; // AT-SPI's role name: "push button", "password text", ...
    QString name;
    QString description;
    QSet<QString> states; // AT-SPI's state nicknames: "showing", "sensitive", "focused", ...
    QStringList actions;
    std::optional<QString> text; // what the node's Text interface gives, when it has one
    QString line;                // the Text interface's line at offset 0
    int characters = 0;

    bool has(const QString &state) const { return states.contains(state); }
    QString describe() const;
};

// Reads the whole tree, printed into the test's output under the title; empty (with a message in
// error) when the reader fails or finds no application of this process on the bus.
QList<Node> read(const QString &title, QString *error);

// Presses the first node of that role and name through the bridge, as a screen reader's user
// does; false (with a message) when the reader fails or finds no such node.
bool press(const QString &role, const QString &name, QString *error);

// The text changes this process broadcasts on the bus, as a listener in another process hears
// them, from the moment listening() is true until stop().
class TextChanges {
public:
    TextChanges();
    ~TextChanges();
    TextChanges(const TextChanges &) = delete;
    TextChanges &operator=(const TextChanges &) = delete;

    // True once the listener is registered on the bus (false with a message when it failed).
    bool listening(QString *error);
    // Every change heard so far: "role \"name\" kind: text", in order.
    QStringList heard();
    void stop();

private:
    QProcess *m_listener;
    QStringList m_lines;
};

} // namespace BridgeTree
