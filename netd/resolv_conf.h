#pragma once
// /etc/resolv.conf replaced by our name servers, with what was there saved first (in the daemon's
// state folder) and put back exactly: a file with its content and mode, a symbolic link as the same
// link, or nothing. A file that is a mount point (a bind mount target) cannot be renamed over and is
// written in place instead, both ways.

#include <asio/ip/address.hpp>
#include <string>
#include <vector>

#include "support/result.h"

namespace netd {

class ResolvConf {
public:
    ResolvConf(std::string path, std::string backupPath) : path_(std::move(path)), backup_(std::move(backupPath)) {}

    // Saves what is there (unless a saved copy from an unfinished run exists: that one is the original)
    // and writes "nameserver" lines.
    burrowd::Status replace(const std::vector<asio::ip::address> &servers);
    // Puts back the saved state and removes the copy; nothing when there is none.
    burrowd::Status restore();
    bool saved() const;

private:
    std::string path_;
    std::string backup_;
};

} // namespace netd
