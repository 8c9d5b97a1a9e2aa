/*
 * Tests FileLocalStore against real files in temporary folders. Unusable preference files read as
 * an empty object. Writes go through a ".tmp" sibling that is gone afterwards. The subscription
 * body is kept byte for byte. Write errors reach the caller as LocalStoreError. Each store call
 * returns a task, and complete runs the event loop until that task ends and rethrows its failure.
 */
#include "storage/local_store.h"

#include "temp_folder.h"

#include <QDir>
#include <QFile>
#include "complete.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;
using testing::TempFolder;

// Each case is a prefs.json that exists but holds no usable object; the last check uses a folder
// that was never made, and it also reads as an empty object rather than failing.
TEST(FileLocalStore, UnusablePreferenceFilesReadAsEmpty) {
    struct Case {
        const char *what;
        std::string content;
    } cases[] = {
        {"array", "[1,2]"}, {"broken json", "{\"autoConnect\": tru"},     {"text", "\"ru\""},
        {"empty file", ""}, {"not utf-8", "{\"language\":\"\xff\xfe\"}"},
    };
    for (const Case &c : cases) {
        TempFolder folder;
        folder.put("prefs.json", c.content);
        FileLocalStore store(folder.path());
        EXPECT_EQ(complete(store.readPrefs()), Json::object()) << c.what;
    }
    TempFolder missing;
    FileLocalStore store(missing.file("never/made"));
    EXPECT_EQ(complete(store.readPrefs()), Json::object());
}

TEST(FileLocalStore, WritesPreferencesCompactlyInTheirOrderAndLeavesNoTemporaryFile) {
    TempFolder folder;
    // Neither folder exists yet and the name has a space, so the write must create the whole path
    // itself.
    FileLocalStore store(folder.file("nested/Velto VPN"));
    Json prefs = Json::object();
    prefs["autoConnect"] = false;
    prefs["selected"] = nullptr;
    prefs["language"] = "ru";
    prefs["supportSeen"] = 3;
    complete(store.writePrefs(prefs));

    // The dump is compact and keeps insertion order (autoConnect first, not sorted), and a null
    // member is written rather than dropped.
    EXPECT_EQ(folder.read("nested/Velto VPN/prefs.json"),
              R"({"autoConnect":false,"selected":null,"language":"ru","supportSeen":3})");
    EXPECT_FALSE(folder.exists("nested/Velto VPN/prefs.json.tmp"));
    EXPECT_EQ(complete(store.readPrefs()), prefs);
}

TEST(FileLocalStore, SubscriptionIsKeptByteForByteAndCleared) {
    TempFolder folder;
    FileLocalStore store(folder.path());
    EXPECT_EQ(complete(store.readSubscription()), std::nullopt);

    const std::string body = "[ {\"remarks\" : \"🇩🇪  DE\",\n \"outbounds\":[]} ]\n";
    complete(store.writeSubscription(body));
    EXPECT_EQ(folder.read("subscription.json"), body);
    EXPECT_EQ(complete(store.readSubscription()), body);

    complete(store.clearSubscription());
    EXPECT_FALSE(folder.exists("subscription.json"));
    complete(store.clearSubscription()); // nothing left to delete: still fine
}

TEST(FileLocalStore, ReplacesAStaleTemporaryFile) {
    TempFolder folder;
    folder.put("subscription.json.tmp", std::string(4096, 'x')); // left by a crash
    FileLocalStore store(folder.path());
    // The write has to replace the 4096-byte leftover, not append to it or fail on it.
    complete(store.writeSubscription("[]"));
    EXPECT_EQ(folder.read("subscription.json"), "[]");
    EXPECT_FALSE(folder.exists("subscription.json.tmp"));
}

TEST(FileLocalStore, OverlappingWritesAlwaysLeaveACompleteFile) {
    TempFolder folder;
    FileLocalStore store(folder.path());
    constexpr int kWrites = 200;
    // All 200 writes are started before any is completed, so they can overlap on the same file.
    std::vector<Task<>> writes;
    // Sizes differ so a torn or interleaved write could not pass for a complete one.
    for (int i = 0; i < kWrites; ++i) {
        Json prefs = Json::object();
        prefs["n"] = i;
        // Pad lengths vary from write to write: i = 1 gives 1 + 7919 % 5000 = 2920 'b's, and i = 2
        // gives 1 + 15838 % 5000 = 839 'c's.
        prefs["pad"] = std::string(size_t(1 + (i * 7919) % 5000), 'a' + char(i % 26));
        writes.push_back(store.writePrefs(prefs));
    }
    int completed = 0;
    for (Task<> &write : writes) {
        complete(write);
        ++completed;
        // Every completed write leaves a file that reads back whole.
        Json onDisk = Json::parse(folder.read("prefs.json"));
        ASSERT_TRUE(onDisk.contains("n"));
        // A later write may already have finished by now, so the file may hold a larger n; only
        // the lower bound completed - 1 is certain.
        ASSERT_GE(onDisk["n"].get<int>(), completed - 1);
    }
    EXPECT_EQ(Json::parse(folder.read("prefs.json"))["n"], kWrites - 1);
    EXPECT_FALSE(folder.exists("prefs.json.tmp"));
}

TEST(FileLocalStore, WriteFailuresReachTheCaller) {
    TempFolder folder;
    // A plain file sits where the store's parent folder must go, so creating the folder fails;
    // clearing still succeeds because there is nothing to delete.
    folder.put("occupied", "a file where the folder should be");
    FileLocalStore store(folder.file("occupied/Velto VPN"));
    EXPECT_THROW(complete(store.writeSubscription("[]")), LocalStoreError);
    EXPECT_THROW(complete(store.writePrefs(Json::object())), LocalStoreError);
    EXPECT_NO_THROW(complete(store.clearSubscription()));
}

} // namespace
} // namespace velto
