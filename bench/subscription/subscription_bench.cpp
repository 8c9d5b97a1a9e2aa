// Subscription parsing and the start with a saved subscription, each against a baseline
// measured in the same run (see run-subscription-bench for the ratios).
#include "app_state.h"
#include "api/api_exception.h"
#include "complete.h"
#include "fake_services.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace velto {
namespace {

using namespace velto::testing;

// Locations per document. Every benchmark reports its items as iterations times this count.
constexpr int kLocations = 300;

// One location as the subscription server writes it: a VLESS/Reality outbound with the
// usual routing and DNS sections, about 3.5 KB as the server indents it.
Json realisticLocation(int i) {
    // There are five domain rules, with r = 0 and r = 3 going to block and the rest to direct,
    // plus a final private-address rule.
    Json rules = Json::array();
    for (int r = 0; r < 5; ++r) {
        rules.push_back({{"type", "field"},
                         {"domain",
                          {"geosite:category-ads-all", "domain:ads" + std::to_string(r) + ".example.com",
                           "full:tracker" + std::to_string(r) + ".example.net"}},
                         {"outboundTag", r % 3 == 0 ? "block" : "direct"}});
    }
    rules.push_back({{"type", "field"}, {"ip", {"geoip:private", "10.0.0.0/8"}}, {"outboundTag", "direct"}});
    std::string host = "node" + std::to_string(i) + ".edge.example.org";
    return Json{
        {"remarks", (i == 0        ? std::string("⚡ Авто")
                     : i % 10 == 0 ? "Белые списки " + std::to_string(i)
                                   : "🇩🇪  Германия " + std::to_string(i))},
        {"meta", {{"serverDescription", "Франкфурт · 10 Гбит/с · сервер " + std::to_string(i)}}},
        {"log", {{"loglevel", "warning"}, {"access", "none"}}},
        {"dns",
         {{"servers", {"1.1.1.1", "8.8.8.8", Json{{"address", "https://dns.google/dns-query"}}}},
          {"queryStrategy", "UseIPv4"}}},
        {"inbounds",
         {{{"tag", "socks"},
           {"protocol", "socks"},
           {"listen", "127.0.0.1"},
           {"port", 10808},
           {"settings", {{"udp", true}, {"auth", "noauth"}}},
           {"sniffing", {{"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}}}},
          {{"tag", "http"}, {"protocol", "http"}, {"listen", "127.0.0.1"}, {"port", 10809}}}},
        {"outbounds",
         {{{"tag", "proxy"},
           {"protocol", "vless"},
           {"settings",
            {{"vnext",
              {{{"address", host},
                {"port", 443},
                {"users",
                 {{{"id", "8b9d3c1e-55aa-4f0e-9a0b-7c2d1e0f" + std::to_string(1000 + i)},
                   {"encryption", "none"},
                   {"flow", "xtls-rprx-vision"}}}}}}}}},
           {"streamSettings",
            {{"network", "tcp"},
             {"security", "reality"},
             {"realitySettings",
              {{"serverName", "www.microsoft.com"},
               {"fingerprint", "chrome"},
               {"publicKey", "Zp1mQ5bQbU1kGdSPt8pC4yVw3vC9LxKxM0wCwGQmV1Q"},
               {"shortId", "6ba85179e30d4fc2"},
               {"spiderX", "/"}}}}},
           {"mux", {{"enabled", false}, {"concurrency", -1}}}},
          {{"tag", "direct"}, {"protocol", "freedom"}, {"settings", {{"domainStrategy", "UseIP"}}}},
          {{"tag", "block"}, {"protocol", "blackhole"}, {"settings", {{"response", {{"type", "http"}}}}}}}},
        {"routing", {{"domainStrategy", "IPIfNonMatch"}, {"rules", rules}}},
        {"policy", {{"levels", {{"0", {{"handshake", 4}, {"connIdle", 300}}}}}}},
    };
}

const std::string &body() {
    // The document is built once on first use and shared by every benchmark, so all of them parse
    // identical text.
    static const std::string text = [] {
        Json document = Json::array();
        for (int i = 0; i < kLocations; ++i) document.push_back(realisticLocation(i));
        // It is indented by two spaces, and the size reported as body_kib is that of this indented
        // text.
        return document.dump(2);
    }();
    return text;
}

// Baseline: decoding the same document with the JSON library and nothing else.
void BM_JsonDecodeBaseline(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(body()));
    state.SetItemsProcessed(state.iterations() * kLocations);
    // The document size in KiB is reported next to the timing.
    state.counters["body_kib"] = double(body().size()) / 1024;
}
BENCHMARK(BM_JsonDecodeBaseline)->Unit(benchmark::kMillisecond);

void BM_ParseSubscription(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(parseSubscription(body()));
    state.SetItemsProcessed(state.iterations() * kLocations);
}
BENCHMARK(BM_ParseSubscription)->Unit(benchmark::kMillisecond);

void BM_ParseSubscriptionAndEngineConfigs(benchmark::State &state) {
    for (auto _ : state) {
        // Each location's engine configuration is also built, so the gap to BM_ParseSubscription
        // is the cost of that conversion.
        for (const Location &location : parseSubscription(body())) benchmark::DoNotOptimize(location.engineConfig());
    }
    state.SetItemsProcessed(state.iterations() * kLocations);
}
BENCHMARK(BM_ParseSubscriptionAndEngineConfigs)->Unit(benchmark::kMillisecond);

// A signed-in start without network: preferences, tokens, the failed account call, then the
// saved subscription read and turned into locations.
struct OfflineStart : FakeServices {

    OfflineStart() {
        // The fakes start with a saved subscription, preferences that name a selected location,
        // and stored tokens.
        folder.put("subscription.json", body());
        folder.put("prefs.json", R"({"autoConnect":false,"selected":"🇩🇪 Германия 7","language":"ru"})");
        secure.entries.insert("velto_tokens", R"({"access_token":"a","refresh_token":"r","expires_in":60})");
        // The account call fails with an ApiException of code 0, with an offline message.
        account.meReply.failure = std::make_exception_ptr(ApiException(0, "Сервер недоступен (offline)"));
    }
};

void BM_BootstrapToFirstNotification(benchmark::State &state) {
    // The fakes are made once, outside the timed loop, and each iteration builds a fresh AppState
    // on them.
    OfflineStart start;
    for (auto _ : state) {
        AppState appState(start.account, start.store, start.subscriptions, start.updates, start.engine, start.checker);
        bool notified = false;
        QObject::connect(&appState, &AppState::changed, [&] { notified = true; });
        // The bootstrap starts and events are processed until the first changed() signal; only
        // this part is timed.
        Task<> running = appState.bootstrap();
        while (!notified) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The rest of the bootstrap runs outside the timing, but it still finishes before the next
        // iteration.
        state.PauseTiming();
        complete(running);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BootstrapToFirstNotification)->Unit(benchmark::kMillisecond);

void BM_BootstrapToLocations(benchmark::State &state) {
    OfflineStart start;
    for (auto _ : state) {
        AppState appState(start.account, start.store, start.subscriptions, start.updates, start.engine, start.checker);
        // The whole bootstrap is timed, up to a finished task.
        complete(appState.bootstrap());
        // An iteration counts only if all 300 saved locations arrived.
        if (appState.connection().locations().size() != size_t(kLocations)) state.SkipWithError("locations missing");
    }
}
BENCHMARK(BM_BootstrapToLocations)->Unit(benchmark::kMillisecond);

// Baseline for the start: reading the saved file and parsing it, with no state around it.
void BM_ReadAndParseBaseline(benchmark::State &state) {
    OfflineStart start;
    for (auto _ : state) {
        // This reads through the same fake store and parses the result without any AppState; it is
        // the baseline for BM_BootstrapToLocations.
        auto saved = complete(start.store.readSubscription());
        benchmark::DoNotOptimize(parseSubscription(*saved));
    }
}
BENCHMARK(BM_ReadAndParseBaseline)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velto

int main(int argc, char **argv) {
    // A QCoreApplication must exist before the benchmarks run, since the bootstrap benchmarks
    // process Qt events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
