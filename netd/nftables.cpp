/*
 * Runs nft command text through a new libnftables context on each call, with nft's error and
 * output captured in buffers rather than printed. apply, remove and listJson differ only in the
 * output flags and the text they pass to run. Each throws std::runtime_error carrying nft's
 * trimmed message.
 */
#include "nftables.h"

#include <nftables/libnftables.h>

#include <memory>
#include <stdexcept>

#include "kill_switch_rules.h"

namespace netd::nftables {
namespace {

struct ContextFree {
    void operator()(nft_ctx *context) const { nft_ctx_free(context); }
};
using Context = std::unique_ptr<nft_ctx, ContextFree>;

// The context is freed by ContextFree when it leaves scope, including when a later step throws.
Context open(unsigned int outputFlags) {
    Context context(nft_ctx_new(NFT_CTX_DEFAULT));
    if (!context) throw std::runtime_error("nftables: no context");
    nft_ctx_output_set_flags(context.get(), outputFlags);
    // Kept for the message instead of going to our stderr.
    if (nft_ctx_buffer_error(context.get()) != 0 || nft_ctx_buffer_output(context.get()) != 0) {
        throw std::runtime_error("nftables: no buffers");
    }
    return context;
}

// On a nonzero result, throws with the buffered error text minus trailing newlines, or a generic
// text when that is empty. On success, returns the output buffer, or an empty string when there is
// none.
std::string run(unsigned int outputFlags, const std::string &text) {
    const Context context = open(outputFlags);
    if (nft_run_cmd_from_buffer(context.get(), text.c_str()) != 0) {
        const char *error = nft_ctx_get_error_buffer(context.get());
        std::string message = error ? error : "";
        while (!message.empty() && message.back() == '\n') message.pop_back();
        throw std::runtime_error("nftables: " + (message.empty() ? std::string("the commands failed") : message));
    }
    const char *output = nft_ctx_get_output_buffer(context.get());
    return output ? output : "";
}

} // namespace

void apply(const std::string &text) { run(0, text); }

void remove() { run(0, killSwitchRemoval()); }

std::string listJson() { return run(NFT_CTX_OUTPUT_JSON, "list ruleset"); }

} // namespace netd::nftables
