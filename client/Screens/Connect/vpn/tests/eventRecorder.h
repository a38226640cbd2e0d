#pragma once

#include "eventMessage.h"

#include <QStringList>

#include <memory>

// Collects what an event callback receives; readable ones as EventMessage.
struct EventRecorder {
    QList<EventMessage> events;
    int unreadable = 0;

    // A callback that records into this recorder, for as long as the recorder lives.
    static std::function<void(const QVariant &)> into(const std::shared_ptr<EventRecorder> &recorder)
    {
        return [weak = std::weak_ptr<EventRecorder>(recorder)](const QVariant &value) {
            const auto self = weak.lock();
            if (!self)
                return;
            try {
                self->events.append(EventMessage::fromJson(value));
            } catch (const EventFormatError &) {
                ++self->unreadable;
                throw;
            }
        };
    }

    QStringList statuses() const
    {
        QStringList statuses;
        for (const EventMessage &event : events) {
            if (event.type == QLatin1String("status"))
                statuses << event.status.value_or(QString());
        }
        return statuses;
    }

    QList<EventMessage> ofType(const QString &type) const
    {
        QList<EventMessage> matching;
        for (const EventMessage &event : events) {
            if (event.type == type)
                matching << event;
        }
        return matching;
    }
};
