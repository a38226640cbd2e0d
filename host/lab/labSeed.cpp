/*
 * Turns a base seed in JSON into the seed for one lab run and, in the same pass, collects the
 * accounts the lab's server has to accept. The input is checked first, then the server list is
 * rebuilt, then the users, and the text is written out last, so a refused seed yields no partial
 * result. Nothing is kept between calls, so the program can call it with an empty profile for the
 * accounts alone and again once the lab has its profile.
 */
#include "labSeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qsizetype kMaxSeedBytes = 4 * 1024 * 1024;

// The CA between <ca> and </ca> of a profile, or empty.
QString inlineCa(const QString &profile) {
    const qsizetype start = profile.indexOf(QLatin1String("<ca>\n"));
    const qsizetype end = profile.indexOf(QLatin1String("</ca>"));
    if (start < 0 || end < start)
        return {};
    // The 5 skips the tag and its newline: in "<ca>\nAB\n</ca>" start is 0 and end is 8, so 3
    // characters from index 5 are taken, "AB\n".
    return profile.mid(start + 5, end - start - 5);
}

} // namespace

std::optional<LabSeed> makeLabSeed(const QByteArray &baseSeed, const QString &clientProfile, QString *error) {
    // The lab program reads up to one byte past this same limit, so an oversized file arrives here
    // too long and is refused instead of being parsed cut short.
    if (baseSeed.size() > kMaxSeedBytes) {
        *error = QStringLiteral("the base seed is larger than %1 bytes").arg(kMaxSeedBytes);
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(baseSeed, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the base seed is not a JSON object: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    QJsonObject seed = document.object();
    const QJsonValue servers = seed.value(QLatin1String("servers"));
    const QJsonValue users = seed.value(QLatin1String("users"));
    if (!servers.isArray() || !users.isArray() || users.toArray().isEmpty()) {
        *error = QStringLiteral("the base seed needs a \"servers\" list and at least one user");
        return std::nullopt;
    }

    const QString address = QString::fromLatin1(OpenvpnLab::kServerAddress);
    QJsonArray labServers{QJsonObject{
        {"area", QStringLiteral("实验室 Lab")},
        {"server", address},
        {"bandwidth", QStringLiteral("1G")},
        {"remark", QStringLiteral("OpenVPN 测试服务器 test server")},
        {"sn", QStringLiteral("LAB-OVPN-01")},
        {"security", clientProfile},
        {"caCertificate", inlineCa(clientProfile)},
    }};
    for (const QJsonValue &server : servers.toArray()) {
        // A base entry that already has the lab's address is dropped, so the address is listed
        // once, with the lab's own profile.
        if (server.toObject().value(QLatin1String("server")).toString() != address)
            labServers.append(server);
    }
    seed.insert(QLatin1String("servers"), labServers);

    LabSeed result;
    QJsonArray labUsers;
    for (const QJsonValue &value : users.toArray()) {
        // An entry that is not an object becomes an empty one here and is refused by the check
        // below.
        QJsonObject user = value.toObject();
        const QString tenantCode = user.value(QLatin1String("tenantCode")).toString();
        const QString username = user.value(QLatin1String("username")).toString();
        const QString password = user.value(QLatin1String("password")).toString();
        if (tenantCode.isEmpty() || username.isEmpty() || password.isEmpty()) {
            *error = QStringLiteral("a user of the base seed lacks an enterprise code, a name or a password");
            return std::nullopt;
        }
        // A user without a server list may use every server, the lab's included.
        if (user.contains(QLatin1String("servers"))) {
            // Same rule as for the server list: the lab's address goes first and once. An empty
            // list ends up allowing the lab's server alone.
            QJsonArray allowed{address};
            for (const QJsonValue &server : user.value(QLatin1String("servers")).toArray()) {
                if (server.toString() != address)
                    allowed.append(server);
            }
            user.insert(QLatin1String("servers"), allowed);
        }
        labUsers.append(user);
        result.accounts.append({tenantCode + username, password});
    }
    seed.insert(QLatin1String("users"), labUsers);
    seed.insert(QLatin1String("comment"),
                QStringLiteral("Written by orbisgate-openvpn-lab for one run: the base seed with the lab's "
                               "OpenVPN server in front. Removed when the lab stops."));
    result.json = QJsonDocument(seed).toJson(QJsonDocument::Indented);
    return result;
}
