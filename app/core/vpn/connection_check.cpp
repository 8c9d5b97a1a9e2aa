#include "vpn/connection_check.h"

#include "api/http.h"

#include <QElapsedTimer>

#include <numeric>
#include <vector>

namespace velto {

ConnectionCheck::ConnectionCheck(QUrl target, QString caFile)
    : ConnectionCheck(std::move(target), std::move(caFile), Limits{}) {}

ConnectionCheck::ConnectionCheck(QUrl target, QString caFile, Limits limits)
    : target_(std::move(target)), caFile_(std::move(caFile)), limits_(limits) {}

Task<int> ConnectionCheck::direct() {
    // A fresh client per attempt: its connections close with it, so no attempt reuses a
    // connection that an earlier one opened.
    HttpClient client(caFile_);
    HttpRequest request;
    request.url = target_;
    request.openLimit = limits_.open;
    request.headLimit = limits_.head;
    request.totalLimit = limits_.open + limits_.head + limits_.body;
    request.maxBodyBytes = kBodyBytes;
    const HttpResponse response = co_await client.send(std::move(request));
    co_return response.status;
}

Task<CheckResult> ConnectionCheck::checkThroughVpn() {
    std::vector<qint64> latencies;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QElapsedTimer stopwatch;
        stopwatch.start();
        try {
            if (co_await direct() == 204) latencies.push_back(stopwatch.elapsed());
        } catch (const std::exception &) {
            // A failed attempt only lowers the count.
        }
    }
    CheckResult result;
    result.okCount = int(latencies.size());
    if (!latencies.empty()) {
        result.avgMs = int(std::accumulate(latencies.begin(), latencies.end(), qint64(0)) / qint64(latencies.size()));
    }
    co_return result;
}

} // namespace velto
