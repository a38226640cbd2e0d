#include "privateSettings.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>

namespace {

// The file mode creation mask of the process, narrowed for one write. QSettings replaces the file
// by renaming a new one into place, so the new file and a new folder are made under this mask.
class PrivateUmask {
public:
    PrivateUmask() : m_previous(::umask(0077)) {}
    ~PrivateUmask() { ::umask(m_previous); }
    PrivateUmask(const PrivateUmask &) = delete;
    PrivateUmask &operator=(const PrivateUmask &) = delete;

private:
    mode_t m_previous;
};

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
std::optional<mode_t> modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

void keepWithin(const QString &path, mode_t allowed) {
    const std::optional<mode_t> mode = modeOf(path);
    if (mode && (*mode & ~allowed) != 0) {
        ::chmod(QFile::encodeName(path).constData(), *mode & allowed);
    }
}
#endif

} // namespace

PrivateSettings::PrivateSettings(const QString &organization, const QString &application)
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, application) {
    tighten(0600); // a file an older version left readable by others
}

PrivateSettings::~PrivateSettings() {
    // QSettings' own destructor would write the last changes without the mask.
    syncPrivately();
}

void PrivateSettings::syncPrivately() {
    const mode_t allowed = fileModeLimit();
    {
        const PrivateUmask mask;
        sync();
    }
    tighten(allowed);
}

bool PrivateSettings::event(QEvent *event) {
    if (event->type() != QEvent::UpdateRequest) {
        return QSettings::event(event);
    }
    const mode_t allowed = fileModeLimit();
    bool handled = false;
    {
        const PrivateUmask mask;
        handled = QSettings::event(event); // the delayed write of changed values
    }
    tighten(allowed);
    return handled;
}

mode_t PrivateSettings::fileModeLimit() const {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The new file does not inherit the old one's mode: a stricter one is put back after the write.
    return modeOf(fileName()).value_or(0600) & 0600;
#else
    return 0600;
#endif
}

void PrivateSettings::tighten(mode_t fileLimit) const {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QFileInfo file(fileName());
    keepWithin(file.absolutePath(), 0700);
    keepWithin(file.absoluteFilePath(), fileLimit);
#else
    Q_UNUSED(fileLimit);
#endif
}
