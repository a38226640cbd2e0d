#include "autostartEntry.h"

#include "desktopLogging.h"
#include "loadingOverlay.h"
#include "model/Language.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Characters that make an Exec argument need double quotes.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Characters that must be escaped with a backslash inside the double quotes.
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

// The string escapes of a desktop entry's values, applied after the quoting.
QString escapeStringValue(const QString &text) {
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
} // namespace

AutostartEntry::AutostartEntry(QObject *parent) : QObject(parent) {
    refresh();
}

void AutostartEntry::refresh() {
    const bool present = QFileInfo::exists(filePath());
    if (present != m_enabled) {
        m_enabled = present;
        emit enabledChanged();
    }
}

void AutostartEntry::setEnabled(bool on) {
    if (!(on ? write() : remove())) {
        LoadingOverlay::showError(Language::trans(QStringLiteral("开机启动设置失败")));
    }
    refresh();
}

QString AutostartEntry::filePath() {
    // An XDG_CONFIG_HOME that is unset, empty or relative counts as not set.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base =
        QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/orbisgate.desktop");
}

std::optional<QString> AutostartEntry::execArgument(const QString &program) {
    bool quote = false;
    for (const QChar c : program) {
        const bool escapable = c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
        if ((c.unicode() < 0x20 && !escapable) || c.unicode() == 0x7f) {
            return std::nullopt;
        }
        quote = quote || kReserved.contains(c);
    }
    QString argument;
    for (const QChar c : program) {
        if (c == QLatin1Char('%')) {
            argument += QLatin1String("%%"); // a literal percent, not a field code
        } else {
            if (quote && kEscapedInQuotes.contains(c)) {
                argument += QLatin1Char('\\');
            }
            argument += c;
        }
    }
    if (quote) {
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    }
    return escapeStringValue(argument);
}

std::optional<QByteArray> AutostartEntry::content(const QString &program) {
    const std::optional<QString> argument = execArgument(program);
    if (!argument) {
        return std::nullopt;
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orbisgate\n"
                          "Exec=%1 --hidden\n"
                          "Icon=orbisgate\n"
                          "Terminal=false\n")
        .arg(*argument)
        .toUtf8();
}

bool AutostartEntry::write() {
    const QString path = filePath();
    const std::optional<QByteArray> text = content(QCoreApplication::applicationFilePath());
    if (!text) {
        qCWarning(lcDesktop) << "start at login: the client's path cannot be written in a desktop entry";
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(lcDesktop).noquote() << "start at login: cannot make the folder of" << path;
        return false;
    }
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther) &&
        file.write(*text) == text->size() && file.commit();
    if (!written) {
        qCWarning(lcDesktop).noquote()
            << "start at login: cannot write" << path + QLatin1Char(':') << file.errorString();
    }
    return written;
}

bool AutostartEntry::remove() {
    QFile file(filePath());
    if (!file.exists() || file.remove()) {
        return true;
    }
    qCWarning(lcDesktop).noquote() << "start at login: cannot remove" << file.fileName() + QLatin1Char(':')
                                   << file.errorString();
    return false;
}
