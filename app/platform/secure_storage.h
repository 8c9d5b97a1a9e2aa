#pragma once

#include "async/task.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace velto {

// A failure of the platform's secure storage (locked, unavailable, refused).
class SecureStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
