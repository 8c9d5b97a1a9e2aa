#pragma once

#include "async/task.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace velto {

// A failure of the platform's secure storage (locked, unavailable, refused).
class SecureStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's storage could not be asked at all, with the platform's reason: the app's
// message prefixes it, and the command line explains what the session lacks.
class SecureStorageUnavailable : public SecureStorageError {
public:
    explicit SecureStorageUnavailable(const std::string &reason)
        : SecureStorageError("защищённое хранилище: " + reason), reason_(reason) {}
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
