#pragma once

#include "orderedMap.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

// An event value that cannot be read as an EventMessage.
class EventFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One event of the VPN host: text fields, each read from the key of the same name. A failure event
// carries "code" and "message", a challenge event "text" and "echo", a proxy credentials event
// "proxy", "server", "port" and "retry"; the other types leave them out.
struct EventMessage {
    QString type;
    std::optional<QString> status;
    std::optional<QString> sent;
    std::optional<QString> received;
    std::optional<QString> hour;
    std::optional<QString> minute;
    std::optional<QString> second;
    std::optional<QString> log;
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> text;
    std::optional<QString> echo;
    std::optional<QString> proxy;
    std::optional<QString> server;
    std::optional<QString> port;
    std::optional<QString> retry;

    // From an event map (the codec's map or a QVariantMap). Throws EventFormatError when the
    // value is not a map, "type" is missing or not text, or one of the other keys holds
    // anything but text or null.
    static EventMessage fromJson(const QVariant &value);

    // The keys in their order, an absent field as null.
    channel::OrderedMap toJson() const;

    friend bool operator==(const EventMessage &, const EventMessage &) = default;
};
