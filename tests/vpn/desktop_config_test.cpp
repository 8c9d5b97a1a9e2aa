#include "vpn/desktop_config.h"

#include "json/json.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(WithAdblockDns, ReplacesOnlyTheServerList) {
    struct Case {
        const char *config;
        const char *expected;
    } cases[] = {
        {R"({"outbounds":[]})", R"({"outbounds":[],"dns":{"servers":["94.140.14.14","94.140.15.15"]}})"},
        {R"({"dns":null,"log":{}})", R"({"dns":{"servers":["94.140.14.14","94.140.15.15"]},"log":{}})"},
        {R"({"dns":{"hosts":{"a":"1.2.3.4"},"servers":["8.8.8.8"],"queryStrategy":"UseIPv4"},"routing":{}})",
         R"({"dns":{"hosts":{"a":"1.2.3.4"},"servers":["94.140.14.14","94.140.15.15"],"queryStrategy":"UseIPv4"},"routing":{}})"},
    };
    for (const Case &c : cases) EXPECT_EQ(withAdblockDns(c.config), c.expected) << c.config;
}

TEST(WithAdblockDns, RefusesTextThatIsNotAConfiguration) {
    EXPECT_THROW(withAdblockDns("[]"), FormatError);
    EXPECT_THROW(withAdblockDns("{"), FormatError);
}

} // namespace
} // namespace velto
