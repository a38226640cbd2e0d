#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

// Compact JSON text of an object with its members in the given order; members the order does
// not name follow in Qt's order (by key). QJsonObject itself always writes its keys sorted.
QByteArray orderedJson(const QJsonObject &object, const QStringList &order);
