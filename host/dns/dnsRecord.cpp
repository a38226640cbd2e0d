/*
 * Turns the applied DNS state into text lines and back, so that a later host can undo it. The
 * writer emits a line for each piece that is set, and the reader accepts them in any order but at
 * most once each. Reading is all or nothing: one unknown, repeated or malformed line rejects the
 * whole record, so that no cleanup acts on half-understood data.
 */
#include "dnsRecord.h"

#include "networkManagerDns.h"

#include <QRegularExpression>

bool isResolvconfRecordName(const QString &name) {
    // One leading character plus up to 63 more caps the name at 64. Slashes and spaces are
    // excluded, so the name can neither form a path nor split into further fields.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,63}$"));
    return pattern.match(name).hasMatch();
}

QByteArray dnsRecordText(const AppliedDns &applied) {
    QByteArray text;
    if (applied.resolvedLink > 0)
        text += "resolved " + QByteArray::number(applied.resolvedLink) + '\n';
    if (applied.forwarderPid > 0)
        text += "forwarder " + QByteArray::number(applied.forwarderPid) + ' ' +
                applied.forwarderAddress.toString().toLatin1() + '\n';
    if (applied.previousGlobalDns)
        text += "networkmanager " + networkManager::toRecordText(*applied.previousGlobalDns) + '\n';
    if (!applied.resolvconfRecord.isEmpty())
        text += "resolvconf " + applied.resolvconfRecord.toLatin1() + '\n';
    return text;
}

std::optional<AppliedDns> parseDnsRecord(const QByteArray &text, const QString &device) {
    // The writer ends each line with a newline, so text without a final one was cut short and is
    // rejected.
    if (text.size() > kMaxDnsRecordBytes || !text.endsWith('\n'))
        return std::nullopt;
    AppliedDns applied;
    QList<QByteArray> lines = text.split('\n');
    // Splitting "resolved 3\n" gives "resolved 3" and an empty piece after the newline; that piece
    // is dropped, as it would otherwise be rejected as an unknown line.
    lines.removeLast();
    for (const QByteArray &line : lines) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        const QList<QByteArray> values = rest.split(' ');
        bool isNumber = false;
        // Zero doubles as "not seen yet". That works because accepted values are above zero, so a
        // second line of the same kind fails this test and falls through to the rejection.
        if (word == "resolved" && values.size() == 1 && applied.resolvedLink == 0) {
            applied.resolvedLink = values.at(0).toInt(&isNumber);
            if (!isNumber || applied.resolvedLink <= 0)
                return std::nullopt;
        } else if (word == "forwarder" && values.size() == 2 && applied.forwarderPid == 0) {
            applied.forwarderPid = values.at(0).toLongLong(&isNumber);
            applied.forwarderAddress = QHostAddress(QString::fromLatin1(values.at(1)));
            // Text that is not an address leaves a null one, which is not loopback and so is
            // rejected here as well.
            if (!isNumber || applied.forwarderPid <= 1 || !applied.forwarderAddress.isLoopback())
                return std::nullopt;
        } else if (word == "networkmanager" && !applied.previousGlobalDns) {
            // The rest of the line is passed whole, not as split values, because JSON may contain
            // spaces.
            applied.previousGlobalDns = networkManager::fromRecordText(rest);
            if (!applied.previousGlobalDns)
                return std::nullopt;
        } else if (word == "resolvconf" && applied.resolvconfRecord.isEmpty()) {
            // For device "tun0" a bare word gives "tun0.openvpn". A word followed by a space and
            // nothing else gives an empty name, which the check below rejects.
            applied.resolvconfRecord =
                space < 0 ? device + QStringLiteral(".openvpn") : QString::fromLatin1(rest);
            if (!isResolvconfRecordName(applied.resolvconfRecord))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (applied.isEmpty())
        return std::nullopt;
    return applied;
}
