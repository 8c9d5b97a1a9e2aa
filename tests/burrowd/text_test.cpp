/*
 * Checks the text helpers: trimming of ASCII and some Unicode space, quoting that escapes control
 * bytes, invalid bytes and some non-printing characters, and splitting of comma lists with
 * trimming.
 */
#include <gtest/gtest.h>

#include "support/text.h"

namespace burrowd {
namespace {

TEST(TrimSpace, TrimsUnicodeSpaceButNotTheByteOrderMark) {
    EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimSpace("\xC2\xA0x\xE3\x80\x80"), "x"); // no-break space, ideographic space
    // The byte order mark counts as content, so it survives trimming.
    EXPECT_EQ(trimSpace("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
    EXPECT_EQ(trimSpace("x\xC2"), "x\xC2") << "a cut sequence is not space";
    EXPECT_EQ(trimSpace("   "), "");
}

TEST(Quote, EscapesWhatDoesNotPrint) {
    struct Case {
        const char *input;
        const char *quoted;
    };
    for (const Case &c : {Case{"plain", "\"plain\""}, Case{"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
                          Case{"tab\there\n", "\"tab\\there\\n\""}, Case{"\x01\x7f", "\"\\x01\\x7f\""},
                          Case{"строка", "\"строка\""}, Case{"\xEF\xBB\xBF[x]", "\"\\ufeff[x]\""},
                          Case{"bad\xFF", "\"bad\\xff\""}, Case{"\xC2\xA0", "\"\\u00a0\""}}) {
        EXPECT_EQ(quote(c.input), c.quoted) << c.input;
    }
}

TEST(SplitList, TrimsAndDropsEmptyPieces) {
    // Each piece is trimmed; empty pieces, including the one after the trailing comma, are
    // dropped.
    EXPECT_EQ(splitList(" a , b,,c ,"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(splitList(" , ,").empty());
    EXPECT_TRUE(splitList("").empty());
}

} // namespace
} // namespace burrowd
