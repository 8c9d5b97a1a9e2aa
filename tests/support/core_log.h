#pragma once

#include "json/json.h"

#include <QString>

#include <string>
#include <vector>

namespace velto::testing {

// What the stand-in core library recorded (VELTO_STANDIN_LOG): its requests, oldest first.
class CoreLog {
public:
    explicit CoreLog(QString path) : path_(std::move(path)) {}

    std::vector<Json> requests() const;
    // Just the methods: "runXray", "stopXray", …
    std::vector<std::string> methods() const;
    // The configuration the core was last started with.
    Json lastConfig() const;

private:
    QString path_;
};

} // namespace velto::testing
