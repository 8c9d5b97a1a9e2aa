/*
 * Checks the JSON round trip of Preferences against a fixture file whose members are all away from
 * their defaults. fromJson must read each member, and toJson must write the fixture back byte for
 * byte. Defaults are written in one fixed member order. Older or damaged files still load, with
 * defaults in place of members that are missing or of the wrong type.
 */
#include "storage/preferences.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace velto;

namespace {

// A file as the app writes it, every member away from its default.
std::string fixture() {
    // VELTO_STORAGE_FIXTURES must expand to a string literal for the concatenation; a missing file
    // throws rather than failing an expectation.
    QFile file(QStringLiteral(VELTO_STORAGE_FIXTURES "/prefs.json"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("fixture prefs.json missing");
    // trimmed drops the file's trailing newline so the text can be compared with dump(), which
    // writes none.
    return file.readAll().trimmed().toStdString();
}

} // namespace

TEST(Preferences, TheFixtureLoadsMemberByMember) {
    const Preferences p = Preferences::fromJson(Json::parse(fixture()));
    EXPECT_TRUE(p.autoConnect);
    EXPECT_TRUE(p.adblock);
    EXPECT_EQ(p.language, "en");
    EXPECT_EQ(p.selected, QStringLiteral("🇫🇮 Финляндия"));
    EXPECT_EQ(p.supportSeen, 41);
    EXPECT_EQ(p.excludedApps, QStringList({"steam.exe", "a b.exe"}));
    EXPECT_EQ(p.presetApps, QStringList({"telegram.exe"}));
    EXPECT_EQ(p.reminderFor, "2026-12-30");
    EXPECT_EQ(p.recentLocations, QStringList({QStringLiteral("🇫🇮 Финляндия"), QStringLiteral("🇳🇱 NL"), "Auto"}));
    DesktopPrefs desktop;
    desktop.closeToTray = false;
    desktop.trayNoticeShown = true;
    desktop.notifyDrop = false;
    desktop.notifySuggestion = false;
    desktop.notifyEnding = false;
    desktop.endingNoticeFor = "2026-12-31";
    desktop.socksFallback = false;
    desktop.killSwitch = false;
    desktop.allowLan = true;
    EXPECT_EQ(p.desktop, desktop);
}

TEST(Preferences, WhatIsWrittenIsTheFixtureByteForByte) {
    // This passes only if fromJson keeps every member and toJson writes them in the fixture's
    // order with the same compact spacing.
    EXPECT_EQ(Preferences::fromJson(Json::parse(fixture())).toJson().dump(), fixture());
}

// The desktop members are written flat at the top level after recentLocations, and killSwitch's
// default is written as null.
TEST(Preferences, DefaultsAreWrittenInTheOriginalOrder) {
    EXPECT_EQ(Preferences().toJson().dump(),
              R"({"autoConnect":false,"selected":null,"language":"ru","supportSeen":0,)"
              R"("excludedApps":[],"presetApps":[],"reminderFor":"","adblock":false,)"
              R"("recentLocations":[],"closeToTray":true,"trayNoticeShown":false,"notifyDrop":true,)"
              R"("notifySuggestion":true,"notifyEnding":true,"endingNoticeFor":"","socksFallback":true,)"
              R"("killSwitch":null,"allowLan":false})");
}

TEST(Preferences, OlderAndDamagedFilesLoad) {
    struct Case {
        const char *file;
        std::function<void(const Preferences &)> check;
    };
    const std::vector<Case> cases = {
        // A file from before the desktop's members: those keep their defaults.
        {R"({"autoConnect":true,"selected":"FI","language":"en","supportSeen":3,"excludedApps":[],"presetApps":[],"reminderFor":"","adblock":false})",
         [](const Preferences &p) {
             EXPECT_TRUE(p.autoConnect);
             EXPECT_EQ(p.selected, QStringLiteral("FI"));
             EXPECT_EQ(p.desktop, DesktopPrefs());
             EXPECT_TRUE(p.recentLocations.isEmpty());
         }},
        {R"({"language":"","selected":null,"killSwitch":"yes"})",
         [](const Preferences &p) {
             // An empty language falls back to "ru", and a killSwitch that is not a boolean reads
             // as unset.
             EXPECT_EQ(p.language, "ru");
             EXPECT_EQ(p.selected, std::nullopt);
             EXPECT_EQ(p.desktop.killSwitch, std::nullopt);
         }},
        {R"({"supportSeen":-7.9,"recentLocations":["a","b","a","c","d","e","f","g"]})",
         [](const Preferences &p) {
             // -7.9 is cut toward zero to -7; recentLocations drops the repeated "a", keeps
             // first-seen order, and is cut to five entries: a, b, c, d, e.
             EXPECT_EQ(p.supportSeen, -7);
             EXPECT_EQ(p.recentLocations, QStringList({"a", "b", "c", "d", "e"}));
         }},
        {R"({"supportSeen":1e300,"closeToTray":0})",
         [](const Preferences &p) {
             // 1e300 is out of int range and reads as 0; closeToTray given the number 0 is not a
             // boolean, so it keeps its default true.
             EXPECT_EQ(p.supportSeen, 0);
             EXPECT_TRUE(p.desktop.closeToTray);
         }},
        {R"([true])", [](const Preferences &p) { EXPECT_EQ(p, Preferences()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Json::parse throws on malformed text, so every case is valid JSON and the damage lies
        // only in types and values.
        c.check(Preferences::fromJson(Json::parse(c.file)));
    }
}
