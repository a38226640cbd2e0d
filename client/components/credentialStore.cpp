#include "credentialStore.h"

#include "pendingSaves.h"
#include "preferenceKeys.h"
#include "storeLogging.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {
QString g_service = QStringLiteral("Orbisgate");

template <typename JobType> std::unique_ptr<JobType, void (*)(JobType *)> makeJob(const QString &key) {
    auto job = std::unique_ptr<JobType, void (*)(JobType *)>(new JobType(g_service),
                                                             [](JobType *j) { j->deleteLater(); });
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}
} // namespace

void CredentialStore::use(const QString &service) {
    g_service = service;
}

void CredentialStore::warmUp() {
    auto *job = new QKeychain::ReadPasswordJob(g_service); // deletes itself when it has finished
    job->setInsecureFallback(false);
    job->setKey(PreferenceKeys::kToken.text);
    job->start();
}

QCoro::Task<std::optional<QString>> CredentialStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcStore).noquote() << "credential store: reading" << key << "failed:" << job->errorString();
        co_return std::nullopt;
    }
    co_return job->textData();
}

QCoro::Task<bool> CredentialStore::write(QString key, QString value) {
    const PendingSaves::Hold saving;
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcStore).noquote() << "credential store: writing" << key << "failed:" << job->errorString();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> CredentialStore::remove(QString key) {
    const PendingSaves::Hold saving;
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        qCWarning(lcStore).noquote() << "credential store: removing" << key
                                     << "failed:" << job->errorString();
        co_return false;
    }
    co_return true;
}
