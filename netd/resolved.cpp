/*
 * Talks to systemd-resolved on the system bus, opening a new connection per call through Bus,
 * which closes it at scope exit. resolvedSetLink builds a SetLinkDNS message by hand, then calls
 * SetLinkDomains and SetLinkDefaultRoute in that order, stopping at the first failure.
 * resolvedRevertLink sends RevertLink for the link index. Every error becomes text naming
 * systemd-resolved and the method, taken from the bus error's message or else from errno.
 */
#include "resolved.h"

#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <string>

namespace netd {
namespace {

using burrowd::Error;
using burrowd::Status;

constexpr const char *kService = "org.freedesktop.resolve1";
constexpr const char *kPath = "/org/freedesktop/resolve1";
constexpr const char *kManager = "org.freedesktop.resolve1.Manager";

struct Bus {
    sd_bus *bus = nullptr;
    Bus() {
        // On failure bus stays null, and each caller checks it before use.
        if (sd_bus_open_system(&bus) < 0) bus = nullptr;
    }
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

Status failure(const std::string &what, int result, const sd_bus_error *error) {
    std::string text = "systemd-resolved " + what + ": ";
    // sd-bus results are negative errno values, hence -result when no bus error message is set.
    text += error && error->message ? error->message : std::strerror(-result);
    return Error{text};
}

Status call(Bus &bus, const char *method, sd_bus_message *message) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    // A timeout of 0 means sd-bus's default timeout.
    const int result = sd_bus_call(bus.bus, message, 0, &error, &reply);
    Status status;
    if (result < 0) status = failure(method, result, &error);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return status;
}

} // namespace

bool resolvedRuns() {
    Bus bus;
    if (!bus.bus) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int owned = 0;
    const int result = sd_bus_call_method(bus.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", kService);
    // A failed call leaves owned at 0, so an unreachable bus daemon counts as resolved not
    // running.
    if (result >= 0) sd_bus_message_read(reply, "b", &owned);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return result >= 0 && owned;
}

Status resolvedSetLink(int index, const std::vector<asio::ip::address> &servers) {
    Bus bus;
    if (!bus.bus) return Error{"systemd-resolved: no system bus"};
    sd_bus_message *message = nullptr;
    int result = sd_bus_message_new_method_call(bus.bus, &message, kService, kPath, kManager, "SetLinkDNS");
    if (result >= 0) result = sd_bus_message_append(message, "i", index);
    // The array holds one (family, bytes) struct per server: AF_INET with 4 bytes, or AF_INET6
    // with 16.
    if (result >= 0) result = sd_bus_message_open_container(message, 'a', "(iay)");
    for (const auto &server : servers) {
        // Each step runs only while result is non-negative, so the first failure skips the rest
        // and is reported once below.
        if (result < 0) break;
        result = sd_bus_message_open_container(message, 'r', "iay");
        if (result >= 0) result = sd_bus_message_append(message, "i", server.is_v4() ? AF_INET : AF_INET6);
        if (result >= 0 && server.is_v4()) {
            const auto bytes = server.to_v4().to_bytes();
            result = sd_bus_message_append_array(message, 'y', bytes.data(), bytes.size());
        } else if (result >= 0) {
            const auto bytes = server.to_v6().to_bytes();
            result = sd_bus_message_append_array(message, 'y', bytes.data(), bytes.size());
        }
        if (result >= 0) result = sd_bus_message_close_container(message);
    }
    if (result >= 0) result = sd_bus_message_close_container(message);
    if (result < 0) {
        sd_bus_message_unref(message);
        return failure("SetLinkDNS", result, nullptr);
    }
    Status status = call(bus, "SetLinkDNS", message);
    sd_bus_message_unref(message);
    if (!status) return status;

    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The variadic form needs the array length, 1, before its single entry: domain "~." with the
    // routing-only flag true.
    result = sd_bus_call_method(bus.bus, kService, kPath, kManager, "SetLinkDomains", &error, nullptr, "ia(sb)", index,
                                1, "~.", 1);
    if (result < 0) status = failure("SetLinkDomains", result, &error);
    sd_bus_error_free(&error);
    if (!status) return status;
    result =
        sd_bus_call_method(bus.bus, kService, kPath, kManager, "SetLinkDefaultRoute", &error, nullptr, "ib", index, 1);
    if (result < 0) status = failure("SetLinkDefaultRoute", result, &error);
    sd_bus_error_free(&error);
    return status;
}

Status resolvedRevertLink(int index) {
    Bus bus;
    if (!bus.bus) return Error{"systemd-resolved: no system bus"};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result =
        sd_bus_call_method(bus.bus, kService, kPath, kManager, "RevertLink", &error, nullptr, "i", index);
    Status status;
    // A link the kernel has removed is forgotten by resolved already.
    if (result < 0 && !sd_bus_error_has_name(&error, "org.freedesktop.resolve1.NoSuchLink"))
        status = failure("RevertLink", result, &error);
    sd_bus_error_free(&error);
    return status;
}

} // namespace netd
