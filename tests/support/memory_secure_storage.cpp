/*
 * An in-memory SecureStorage for tests, where `failing` makes every call throw and an optional
 * gate holds reads.
 */
#include "memory_secure_storage.h"

namespace velto::testing {

Task<std::optional<QString>> MemorySecureStorage::read(QString key) {
    // The gate is awaited before `failing` is checked, so a test can hold a read and make it fail
    // after releasing it.
    if (readGate) co_await readGate->wait();
    if (failing) throw SecureStorageError("хранилище заперто");
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return QString(*it); // a copy: QCoro moves from an lvalue given to co_return
}

Task<> MemorySecureStorage::write(QString key, QString value) {
    if (failing) throw SecureStorageError("хранилище заперто");
    entries.insert(key, value);
    co_return;
}

Task<> MemorySecureStorage::remove(QString key) {
    if (failing) throw SecureStorageError("хранилище заперто");
    entries.remove(key);
    co_return;
}

} // namespace velto::testing
