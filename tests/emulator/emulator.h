#pragma once

#include "api/api_exception.h"
#include "async/task.h"
#include "auth/token_store.h"
#include "complete.h"
#include "json/json.h"
#include "memory_secure_storage.h"
#include "platform/settings.h"

#include "devserver_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velto::testing {

// Tests against velto-devserver over HTTPS on loopback: one server per test suite, put
// back to its demo state before every test.
class EmulatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static devserver_test::Devserver &server() { return *server_; }
    // The app's settings as the emulator printed them.
    static Settings settings();
    static void control(const Json &command);
    // GET of the control path: the listeners, the switches, held answers and live sessions.
    static Json controlState();
    // The requests a listener saw for a path, oldest first.
    static Json requests(const std::string &listener, const std::string &path);
    // The JSON body of the newest request the primary listener saw for an account API path.
    static Json lastBody(const std::string &path);
    // Puts a canned answer on an account API path until the next test.
    static void answer(const std::string &path, int status, const std::string &body);
    // "/api/cabinet" + path, as the emulator's switches name account API paths.
    static std::string apiPath(const std::string &path) { return "/api/cabinet" + path; }

    // Signs the demo account in through the service and stores its tokens; the request log
    // starts empty afterwards.
    void signIn();

    MemorySecureStorage storage_;
    SecureTokenStore tokens_{storage_};

private:
    static inline std::unique_ptr<devserver_test::Devserver> server_;
};

// The ApiException a task ends with; a task that succeeds fails the test.
template <typename T>
ApiException failureOf(Task<T> task) {
    try {
        complete(std::move(task));
    } catch (const ApiException &failure) {
        return failure;
    }
    ADD_FAILURE() << "the call succeeded";
    return ApiException(-1, QString());
}

} // namespace velto::testing
