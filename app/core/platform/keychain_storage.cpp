/*
 * Each storage call builds a QtKeychain job for the service, awaits its finished signal and then
 * reads the job's error. A missing entry means no value for read and success for remove; any other
 * error throws SecureStorageUnavailable with the platform's text.
 */
#include "platform/keychain_storage.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace velto {
namespace {

// Runs a configured job to its end; the job deletes itself afterwards.
Task<> finish(QKeychain::Job *job) {
    // Auto-delete is set before the start, so the job frees itself once finished and no caller
    // deletes it.
    job->setAutoDelete(true);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QKeychain::Job &job) { throw SecureStorageUnavailable(job.errorString().toStdString()); }

} // namespace

KeychainStorage::KeychainStorage(QString service) : service_(std::move(service)) {}

Task<std::optional<QString>> KeychainStorage::read(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    co_await finish(job);
    // A missing entry is the ordinary answer "nothing stored", not a failure.
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail(*job);
    co_return job->textData();
}

Task<> KeychainStorage::write(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    co_await finish(job);
    if (job->error() != QKeychain::NoError) fail(*job);
}

Task<> KeychainStorage::remove(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    co_await finish(job);
    // Deleting an entry that is not there counts as success, so remove can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail(*job);
}

} // namespace velto
