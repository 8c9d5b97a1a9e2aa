// xray-standin: the proxy-core library's two C exports for tests and demos. It checks and
// records every request and answers as the core would, but routes no traffic.
//
// Environment:
//   VELTO_STANDIN_LOG=FILE      append every request as one JSON line
//   VELTO_STANDIN_FAIL=TEXT     answer {"success": false, "error": TEXT}
//   VELTO_STANDIN_DELAY_MS=N    take N milliseconds over each "runXray", as a slow core start does
//   VELTO_STANDIN_HOLD=FILE     hold each "runXray" until FILE exists (at most 30 s), so a test
//                               decides when a core start ends
//   VELTO_STANDIN_ANSWER=TEXT   answer TEXT verbatim; the word "null" answers a null pointer

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#if defined(_WIN32)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Json = nlohmann::ordered_json;

std::mutex logMutex;

const char *env(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

char *copyOut(const std::string &text) {
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

std::string failure(const std::string &problem) { return Json{{"success", false}, {"error", problem}}.dump(); }

// Empty when the request is one the core would take, else what is wrong with it.
std::string problemWith(const Json &request) {
    if (!request.is_object()) return "запрос не JSON-объект";
    if (request.value("apiVersion", Json()) != 3) return "apiVersion не 3";
    const Json method = request.value("method", Json());
    if (method == "stopXray") return {};
    if (method != "runXray") return "неизвестный метод " + method.dump();
    const Json payload = request.value("payload", Json());
    if (!payload.is_object() || !payload.contains("xrayJson") || !payload["xrayJson"].is_string())
        return "нет payload.xrayJson";
    Json config = Json::parse(payload["xrayJson"].get<std::string>(), nullptr, false);
    if (!config.is_object()) return "xrayJson не JSON-объект";
    const Json inbounds = config.value("inbounds", Json());
    if (!inbounds.is_array() || inbounds.size() != 1 || !inbounds[0].is_object() ||
        inbounds[0].value("protocol", Json()) != "tun")
        return "в inbounds должен быть ровно один вход tun";
    return {};
}

void record(const std::string &requestText, const Json &request) {
    const char *path = env("VELTO_STANDIN_LOG");
    if (!path) return;
    std::lock_guard lock(logMutex);
    std::ofstream log(path, std::ios::app | std::ios::binary);
    log << (request.is_discarded() ? Json(requestText).dump() : request.dump()) << '\n';
}

} // namespace

STANDIN_EXPORT char *CGoInvoke(char *requestText) {
    const std::string text = requestText ? requestText : "";
    const Json request = Json::parse(text, nullptr, false);
    record(text, request);

    if (const char *answer = env("VELTO_STANDIN_ANSWER")) {
        return std::strcmp(answer, "null") == 0 ? nullptr : copyOut(answer);
    }
    if (const char *delay = env("VELTO_STANDIN_DELAY_MS");
        delay && request.is_object() && request.value("method", Json()) == "runXray") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    if (const char *hold = env("VELTO_STANDIN_HOLD");
        hold && request.is_object() && request.value("method", Json()) == "runXray") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(hold) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (const char *fail = env("VELTO_STANDIN_FAIL")) return copyOut(failure(fail));
    if (std::string problem = problemWith(request); !problem.empty()) return copyOut(failure(problem));
    return copyOut(R"({"success":true})");
}

STANDIN_EXPORT void CGoFree(char *answer) { std::free(answer); }
