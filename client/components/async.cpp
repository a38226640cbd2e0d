#include "async.h"

#include <QList>
#include <QMutex>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcTasks, "orbisgate.client.tasks")

namespace Async {

namespace {

struct Registry {
    QMutex mutex;
    QList<const DetachedTask *> running;
};

// Allocated once and never freed: it must outlive every static destructor (see DetachedTask).
Registry &registry() {
    static Registry *const instance = new Registry;
    return *instance;
}

} // namespace

DetachedTask::DetachedTask(const char *taskName) : name(taskName) {
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    r.running.append(this);
}

DetachedTask::~DetachedTask() {
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    r.running.removeOne(this);
}

int runningCount(const char *name) {
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    return int(std::count_if(r.running.cbegin(), r.running.cend(), [name](const DetachedTask *task) {
        return std::strcmp(task->name, name) == 0;
    }));
}

} // namespace Async
