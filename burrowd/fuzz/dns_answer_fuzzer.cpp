// The DNS answer reader: any bytes from a server are read, judged and searched for addresses without
// a crash, as the resolver does with an answer to an A or AAAA question.

#include <span>
#include <string>
#include <vector>

#include "netstack/dns_message.h"

using namespace burrowd::netstack;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto answer = DnsAnswer::parse(std::span(data, size));
    if (!answer) return 0;
    for (const std::uint16_t type : {kTypeA, kTypeAAAA}) {
        const auto question = makeQuestion("example.com.", type);
        if (!question) continue;
        (void)checkResponse(answer->id(), *question, *answer);
        (void)answer->question();
        DnsAnswer reading = *answer;
        reading.position = 0;
        if (!checkHeader(reading) || !skipToAnswer(reading, type)) continue;
        std::vector<std::string> v4, v6;
        (void)readAddresses(reading, v4, v6);
    }
    return 0;
}
