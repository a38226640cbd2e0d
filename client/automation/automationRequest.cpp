#include "automationRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace {

// The members one command takes besides cmd. A member in neither set is refused, so a new one
// needs an entry here as well as code that reads it.
struct CommandShape {
    const char *name;
    AutomationRequest::Kind kind;
    QSet<QString> required;
    QSet<QString> optional;
};

const QList<CommandShape> &shapes() {
    using Kind = AutomationRequest::Kind;
    static const QList<CommandShape> all = {
        {"find", Kind::Find, {"name"}, {"props"}},
        {"click", Kind::Click, {"name"}, {}},
        {"type", Kind::Type, {"name", "text"}, {}},
        {"key", Kind::Key, {"name", "key"}, {}},
        {"action", Kind::Action, {"name", "action"}, {}},
        {"grab", Kind::Grab, {"path"}, {}},
        {"route", Kind::Route, {}, {}},
    };
    return all;
}

std::optional<QString> boundedText(const QJsonValue &value, qsizetype maxChars, bool allowEmpty) {
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    if (text.size() > maxChars || (!allowEmpty && text.isEmpty())) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<AutomationRequest> parseAutomationRequest(const QByteArray &line, QString *error) {
    if (line.size() > AutomationLimits::maxLineBytes) {
        *error = QStringLiteral("line too long");
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QString command = object.value(QStringLiteral("cmd")).toString();
    const auto shape = std::find_if(shapes().begin(), shapes().end(),
                                    [&](const CommandShape &s) { return command == QLatin1String(s.name); });
    if (shape == shapes().end()) {
        *error = QStringLiteral("unknown command");
        return std::nullopt;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &member = it.key();
        if (member != QLatin1String("cmd") && !shape->required.contains(member) &&
            !shape->optional.contains(member)) {
            *error = QStringLiteral("unexpected member: %1").arg(member.left(AutomationLimits::maxNameChars));
            return std::nullopt;
        }
    }
    for (const QString &member : shape->required) {
        if (!object.contains(member)) {
            *error = QStringLiteral("missing member: %1").arg(member);
            return std::nullopt;
        }
    }

    AutomationRequest request;
    request.kind = shape->kind;
    auto take = [&](const char *member, qsizetype maxChars, bool allowEmpty, QString &into) {
        if (!object.contains(QLatin1String(member))) {
            return true;
        }
        const std::optional<QString> text =
            boundedText(object.value(QLatin1String(member)), maxChars, allowEmpty);
        if (!text) {
            *error = QStringLiteral("bad member: %1").arg(QLatin1String(member));
            return false;
        }
        into = *text;
        return true;
    };
    if (!take("name", AutomationLimits::maxNameChars, false, request.name) ||
        !take("text", AutomationLimits::maxTextChars, true, request.text) ||
        !take("key", AutomationLimits::maxNameChars, false, request.key) ||
        !take("action", AutomationLimits::maxNameChars, false, request.action) ||
        !take("path", AutomationLimits::maxPathChars, false, request.path)) {
        return std::nullopt;
    }
    if (object.contains(QStringLiteral("props"))) {
        const QJsonValue props = object.value(QStringLiteral("props"));
        if (!props.isArray() || props.toArray().size() > AutomationLimits::maxProps) {
            *error = QStringLiteral("bad member: props");
            return std::nullopt;
        }
        for (const QJsonValue &prop : props.toArray()) {
            const std::optional<QString> text = boundedText(prop, AutomationLimits::maxNameChars, false);
            if (!text) {
                *error = QStringLiteral("bad member: props");
                return std::nullopt;
            }
            request.props.append(*text);
        }
    }
    if (request.kind == AutomationRequest::Kind::Grab && !request.path.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("the path must be absolute");
        return std::nullopt;
    }
    return request;
}
