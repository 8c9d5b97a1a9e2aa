#pragma once

#include "async/task.h"
#include "format/failure.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace velto {

// A failure of the platform's secure storage (locked, unavailable, refused).
class SecureStorageError : public std::runtime_error, public CodedFailure {
public:
    using std::runtime_error::runtime_error;
    explicit SecureStorageError(Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(std::move(failure)) {}
};

// The platform's storage could not be asked at all, with the platform's reason (or ours): the
// app's message prefixes it, and the command line explains what the session lacks.
class SecureStorageUnavailable : public SecureStorageError {
public:
    explicit SecureStorageUnavailable(const std::string &reason)
        : SecureStorageError(
              Failure(FailureCode::SecureStorage, {{QStringLiteral("reason"), QString::fromStdString(reason)}})),
          reason_(reason) {}
    explicit SecureStorageUnavailable(const Failure &reason)
        : SecureStorageError(Failure(FailureCode::SecureStorage, reason)), reason_(russianText(reason).toStdString()) {}
    const std::string &reason() const { return reason_; }

private:
    std::string reason_;
};

// Per-user encrypted key-value storage for the few secrets the app keeps.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    virtual Task<std::optional<QString>> read(QString key) = 0;
    virtual Task<> write(QString key, QString value) = 0;
    virtual Task<> remove(QString key) = 0;
};

} // namespace velto
