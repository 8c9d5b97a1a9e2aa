#pragma once
// DNS queries and answers on the wire, built and read by ldns: one question, no EDNS.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"

struct ldns_struct_pkt;

namespace burrowd::netstack {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeAAAA = 28;
inline constexpr std::uint16_t kClassIN = 1;

struct Question {
    std::vector<std::uint8_t> name; // in wire form
    std::uint16_t type = 0;
    std::uint16_t klass = kClassIN;
};

// Fails with "cannot marshal DNS message" for a name that the wire format cannot hold.
Result<Question> makeQuestion(const std::string &name, std::uint16_t type);

struct Request {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> udp;
    std::vector<std::uint8_t> tcp; // the message behind its 16-bit big-endian length
};

Result<Request> newRequest(const Question &question);
std::uint16_t randU16();

// An answer message with a reading position in its answer section.
class DnsAnswer {
public:
    // Empty when the bytes are not a whole DNS message.
    static std::optional<DnsAnswer> parse(std::span<const std::uint8_t> bytes);

    bool response() const;
    std::uint16_t id() const;
    bool truncated() const;
    bool authoritative() const;
    bool recursionAvailable() const;
    int rcode() const;
    std::size_t questionCount() const;
    // The question's name, type and class, when there is one.
    std::optional<Question> question() const;

    std::size_t answerCount() const;
    std::uint16_t answerType(std::size_t index) const;
    // The address of an A or AAAA record, when its body holds one.
    std::optional<std::vector<std::uint8_t>> answerAddress(std::size_t index) const;

    std::size_t position = 0;

private:
    explicit DnsAnswer(std::shared_ptr<ldns_struct_pkt> packet) : packet_(std::move(packet)) {}
    std::shared_ptr<ldns_struct_pkt> packet_;
};

// Whether the answer belongs to the query: response flag, identifier, and the question's type,
// class and name (ASCII letters compared without regard to case).
bool checkResponse(std::uint16_t id, const Question &question, const DnsAnswer &answer);
// The answer's response code and first record, as a resolver judges them.
Status checkHeader(const DnsAnswer &answer);
// Moves the position to the first answer record of the type, or fails with "no such host".
Status skipToAnswer(DnsAnswer &answer, std::uint16_t type);

// Reads the answer records from the position on: A and AAAA addresses go to their lists, other
// records are skipped; false when an address record's body cannot be read.
bool readAddresses(DnsAnswer &answer, std::vector<std::string> &v4, std::vector<std::string> &v6);

} // namespace burrowd::netstack
