/*
 * Builds DNS queries with ldns and reads replies through DnsAnswer, which shares ownership of the
 * parsed packet. A caller makes a Question and turns it into a Request with a random identifier,
 * in UDP form and in length-prefixed TCP form. The caller then parses the reply, matches it with
 * checkResponse and judges it with checkHeader. Finally it walks the answer section with
 * skipToAnswer and readAddresses, which both move the answer's public position forward.
 */
#include "netstack/dns_message.h"

#if defined(_WIN32)
#include <ws2tcpip.h> // ldns's headers name socklen_t without bringing in Winsock's
#endif
#include <ldns/ldns.h>
#include <openssl/rand.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <cstdlib>

namespace burrowd::netstack {

namespace {

struct RdfFree {
    void operator()(ldns_rdf *rdf) const { ldns_rdf_deep_free(rdf); }
};
struct PktFree {
    void operator()(ldns_pkt *packet) const { ldns_pkt_free(packet); }
};

// Only A to Z are folded, for example 'Q' (81) to 'q' (113). Label length bytes are at most 63,
// below 'A', so they pass unchanged, and so do bytes from 0x80 up.
char lowerAscii(std::uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

const Error kMarshal{"cannot marshal DNS message"};

} // namespace

// The text length is checked before ldns parses it, and the wire form is checked after. Escapes in
// the text can make the two lengths differ. The class is always IN.
Result<Question> makeQuestion(const std::string &name, std::uint16_t type) {
    if (name.size() > 255) return kMarshal;
    std::unique_ptr<ldns_rdf, RdfFree> rdf(ldns_dname_new_frm_str(name.c_str()));
    if (!rdf || ldns_rdf_size(rdf.get()) > 255) return kMarshal;
    const std::uint8_t *data = ldns_rdf_data(rdf.get());
    return Question{std::vector<std::uint8_t>(data, data + ldns_rdf_size(rdf.get())), type, kClassIN};
}

std::uint16_t randU16() {
    std::uint16_t value = 0;
    // An identifier that could not be drawn at random aborts the process rather than being sent
    // predictable.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) != 1) std::abort();
    return value;
}

Result<Request> newRequest(const Question &question) {
    ldns_rdf *name = ldns_rdf_new_frm_data(LDNS_RDF_TYPE_DNAME, question.name.size(), question.name.data());
    if (!name) return kMarshal;
    // The packet owns the name from here on.
    std::unique_ptr<ldns_pkt, PktFree> packet(ldns_pkt_query_new(name, static_cast<ldns_rr_type>(question.type),
                                                                 static_cast<ldns_rr_class>(question.klass), LDNS_RD));
    if (!packet) return kMarshal;
    Request request;
    // The random identifier replaces whatever id ldns_pkt_query_new gave the packet.
    request.id = randU16();
    ldns_pkt_set_id(packet.get(), request.id);
    std::uint8_t *wire = nullptr;
    std::size_t size = 0;
    // The TCP form prefixes a 16-bit length, so a larger message is refused; the wire buffer is
    // released with std::free on both paths.
    if (ldns_pkt2wire(&wire, packet.get(), &size) != LDNS_STATUS_OK || size > 0xFFFF) {
        std::free(wire);
        return kMarshal;
    }
    request.udp.assign(wire, wire + size);
    std::free(wire);
    // Big-endian length: for example, a 300-byte message gets the prefix 0x01, 0x2C.
    request.tcp = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    request.tcp.insert(request.tcp.end(), request.udp.begin(), request.udp.end());
    return request;
}

std::optional<DnsAnswer> DnsAnswer::parse(std::span<const std::uint8_t> bytes) {
    // Only the question and the answers are read. The additional section is left out: ldns loses a
    // record when that section holds a second TSIG (each replaces the last unfreed), so any server
    // could make every answer leak.
    std::vector<std::uint8_t> wire(bytes.begin(), bytes.end());
    // ARCOUNT lies at bytes 10 and 11 of the 12-byte header. Zeroing it in a private copy makes
    // ldns stop before the additional section. Input shorter than 12 bytes is passed on unchanged
    // for ldns to judge.
    constexpr std::size_t kAdditionalCount = 10;
    if (wire.size() >= kAdditionalCount + 2) wire[kAdditionalCount] = wire[kAdditionalCount + 1] = 0;
    ldns_pkt *packet = nullptr;
    if (ldns_wire2pkt(&packet, wire.data(), wire.size()) != LDNS_STATUS_OK || !packet) return std::nullopt;
    return DnsAnswer(std::shared_ptr<ldns_pkt>(packet, PktFree{}));
}

// These accessors read the header flags and counts straight from the parsed packet.
bool DnsAnswer::response() const { return ldns_pkt_qr(packet_.get()); }
std::uint16_t DnsAnswer::id() const { return ldns_pkt_id(packet_.get()); }
bool DnsAnswer::truncated() const { return ldns_pkt_tc(packet_.get()); }
bool DnsAnswer::authoritative() const { return ldns_pkt_aa(packet_.get()); }
bool DnsAnswer::recursionAvailable() const { return ldns_pkt_ra(packet_.get()); }
int DnsAnswer::rcode() const { return ldns_pkt_get_rcode(packet_.get()); }
std::size_t DnsAnswer::questionCount() const { return ldns_rr_list_rr_count(ldns_pkt_question(packet_.get())); }

// Only the first question is read; its owner name comes out in wire form, which is the form
// makeQuestion produces, so checkResponse can compare them.
std::optional<Question> DnsAnswer::question() const {
    if (questionCount() == 0) return std::nullopt;
    const ldns_rr *rr = ldns_rr_list_rr(ldns_pkt_question(packet_.get()), 0);
    const ldns_rdf *owner = ldns_rr_owner(rr);
    if (!owner) return std::nullopt;
    const std::uint8_t *data = ldns_rdf_data(owner);
    return Question{std::vector<std::uint8_t>(data, data + ldns_rdf_size(owner)),
                    static_cast<std::uint16_t>(ldns_rr_get_type(rr)),
                    static_cast<std::uint16_t>(ldns_rr_get_class(rr))};
}

std::size_t DnsAnswer::answerCount() const { return ldns_rr_list_rr_count(ldns_pkt_answer(packet_.get())); }

// The index must be below answerCount(); the loops in this file keep it there.
std::uint16_t DnsAnswer::answerType(std::size_t index) const {
    return static_cast<std::uint16_t>(ldns_rr_get_type(ldns_rr_list_rr(ldns_pkt_answer(packet_.get()), index)));
}

std::optional<std::vector<std::uint8_t>> DnsAnswer::answerAddress(std::size_t index) const {
    const ldns_rr *rr = ldns_rr_list_rr(ldns_pkt_answer(packet_.get()), index);
    // Any type other than A expects 16 bytes, so this is meant only for A and AAAA records, as
    // readAddresses calls it.
    const std::size_t expected = answerType(index) == kTypeA ? 4 : 16;
    if (ldns_rr_rd_count(rr) != 1) return std::nullopt;
    const ldns_rdf *body = ldns_rr_rdf(rr, 0);
    if (!body || ldns_rdf_size(body) != expected) return std::nullopt;
    const std::uint8_t *data = ldns_rdf_data(body);
    return std::vector<std::uint8_t>(data, data + expected);
}

bool checkResponse(std::uint16_t id, const Question &question, const DnsAnswer &answer) {
    if (!answer.response() || answer.id() != id) return false;
    const auto asked = answer.question();
    if (!asked || asked->type != question.type || asked->klass != question.klass) return false;
    // The names must be the same length and agree byte for byte after case folding.
    return std::equal(asked->name.begin(), asked->name.end(), question.name.begin(), question.name.end(),
                      [](std::uint8_t a, std::uint8_t b) { return lowerAscii(a) == lowerAscii(b); });
}

// The order matters: NXDOMAIN comes first. A lame referral is NOERROR with neither AA nor RA and
// no answers. Any other non-zero code, such as REFUSED, is "server misbehaving".
Status checkHeader(const DnsAnswer &answer) {
    const int rcode = answer.rcode();
    if (rcode == LDNS_RCODE_NXDOMAIN) return Error{"no such host"};
    if (rcode == LDNS_RCODE_NOERROR && !answer.authoritative() && !answer.recursionAvailable() &&
        answer.answerCount() == 0)
        return Error{"lame referral"};
    if (rcode != LDNS_RCODE_NOERROR) return Error{"server misbehaving"};
    return {};
}

// On success the position stays on the matching record, so readAddresses starts from it; otherwise
// it ends at answerCount().
Status skipToAnswer(DnsAnswer &answer, std::uint16_t type) {
    for (; answer.position < answer.answerCount(); ++answer.position)
        if (answer.answerType(answer.position) == type) return {};
    return Error{"no such host"};
}

// Results are appended to v4 and v6, not replacing them. A failure leaves the position on the
// unreadable record; success leaves it at answerCount().
bool readAddresses(DnsAnswer &answer, std::vector<std::string> &v4, std::vector<std::string> &v6) {
    for (; answer.position < answer.answerCount(); ++answer.position) {
        const std::uint16_t type = answer.answerType(answer.position);
        if (type != kTypeA && type != kTypeAAAA) continue;
        const auto bytes = answer.answerAddress(answer.position);
        if (!bytes) return false;
        if (type == kTypeA) {
            asio::ip::address_v4::bytes_type raw;
            // answerAddress has already checked the size, so exactly 4 or 16 bytes fill raw.
            std::copy(bytes->begin(), bytes->end(), raw.begin());
            v4.push_back(asio::ip::address_v4(raw).to_string());
        } else {
            asio::ip::address_v6::bytes_type raw;
            std::copy(bytes->begin(), bytes->end(), raw.begin());
            v6.push_back(asio::ip::address_v6(raw).to_string());
        }
    }
    return true;
}

} // namespace burrowd::netstack
