#pragma once
#include <QImage>
#include <QString>

#include <optional>

// The client's tray icon as the tray host sees it over the session bus: a StatusNotifierItem
// whose properties are read and whose methods are called as a tray does on a click.
class TrayItem {
public:
    // An item as the stand-in host records it: "service" or "service/path".
    explicit TrayItem(const QString &registered);

    // The tooltip's title (the toolkit puts the whole tooltip text there); nullopt when the item
    // does not answer.
    std::optional<QString> toolTip() const;
    // The largest of the item's pixmaps; null when it has none or does not answer.
    QImage icon() const;
    // A left click (Activate) or a right click (ContextMenu) at a point of the screen.
    bool click();
    bool rightClick();
    // Chooses the entry of the item's menu with that label, as a click in the shown menu does.
    bool chooseMenuEntry(const QString &label);

private:
    std::optional<QVariant> property(const QString &name) const;
    bool callItem(const QString &method);

    QString m_service;
    QString m_path;
};
