#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One command of the test driver, read from one line of JSON. The reader is strict: an object
// with a known "cmd" and exactly the members that command takes, each of its type and size.
struct AutomationRequest {
    enum class Kind { Find, Click, Type, Key, Action, Grab, Route };
    Kind kind = Kind::Find;
    QString name;      // objectName of the item (find, click, type, key, action)
    QStringList props; // extra properties to read (find)
    QString text;      // text to type (type)
    QString key;       // key name (key): Down, Up, Return, Tab, Backspace, End, Escape, Space
    QString action;    // accessibility action (action): press or toggle
    QString path;      // absolute PNG file (grab)
};

namespace AutomationLimits {
inline constexpr qsizetype maxLineBytes = 64 * 1024;
inline constexpr qsizetype maxNameChars = 128;
inline constexpr qsizetype maxTextChars = 4096;
inline constexpr qsizetype maxPathChars = 1024;
inline constexpr qsizetype maxProps = 32;
} // namespace AutomationLimits

// Reads one line (without its newline); nullopt with the reason in *error when it is refused.
std::optional<AutomationRequest> parseAutomationRequest(const QByteArray &line, QString *error);
