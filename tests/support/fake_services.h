#pragma once

#include "auth/token_store.h"
#include "fakes.h"
#include "memory_secure_storage.h"
#include "storage/local_store.h"
#include "temp_folder.h"

namespace velto::testing {

// Everything an application state is built over: fakes of the services, and a real local
// store in a temporary folder of its own.
struct FakeServices {
    TempFolder folder;
    MemorySecureStorage secure;
    SecureTokenStore tokens{secure};
    FakeAccount account{tokens};
    FileLocalStore store{folder.path()};
    FakeSubscriptions subscriptions;
    FakeUpdates updates;
    FakeEngine engine;
    FakeChecker checker;
};

} // namespace velto::testing
