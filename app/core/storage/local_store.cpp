/*
 * Keeps the preference and subscription files as whole texts in one folder. Every file job runs on
 * the store's single-thread pool and is awaited as a task. A write goes to a ".tmp" sibling, is
 * flushed to disk and is then renamed over the real file, so an interrupted write leaves the
 * previous file in place. A failed write throws LocalStoreError, and a failed read comes back
 * empty.
 */
#include "storage/local_store.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velto {
namespace {

const QString kPrefsFile = QStringLiteral("prefs.json");
const QString kSubscriptionFile = QStringLiteral("subscription.json");

std::filesystem::path nativePath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

// QFile::flush only hands Qt's buffer to the system; fsync or _commit forces it onto the disk
// before the rename makes it visible.
bool flushToDisk(QFile &file) {
    if (!file.flush()) return false;
#if defined(Q_OS_WIN)
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// A missing, unreadable or non-UTF-8 file reads as absent. The decoded text serves only to check
// the encoding; the raw bytes are returned.
std::optional<std::string> readWhole(const QString &path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    return bytes.toStdString();
}

// Absent on success, else what went wrong.
std::optional<Failure> replaceAtomically(const QString &folder, const QString &path, const std::string &text) {
    const QList<std::pair<QString, QString>> named{{QStringLiteral("name"), QFileInfo(path).fileName()}};
    const auto failed = [&](const QString &words) {
        return Failure(FailureCode::StoreNotWritten,
                       named + QList<std::pair<QString, QString>>{{QStringLiteral("reason"), words}});
    };
    // A folder that cannot be made is reported as a FolderNotMade failure nested inside
    // StoreNotWritten.
    if (!QDir().mkpath(folder))
        return Failure(FailureCode::StoreNotWritten,
                       Failure(FailureCode::FolderNotMade, {{QStringLiteral("folder"), folder}}), named);
    // One fixed temporary name is enough because the single worker thread never runs two writes at
    // once.
    const QString temporary = path + QStringLiteral(".tmp");
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failed(file.errorString());
        // A short write or a failed flush stops before the rename, leaving the real file
        // untouched.
        if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !flushToDisk(file)) {
            return failed(file.errorString());
        }
    }
    std::error_code error;
    // The error_code overload reports failure instead of throwing on the worker thread.
    std::filesystem::rename(nativePath(temporary), nativePath(path), error);
    if (error) return failed(QString::fromStdString(error.message()));
    return std::nullopt;
}

// Whether a file went away does not matter to the caller; only that the call has finished.
bool removeQuietly(const QString &path) {
    std::error_code ignored;
    return std::filesystem::remove(nativePath(path), ignored);
}

} // namespace

FileLocalStore::FileLocalStore(QString folder) : folder_(std::move(folder)) { worker_.setMaxThreadCount(1); }

// Pending file jobs finish before folder_ and the pool go away.
FileLocalStore::~FileLocalStore() { worker_.waitForDone(); }

QString FileLocalStore::file(const QString &name) const { return folder_ + u'/' + name; }

Task<std::optional<std::string>> FileLocalStore::read(QString name) {
    co_return co_await QtConcurrent::run(&worker_, readWhole, file(name));
}

Task<> FileLocalStore::write(QString name, std::string text) {
    std::optional<Failure> failure =
        co_await QtConcurrent::run(&worker_, replaceAtomically, folder_, file(name), std::move(text));
    if (failure) throw LocalStoreError(*failure);
}

Task<Json> FileLocalStore::readPrefs() {
    std::optional<std::string> text = co_await read(kPrefsFile);
    if (!text) co_return Json::object();
    // Bad JSON parses, without throwing, to a discarded value, which reads as {} like any other
    // non-object.
    Json prefs = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    co_return prefs.is_object() ? prefs : Json::object();
}

Task<> FileLocalStore::writePrefs(Json prefs) { co_await write(kPrefsFile, prefs.dump()); }

Task<std::optional<std::string>> FileLocalStore::readSubscription() { co_return co_await read(kSubscriptionFile); }

Task<> FileLocalStore::writeSubscription(std::string body) { co_await write(kSubscriptionFile, std::move(body)); }

Task<> FileLocalStore::clearSubscription() {
    // The result of removeQuietly is dropped, so clearing succeeds whether or not a file was
    // there.
    co_await QtConcurrent::run(&worker_, removeQuietly, file(kSubscriptionFile));
}

} // namespace velto
