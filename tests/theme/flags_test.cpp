/*
 * Checks that a leading flag emoji is split into a lowercase country code and a name, that a code
 * turns back into its flag, and how the reduce-motion setting is read.
 */
#include "platform/reduce_motion.h"
#include "theme/flags.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(SplitFlag, SplitsALeadingFlagAndKeepsAnythingElseWhole) {
    struct Case {
        QString text;
        std::optional<QString> code;
        QString name;
    };
    // Only a full pair of regional indicators counts as a flag. With one, as in "🇺🇸USA", the text
    // is trimmed and the name follows the pair. Without one, the text comes back whole, leading
    // spaces included, so "  Авто" and a lone "🇩" stay as they are. A flag with nothing after it
    // gives an empty name.
    const Case cases[] = {
        {QStringLiteral("🇩🇪 Germany"), QStringLiteral("de"), QStringLiteral("Germany")},
        {QStringLiteral("Germany"), std::nullopt, QStringLiteral("Germany")},
        {QStringLiteral("  🇺🇸USA "), QStringLiteral("us"), QStringLiteral("USA")},
        {QStringLiteral("🇩x"), std::nullopt, QStringLiteral("🇩x")},
        {QStringLiteral("  🇩"), std::nullopt, QStringLiteral("  🇩")},
        {QStringLiteral("  Авто"), std::nullopt, QStringLiteral("  Авто")},
        {QStringLiteral("🇫🇮"), QStringLiteral("fi"), QString()},
        {QString(), std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SplitFlag split = splitFlag(c.text);
        EXPECT_EQ(split.code, c.code);
        EXPECT_EQ(split.name, c.name);
    }
}

TEST(SplitFlag, EmojiOfACodeIsItsRegionalIndicators) {
    // "xq" shows the letters are mapped one by one, with no check that the code names a real
    // country.
    EXPECT_EQ(flagEmoji(QStringLiteral("de")), QStringLiteral("🇩🇪"));
    EXPECT_EQ(flagEmoji(QStringLiteral("xq")), QStringLiteral("🇽🇶"));
}

TEST(ReduceMotion, ForcedByTheEnvironmentAndReadFromTheDesktopSwitch) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("VELTO_REDUCE_MOTION"), QStringLiteral("1"));
    // The environment variable alone is enough, even with a null first argument.
    EXPECT_TRUE(ReduceMotion(nullptr, env).reduced());

    // A plain "false" output means animations are off, so motion is reduced. Output naming
    // animations enabled means it is not. Text that is not a setting, such as the schema error,
    // gives no answer.
    EXPECT_EQ(ReduceMotion::parseDesktopSetting("false\n"), true);
    EXPECT_EQ(ReduceMotion::parseDesktopSetting("enable-animations: true\n"), false);
    EXPECT_EQ(ReduceMotion::parseDesktopSetting("No such schema “org.gnome.desktop.interface”\n"), std::nullopt);
}

} // namespace
} // namespace velto
