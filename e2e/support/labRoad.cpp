/*
 * Builds a road whose host runs a real tunnel driver inside the lab's network namespace, and
 * checks what the client leaves behind. The lab's address and password constants go into the
 * backend's seed, and signIn uses the same password, so the two must stay in step.
 * leaksAfterTheClient reads files and output that a running client could still be writing, so it
 * belongs after the client's stop.
 */
#include "labRoad.h"

#include "openvpnLab.h"
#include "secretScan.h"

#include <QDebug>
#include <QJsonArray>

namespace LabRoad {

QString unavailableReason() {
    const QString unavailable = OpenvpnLab::unavailableReason();
    // The prefix is added only to a real reason, because callers read an empty string as "can
    // run".
    return unavailable.isEmpty() ? unavailable
                                 : QStringLiteral("the tunnel road needs the OpenVPN lab: ") + unavailable;
}

bool signIn(E2eStack &stack, const QString &tenant, const QString &user) {
    DriverClient &driver = stack.driver();
    return stack.signIn(user, QString::fromLatin1(OpenvpnLab::kPassword), tenant) &&
           DriverClient::waitUntil(
               [&] { return driver.prop("serverPicker", "displayText").toString() == "实验室 Lab"; });
}

std::unique_ptr<E2eStack> start(const OpenvpnLab &lab, const QString &profile, const QString &tenant,
                                const QString &user) {
    const QJsonObject server{{"area", "实验室 Lab"},
                             {"server", OpenvpnLab::kServerAddress},
                             {"bandwidth", "1G"},
                             {"security", profile}};
    const QJsonObject account{{"tenantCode", tenant},
                              {"username", user},
                              {"password", OpenvpnLab::kPassword},
                              {"connectLimit", 2},
                              {"servers", QJsonArray{OpenvpnLab::kServerAddress}}};
    const QJsonObject seed{
        {"passwordIterations", 1000}, {"servers", QJsonArray{server}}, {"users", QJsonArray{account}}};

    auto stack = std::make_unique<E2eStack>();
    // Replaces the stack's default of 0.05, at which a client's 10 s would last 0.5 s while the
    // real tunnel keeps real time.
    stack->setTimeScale("1");
    if (!stack->startBackend(seed)) {
        // Each program starts only if the one before it did; a failure falls through to the null
        // return, which destroys the stack.
        qWarning() << "the dev backend did not start";
    } else if (!stack->startHost({"--driver", "openvpn", "--runtime-dir", stack->hostDir() + "/openvpn"},
                                 {"ip", "netns", "exec", lab.clientNamespace()})) {
        qWarning() << "the host did not start serving its socket in the lab";
    } else if (!stack->startClient()) {
        qWarning() << "the client did not start serving its automation socket";
    } else {
        return stack;
    }
    return nullptr;
}

QStringList leaksAfterTheClient(E2eStack &stack, const QStringList &secrets) {
    // Both places take the same scope: "abc" gives .config/abc/abc.conf.
    const QString preferences = QStringLiteral(".config/%1/%1.conf").arg(stack.storeScope());
    const SecretScan::TreeScan clientFiles = SecretScan::inTree(stack.clientHome(), {preferences}, secrets);
    return clientFiles.missing + clientFiles.leaks +
           SecretScan::inBytes(QStringLiteral("console output"), stack.consoleOutput(), secrets);
}

} // namespace LabRoad
