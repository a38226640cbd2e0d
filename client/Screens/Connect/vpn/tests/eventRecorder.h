#pragma once

#include "eventMessage.h"

#include <QElapsedTimer>
#include <QStringList>

#include <memory>

// Collects what an event callback receives; readable ones as EventMessage, each with the time it
// came on the recorder's own clock.
struct EventRecorder {
    QList<EventMessage> events;
    QList<qint64> arrivalsMs; // beside events: milliseconds on clock when each one came
    int unreadable = 0;
    QElapsedTimer clock = startedClock();

    void clear() {
        events.clear();
        arrivalsMs.clear();
    }

    // A callback that records into this recorder, for as long as the recorder lives.
    static std::function<void(const QVariant &)> into(const std::shared_ptr<EventRecorder> &recorder) {
        return [weak = std::weak_ptr<EventRecorder>(recorder)](const QVariant &value) {
            const auto self = weak.lock();
            if (!self)
                return;
            try {
                self->events.append(EventMessage::fromJson(value));
                self->arrivalsMs.append(self->clock.elapsed());
            } catch (const EventFormatError &) {
                ++self->unreadable;
                throw;
            }
        };
    }

    QStringList statuses() const {
        QStringList statuses;
        for (const EventMessage &event : events) {
            if (event.type == QLatin1String("status"))
                statuses << event.status.value_or(QString());
        }
        return statuses;
    }

    QList<EventMessage> ofType(const QString &type) const {
        QList<EventMessage> matching;
        for (const EventMessage &event : events) {
            if (event.type == type)
                matching << event;
        }
        return matching;
    }

private:
    static QElapsedTimer startedClock() {
        QElapsedTimer started;
        started.start();
        return started;
    }
};
