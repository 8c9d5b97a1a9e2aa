#pragma once
// What the daemon has set up, written to its state folder before each change, so that a later run
// (or --cleanup) can undo it after the daemon was killed.

#include <sys/types.h>

#include <optional>
#include <string>

#include "kill_switch_rules.h"
#include "support/result.h"

namespace netd {

struct Record {
    std::string interface;                   // the TUN device's name, once it exists
    bool routing = false;                    // our rules and our table's routes may exist
    std::optional<std::string> srcValidMark; // the value before ours, once we may have changed it
    int resolvedLink = 0;                    // the link systemd-resolved was given our DNS for
    std::string killSwitch;                  // the kill switch's ruleset without the device, when wanted
    KillSwitch killSwitchRules;              // what it was rendered from, to render it again changed
    uid_t killSwitchOwner = 0;               // the uid that wanted it: only it and root may lift it
};

class Journal {
public:
    explicit Journal(std::string folder) : folder_(std::move(folder)) {}
    burrowd::Status save(const Record &record);
    std::optional<Record> load() const;
    void clear();
    std::string resolvBackup() const { return folder_ + "/resolv.conf.saved"; }

private:
    std::string path() const { return folder_ + "/netd-state.json"; }
    std::string folder_;
};

} // namespace netd
