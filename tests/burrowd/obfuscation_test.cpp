#include <gtest/gtest.h>

#include "awg/obfuscation.h"

namespace burrowd::awg {
namespace {

// Applies the pairs in order and reports a refused pair without stopping, so the remaining pairs
// are still applied.
Obfuscation with(std::initializer_list<std::pair<const char *, const char *>> values) {
    Obfuscation obfuscation;
    for (const auto &[key, value] : values) {
        const Status status = obfuscation.set(key, value);
        EXPECT_TRUE(status) << key << "=" << value << ": " << status.error().text;
    }
    return obfuscation;
}

TEST(HeaderRange, SingleValuesAndRanges) {
    EXPECT_EQ(parseHeaderRange("7")->low, 7u);
    EXPECT_EQ(parseHeaderRange("7")->high, 7u);
    const auto range = parseHeaderRange("100-200");
    ASSERT_TRUE(range);
    // Two hundred picks check that pick stays within the bounds; they do not check how the picks
    // spread.
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t value = range->pick();
        ASSERT_TRUE(range->contains(value)) << value;
    }
    // The full unsigned 32-bit range is accepted, while 4294967296 below is refused.
    EXPECT_EQ(parseHeaderRange("0-4294967295")->high, 4294967295u);
    for (const char *bad : {"", "-", "5-", "-5", "a", "9-3", "4294967296", "1-2-3", " 5"})
        EXPECT_FALSE(parseHeaderRange(bad)) << bad;
}

TEST(SignaturePacket, RendersTagsInOrder) {
    // Spaces between tags and mixed-case hex are allowed. The sizes are three literal bytes, five
    // digits, four letters, three random bytes and a four-byte time stamp: 3 + 5 + 4 + 3 + 4 = 19.
    const auto packet = SignaturePacket::parse("<b 0xC0FFee><rd 5><rc 4> <r 3><t>");
    ASSERT_TRUE(packet) << packet.error().text;
    EXPECT_EQ(packet->size(), 3u + 5 + 4 + 3 + 4);
    const auto bytes = packet->render();
    ASSERT_EQ(bytes.size(), packet->size());
    EXPECT_EQ(bytes[0], 0xC0);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xEE);
    // Bytes 3..7 come from the digit tag and 8..11 from the letter tag; the random bytes at 12..14
    // are not checked.
    for (std::size_t i = 3; i < 8; ++i) EXPECT_TRUE(bytes[i] >= '0' && bytes[i] <= '9');
    for (std::size_t i = 8; i < 12; ++i) EXPECT_TRUE(std::isalpha(bytes[i]));
    // The time stamp fills bytes 15..18, most significant first, and must lie within five seconds
    // of the clock read here.
    const std::uint32_t stamp = std::uint32_t{bytes[15]} << 24 | bytes[16] << 16 | bytes[17] << 8 | bytes[18];
    EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(std::time(nullptr)), 5.0);
}

TEST(SignaturePacket, RefusesUnknownOrMalformedTags) {
    // Refused: an unknown tag, empty or odd-length hex, hex without 0x, a length that is missing,
    // zero, negative, non-numeric or too large, an argument on the time tag, an unclosed or
    // unopened tag, text after the last tag, and whitespace alone.
    for (const char *bad : {"<x 5>", "<b 0x>", "<b 0xABC>", "<b ABCD>", "<b 0xZZ>", "<r>", "<r 0>", "<r -1>",
                            "<rd abc>", "<t 5>", "<b 0x01", "b 0x01>", "<r 70000>", "<b 0x01> junk", "   "}) {
        EXPECT_FALSE(SignaturePacket::parse(bad)) << bad;
    }
}

struct ValidationCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> values;
    std::string message; // empty: valid
};

class ObfuscationValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(ObfuscationValidation, ChecksTheWholeSet) {
    Obfuscation obfuscation;
    for (const auto &[key, value] : GetParam().values) ASSERT_TRUE(obfuscation.set(key, value)) << key;
    // The MTU of 1280 bounds jmax and the padded message sizes in the cases below.
    const Status status = obfuscation.validate(1280);
    if (GetParam().message.empty()) {
        EXPECT_TRUE(status) << status.error().text;
    } else {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().text, GetParam().message);
    }
}

// s1 passes at 1132 and fails at 1133, so s1 plus the initiation must fit in 1280. With s1 10 and
// s2 66 the padded initiation and response are the same length. With only h4 set to 1-3 the clash
// is with h1, so unset headers keep default values.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObfuscationValidation,
    testing::Values(
        ValidationCase{"Defaults", {}, ""},
        ValidationCase{"TypicalSet",
                       {{"jc", "4"},
                        {"jmin", "40"},
                        {"jmax", "70"},
                        {"s1", "15"},
                        {"s2", "68"},
                        {"h1", "1000-2000"},
                        {"h2", "3000"},
                        {"h3", "4000"},
                        {"h4", "5000-6000"}},
                       ""},
        ValidationCase{"JcAtLimit", {{"jc", "128"}, {"jmin", "1"}, {"jmax", "1280"}}, ""},
        ValidationCase{"TooManyJunk", {{"jc", "129"}}, "jc: не больше 128, а не 129"},
        ValidationCase{"JmaxTooLarge", {{"jmax", "1281"}}, "jmax: не больше 1280, а не 1281"},
        ValidationCase{"JminAboveJmax", {{"jmin", "50"}, {"jmax", "40"}}, "jmin 50 больше jmax 40"},
        ValidationCase{"S1BeyondMtu", {{"s1", "1133"}}, "s1: сообщение с дополнением 1133 не помещается в MTU 1280"},
        ValidationCase{"S1AtMtu", {{"s1", "1132"}}, ""},
        ValidationCase{"S4BeyondMtu", {{"s4", "1249"}}, "s4: сообщение с дополнением 1249 не помещается в MTU 1280"},
        ValidationCase{"S1Plus56IsS2",
                       {{"s1", "10"}, {"s2", "66"}},
                       "s1 + 56 = s2: начало рукопожатия и ответ неразличимы по размеру"},
        ValidationCase{"SameHeaders", {{"h1", "5"}, {"h2", "5"}}, "h1 и h2 пересекаются"},
        ValidationCase{"OverlappingRanges",
                       {{"h1", "100-200"}, {"h2", "300"}, {"h3", "150-160"}, {"h4", "400"}},
                       "h1 и h3 пересекаются"},
        ValidationCase{"DefaultClash", {{"h4", "1-3"}}, "h1 и h4 пересекаются"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Obfuscation, SetRefusesBadValues) {
    Obfuscation obfuscation;
    EXPECT_EQ(obfuscation.set("jc", "four").error().text, "jc: не число: \"four\"");
    EXPECT_EQ(obfuscation.set("s2", "-1").error().text, "s2: не число: \"-1\"");
    EXPECT_FALSE(obfuscation.set("h3", "9-1"));
    EXPECT_FALSE(obfuscation.set("i1", "<q>"));
    EXPECT_TRUE(obfuscation.set("i1", "<r 2>"));
    // With i1 cleared and the junk settings left at their defaults, nothing at all is sent ahead
    // of the handshake.
    EXPECT_TRUE(obfuscation.set("i1", "")) << "an empty value removes the packet";
    EXPECT_TRUE(obfuscation.preludeDatagrams().empty());
}

TEST(Obfuscation, PreludeIsSignaturesThenJunk) {
    // Packets are set out of order and with a gap (i2, i1, i5) to show that they are sent by
    // number and that missing numbers are skipped.
    const Obfuscation obfuscation = with(
        {{"i2", "<b 0x0202>"}, {"i1", "<b 0x01>"}, {"i5", "<b 0x0505>"}, {"jc", "6"}, {"jmin", "10"}, {"jmax", "12"}});
    const auto datagrams = obfuscation.preludeDatagrams();
    ASSERT_EQ(datagrams.size(), 3u + 6);
    EXPECT_EQ(datagrams[0], (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(datagrams[1], (std::vector<std::uint8_t>{2, 2}));
    EXPECT_EQ(datagrams[2], (std::vector<std::uint8_t>{5, 5}));
    for (std::size_t i = 3; i < datagrams.size(); ++i) {
        EXPECT_GE(datagrams[i].size(), 10u);
        EXPECT_LE(datagrams[i].size(), 12u);
    }
}

TEST(Obfuscation, ClassifiesBySizeAndHeader) {
    const Obfuscation obfuscation = with({{"s1", "10"},
                                          {"s2", "20"},
                                          {"s3", "5"},
                                          {"s4", "3"},
                                          {"h1", "100-199"},
                                          {"h2", "200"},
                                          {"h3", "300"},
                                          {"h4", "400-499"}});
    // Padding bytes of 0xAA come first, then a message of the given size whose first four bytes
    // hold the header in little-endian order.
    const auto framed = [](std::size_t padding, std::size_t size, std::uint32_t header) {
        std::vector<std::uint8_t> datagram(padding + size, 0xAA);
        writeLe32(datagram.data() + padding, header);
        return datagram;
    };
    struct Case {
        std::vector<std::uint8_t> datagram;
        std::optional<MessageType> type;
    };
    // A type matches only when the total length is its padding plus its size and the header read
    // right after that padding lies in its range. An h2 header at initiation length fails. Padding
    // 11 with a message one byte shorter gives the same length, but the header is then read at
    // offset 10. Transport takes any length from its minimum upward.
    const Case cases[] = {
        {framed(10, kInitiationSize, 150), MessageType::initiation},
        {framed(10, kInitiationSize, 200), std::nullopt},
        {framed(11, kInitiationSize - 1, 150), std::nullopt},
        {framed(20, kResponseSize, 200), MessageType::response},
        {framed(5, kCookieReplySize, 300), MessageType::cookieReply},
        {framed(3, kTransportMinSize, 499), MessageType::transport},
        {framed(3, 1000, 400), MessageType::transport},
        {framed(3, kTransportMinSize - 1, 400), std::nullopt},
        {framed(3, 1000, 1), std::nullopt},
        {{}, std::nullopt},
        {{1, 2, 3}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto datagram = cases[i].datagram;
        const auto received = obfuscation.classify(datagram);
        ASSERT_EQ(received.has_value(), cases[i].type.has_value()) << "case " << i;
        if (received) {
            EXPECT_EQ(received->type, *cases[i].type) << "case " << i;
        }
    }
}

} // namespace
} // namespace burrowd::awg
