#pragma once

#include "async/task.h"
#include "json/json.h"

#include <QString>
#include <QThreadPool>

#include <optional>
#include <stdexcept>
#include <string>

namespace velto {

class LocalStoreError : public std::runtime_error, public CodedFailure {
public:
    explicit LocalStoreError(Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(std::move(failure)) {}
};

// The preference and subscription files in the application-support folder.
// File work runs on one worker thread of the store's own, so calls complete in the order
// they were made and overlapping writes of one file never interleave.
class FileLocalStore {
public:
    explicit FileLocalStore(QString folder);
    ~FileLocalStore();

    // The preferences as a JSON object; a missing or damaged file reads as {}.
    Task<Json> readPrefs();
    Task<> writePrefs(Json prefs);
    Task<std::optional<std::string>> readSubscription();
    Task<> writeSubscription(std::string body);
    // Never fails: a file that cannot be deleted is left alone.
    Task<> clearSubscription();

    const QString &folder() const { return folder_; }
    QString file(const QString &name) const;

private:
    Task<std::optional<std::string>> read(QString name);
    Task<> write(QString name, std::string text);

    QString folder_;
    QThreadPool worker_;
};

} // namespace velto
