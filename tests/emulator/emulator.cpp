/*
 * Runs one devserver for the whole suite and sends it a "reset" before each test. Control commands
 * go through the Devserver object, while the control state and request log are read with plain
 * GETs on the origin and path split from the VELTO_DEVSERVER_CONTROL setting.
 */
#include "emulator.h"

#include "complete.h"

#include <QProcessEnvironment>

namespace velto::testing {

void EmulatorTest::SetUpTestSuite() { server_ = std::make_unique<devserver_test::Devserver>(); }

void EmulatorTest::TearDownTestSuite() { server_.reset(); }

void EmulatorTest::SetUp() { control({{"action", "reset"}}); }

Settings EmulatorTest::settings() {
    // A default QProcessEnvironment is empty, so Settings::load sees only the keys the server
    // reports and none of the process's own variables.
    QProcessEnvironment env;
    for (const auto &[key, value] : server_->settings()) {
        env.insert(QString::fromStdString(key), QString::fromStdString(value));
    }
    return Settings::load(env);
}

void EmulatorTest::control(const Json &command) { server_->control(command); }

Json EmulatorTest::controlState() {
    auto [origin, controlPath] = devserver_test::splitUrl(server_->setting("VELTO_DEVSERVER_CONTROL"));
    auto res = server_->client(origin)->Get(controlPath);
    // A failed connection (null result) and any non-200 status both throw, so a broken emulator
    // stops the test.
    if (!res || res->status != 200) throw std::runtime_error("the control path is unreachable");
    return Json::parse(res->body);
}

Json EmulatorTest::requests(const std::string &listener, const std::string &path) {
    auto [origin, controlPath] = devserver_test::splitUrl(server_->setting("VELTO_DEVSERVER_CONTROL"));
    httplib::Params params{{"server", listener}, {"path", path}};
    // The listener and path go as query parameters on the "/requests" sub-path of the control
    // path.
    auto res = server_->client(origin)->Get(controlPath + "/requests", params, httplib::Headers{});
    if (!res || res->status != 200) throw std::runtime_error("the request log is unreachable");
    return Json::parse(res->body);
}

Json EmulatorTest::lastBody(const std::string &path) {
    const Json log = requests("api1", apiPath(path));
    // An empty log records a non-fatal failure and returns a null Json, so the caller's own
    // comparison then fails as well.
    if (log.empty()) {
        ADD_FAILURE() << "no request for " << path;
        return Json();
    }
    return log.back()["body"];
}

void EmulatorTest::answer(const std::string &path, int status, const std::string &body) {
    control({{"action", "answer"}, {"path", apiPath(path)}, {"status", status}, {"body", body}});
}

void EmulatorTest::signIn() {
    auto [origin, base] = devserver_test::splitUrl(server_->apiBases().at(0));
    const Json login{{"email", "demo@velto.test"}, {"password", "velto-demo"}};
    auto res = server_->client(origin)->Post(base + "/auth/email/login", login.dump(), "application/json");
    // ASSERT_TRUE in a void helper returns only from signIn; the calling test goes on.
    ASSERT_TRUE(res && res->status == 200) << "sign-in refused";
    complete(tokens_.write(AuthTokens::fromJson(Json::parse(res->body))));
    // Clears the log so the sign-in POST is not counted by the test's later request checks.
    control({{"action", "clear_requests"}});
}

} // namespace velto::testing
