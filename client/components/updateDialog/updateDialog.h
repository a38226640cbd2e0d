#pragma once
#include "components/api.h"
#include "components/progressButtonController.h"

#include <QObject>
#include <QString>

#include <QtQml/qqmlregistration.h>
#include <optional>

class QQuickItem;

// The update dialog offered by the version check: it names the newest version, shows its notes
// and opens the download address. A dialog that cannot be closed stays for the whole run.
namespace updateDialog {

// Set by showUpdateDialog just before the dialog opens, read by that dialog.
inline QString lastVersion;
inline QString content;
inline QString fileUrl;

// The update button's controller, idle from its creation on: the button never spins.
ProgressButtonController *_btnController();

// Stores the texts and opens the dialog above the navigator of `context`; returns at once.
void showUpdateDialog(bool canClose, const QString &content, QQuickItem *context, const QString &fileUrl,
                      const QString &lastVersion);

// Opens the dialog when the version answer asks for it and a full frame stands. Gives the version
// offered, whether or not a frame stood to show it.
std::optional<QString> handleVersionAnswer(const ApiResult &answer);

// Hands a web address to the platform's URL launcher without waiting. Anything but an http or
// https address is refused: the address comes from the network.
bool launchDownload(const QString &address);

} // namespace updateDialog

// The state of the dialog's view: whether it can be closed, the texts and the update action.
class UpdateModalState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool canClose READ canClose WRITE setCanClose NOTIFY canCloseChanged)
    Q_PROPERTY(QString lastVersion READ lastVersion CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(QString fileUrl READ fileUrl CONSTANT)
    Q_PROPERTY(ProgressButtonController *btnController READ btnController CONSTANT)
    Q_PROPERTY(int entranceMs READ entranceMs CONSTANT)

public:
    using QObject::QObject;

    bool canClose() const { return m_canClose; }
    void setCanClose(bool canClose);
    QString lastVersion() const { return updateDialog::lastVersion; }
    QString content() const { return updateDialog::content; }
    QString fileUrl() const { return updateDialog::fileUrl; }
    ProgressButtonController *btnController() const { return updateDialog::_btnController(); }
    int entranceMs() const;

    // The update button: opens the download address; the dialog stays open.
    Q_INVOKABLE void openDownload() const;

signals:
    void canCloseChanged();

private:
    bool m_canClose = false;
};
