#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// PEM and bare base64 text as it appears inside a profile's inline blocks, read strictly and
// written back in the host's own layout (64 characters a line).

struct ProfileLine {
    int number = 0; // 1-based line number in the profile
    QString text;   // without the line end
};

struct PemSection {
    QString label; // e.g. CERTIFICATE, from "-----BEGIN CERTIFICATE-----"
    QByteArray data;
};

struct PemReading {
    QList<PemSection> sections;
    int problemLine = 0; // set when the text is refused
    QString problem;
};

// What a block may hold: the labels it accepts, and whether free text around the sections (the
// certificate dump some tools write before the PEM) is tolerated and dropped.
struct PemRules {
    QStringList labels;
    bool dropTextOutsideSections = true;
};

// Reads every PEM section. A passphrase-protected key (an ENCRYPTED PRIVATE KEY section or a
// Proc-Type: 4,ENCRYPTED header) is refused with a reason meant for the user. closingLine is
// where an unclosed section or a block without any section is reported.
PemReading readPemSections(const QList<ProfileLine> &lines, const PemRules &rules, int closingLine);

// Base64 in its one canonical form (padding only at the end, no stray bits), or nothing.
std::optional<QByteArray> decodeStrictBase64(const QString &text);

bool isBase64Text(const QString &text);

QStringList wrapBase64(const QByteArray &data);
QStringList writePem(const PemSection &section);

QString passphraseProblem();
