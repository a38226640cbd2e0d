#pragma once

#include "pemText.h"

#include <QString>
#include <QStringList>

// One inline block of a profile (<ca>...</ca> and the like), read by its kind and written back
// from what was read: PEM and base64 re-wrapped, static keys and fingerprints in one fixed layout,
// header text and comments left out. Nothing of the original lines is copied as it stood.
struct RebuiltBlock {
    QStringList lines;   // the body to write between <tag> and </tag>; empty when refused
    int problemLine = 0; // where the block was refused
    QString problem;
};

// Tags a profile may carry as inline blocks; "connection" is handled by the profile reader.
bool isAllowedInlineBlock(const QString &tag);

// closingLine is the line number of </tag>, where a block that lacks its content is reported.
RebuiltBlock rebuildInlineBlock(const QString &tag, const QList<ProfileLine> &body, int closingLine);
