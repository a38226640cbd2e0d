/*
 * Compares two parsed openvpn settings maps and reports what differs. settingChanges pairs each
 * connection entry of the config with the baseline's first entry, and stores with every difference
 * its general name, which has the entry index removed. isNeverChanged expects that general name,
 * so one listed pattern covers a setting in all connection entries.
 */
#include "openvpnSettingsCheck.h"

#include <QRegularExpression>

namespace {

// Matches the index together with the dot after it, so a replacement text has to bring its own
// dot.
const QRegularExpression &connectionEntry() {
    static const QRegularExpression entry(QStringLiteral("^connection\\[[0-9]+\\]\\."));
    return entry;
}

// Entries must be general names: connection.local covers that setting in every entry, while
// connection[0].local would match no general name.
const QStringList &neverChanged() {
    static const QStringList settings{
        "plugin",
        "config",
        "mode",
        "writepid",
        "status_file",
        "status_file_version",
        "log",
        "daemon",
        "inetd",
        "suppress_timestamps",
        "machine_readable_output",
        "up_script",
        "down_script",
        "down_pre",
        "up_restart",
        "up_delay",
        "route_script",
        "ipchange",
        "tls_verify",
        "tls_export_cert",
        "tls_export_peer_cert_dir",
        "client_connect_script",
        "client_disconnect_script",
        "client_crresponse_script",
        "learn_address_script",
        "auth_user_pass_verify_script",
        "auth_user_pass_verify_script_via_file",
        "auth_user_pass_file",
        "auth_token_secret_file",
        "username",
        "groupname",
        "chroot_dir",
        "cd_dir",
        "tmp_dir",
        "nice",
        "mlock",
        "remap_sigusr1",
        "persist_tun",
        "management_addr",
        "management_port",
        "management_user_pass",
        "management_client_user",
        "management_client_group",
        "management_flags",
        "management_write_peer_info_file",
        "dev",
        "dev_type",
        "dev_node",
        "lladdr",
        "topology",
        "ifconfig_local",
        "ifconfig_noexec",
        "route_noexec",
        "mark",
        "shared_secret_file",
        "key_pass_file",
        "genkey",
        "genkey_filename",
        "engine",
        "packet_id_file",
        "tls_server",
        "push_peer_info",
        "tls_crypt_v2_metadata",
        "pkcs11_providers",
        "pkcs11_id",
        "pkcs11_id_management",
        "client_config_dir",
        "ifconfig_pool_persist_filename",
        "connection.local",
        "connection.local_port",
    };
    return settings;
}

} // namespace

QString generalSettingName(const QString &setting) {
    return QString(setting).replace(connectionEntry(), QStringLiteral("connection."));
}

// With the pattern tls_* the star is cut off and tls_verify matches by its prefix; without a star,
// dev matches only dev and not dev_type.
bool matchesSettingPattern(const QString &pattern, const QString &general) {
    return pattern.endsWith(u'*') ? general.startsWith(pattern.chopped(1)) : general == pattern;
}

bool isNeverChanged(const QString &general) {
    return std::any_of(neverChanged().cbegin(), neverChanged().cend(),
                       [&](const QString &pattern) { return matchesSettingPattern(pattern, general); });
}

QString SettingChange::describe() const {
    // One arg call with all three texts fills the places in a single pass, so a value that itself
    // contains %3 is left as it is.
    return QStringLiteral("%1 = %2 (baseline %3)")
        .arg(name, value.join(QStringLiteral(" | ")), before.join(QStringLiteral(" | ")));
}

QList<SettingChange> settingChanges(const OpenvpnSettings &settings, const OpenvpnSettings &baseline) {
    QStringList names = settings.keys();
    // Adds settings only the baseline has, so that one that vanished is reported with an empty
    // value. Connection entries are left out: a baseline with more entries than the config yields
    // no changes for the surplus.
    for (const QString &name : baseline.keys()) {
        if (!settings.contains(name) && !name.startsWith(QLatin1String("connection[")))
            names << name;
    }
    QList<SettingChange> changes;
    for (const QString &name : std::as_const(names)) {
        const QStringList value = settings.value(name);
        // The baseline's counterpart of connection[2].proto is connection[0].proto; other names
        // stay unchanged. A name the baseline lacks gives an empty list.
        const QStringList before =
            baseline.value(QString(name).replace(connectionEntry(), QStringLiteral("connection[0].")));
        if (value != before)
            changes.append({name, generalSettingName(name), value, before});
    }
    return changes;
}
