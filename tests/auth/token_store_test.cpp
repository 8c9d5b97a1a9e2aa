/*
 * Checks the JSON form of the token triple and the secure store built on it. Encoding writes the
 * keys in a fixed order with an integer lifetime. Decoding accepts keys in any order, ignores
 * extra keys, truncates fractional lifetimes and rejects wrong types or out-of-range numbers with
 * FormatError. The store keeps the whole triple as a single storage entry, and clearing it removes
 * only that entry.
 */
#include "auth/token_store.h"

#include "memory_secure_storage.h"

#include "complete.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;
using testing::MemorySecureStorage;

TEST(AuthTokens, EncodesItsMembersInOrderWithAnIntegerLifetime) {
    AuthTokens tokens{"A", "R", 3600};
    // The exact string is compared, so the key order and the integer form of 3600 are part of the
    // rules.
    EXPECT_EQ(tokens.toJson().dump(), R"({"access_token":"A","refresh_token":"R","expires_in":3600})");
}

TEST(AuthTokens, DecodesNumbersAsTruncatedIntegers) {
    // Fractions are cut toward zero: 59.9 becomes 59 and 3600.0 becomes 3600. Negative lifetimes
    // are accepted, and key order and extra keys do not matter.
    struct Case {
        const char *json;
        std::int64_t expiresIn;
    } cases[] = {
        {R"({"access_token":"A","refresh_token":"R","expires_in":3600})", 3600},
        {R"({"access_token":"A","refresh_token":"R","expires_in":3600.0})", 3600},
        {R"({"access_token":"A","refresh_token":"R","expires_in":59.9})", 59},
        {R"({"expires_in":-1,"refresh_token":"R","access_token":"A","extra":1})", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AuthTokens::fromJson(Json::parse(c.json)), (AuthTokens{"A", "R", c.expiresIn})) << c.json;
    }
}

TEST(AuthTokens, RefusesMalformedValues) {
    // Each case is refused: a list instead of an object, a missing lifetime, a lifetime written as
    // a string, a numeric token, a null token, and 1e300, which does not fit a 64-bit integer.
    const char *cases[] = {
        R"([])",
        R"({"access_token":"A","refresh_token":"R"})",
        R"({"access_token":"A","refresh_token":"R","expires_in":"3600"})",
        R"({"access_token":1,"refresh_token":"R","expires_in":1})",
        R"({"access_token":"A","refresh_token":null,"expires_in":1})",
        R"({"access_token":"A","refresh_token":"R","expires_in":1e300})",
    };
    for (const char *json : cases) EXPECT_THROW(AuthTokens::fromJson(Json::parse(json)), FormatError) << json;
}

TEST(SecureTokenStore, WritesReadsAndClearsTheOneEntry) {
    MemorySecureStorage storage;
    SecureTokenStore store(storage);
    EXPECT_EQ(complete(store.read()), std::nullopt);

    complete(store.write(AuthTokens{"acc", "ref", 900}));
    EXPECT_EQ(storage.entries.value("velto_tokens"),
              QStringLiteral(R"({"access_token":"acc","refresh_token":"ref","expires_in":900})"));
    EXPECT_EQ(complete(store.read()), (AuthTokens{"acc", "ref", 900}));

    // A second write replaces the single entry instead of adding a new one.
    complete(store.write(AuthTokens{"acc2", "ref2", 60}));
    EXPECT_EQ(complete(store.read()), (AuthTokens{"acc2", "ref2", 60}));

    // A second entry is put in storage to show that clear leaves the other keys alone.
    storage.entries.insert("velto_hwid", "0123456789abcdef");
    complete(store.clear());
    EXPECT_FALSE(storage.entries.contains("velto_tokens"));
    EXPECT_TRUE(storage.entries.contains("velto_hwid"));
}

TEST(SecureTokenStore, DamagedEntriesAndStorageFailuresReachTheCaller) {
    MemorySecureStorage storage;
    SecureTokenStore store(storage);
    // Both an entry that is not JSON and one missing members fail as format errors. A failing
    // storage gives its own error type.
    storage.entries.insert("velto_tokens", "not json");
    EXPECT_THROW(complete(store.read()), FormatError);
    storage.entries.insert("velto_tokens", R"({"access_token":"A"})");
    EXPECT_THROW(complete(store.read()), FormatError);
    storage.failing = true;
    EXPECT_THROW(complete(store.read()), SecureStorageError);
}

} // namespace
} // namespace velto
