/*
 * Swaps resolv.conf for nameserver lines and later puts the original back, using a JSON record in
 * the backup file. The record holds the kind (missing, symlink or file), hex-encoded content and
 * link target, the mode, and whether writes must go in place. replace writes the record only when
 * none exists, tries an atomic rename, and falls back to an in-place write after marking the
 * record. restore rebuilds the recorded kind and deletes the record only after it succeeds.
 */
#include "resolv_conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace netd {
namespace {

using burrowd::Error;
using burrowd::Status;
using nlohmann::json;

std::string failed(const std::string &what) { return what + ": " + std::strerror(errno); }

// Returns nullopt only when open fails. A read error just ends the loop, keeping what was read so
// far, and reading stops once past 1 MiB.
std::optional<std::string> readAll(const std::string &path, int flags = 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > (1u << 20)) break; // no real resolv.conf is this long
    }
    ::close(fd);
    return content;
}

// Loops over short and interrupted writes. It succeeds only if every byte is written and fsync
// then succeeds, so the data is on disk before any rename.
bool writeFd(int fd, const std::string &content) {
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// Named for this process and call, so that no other writer beside the target (another daemon in a
// test's mount namespace, over the same /etc) can remove or replace it before the rename.
std::string temporaryBeside(const std::string &path) {
    static std::atomic<unsigned> counter{0};
    return path + ".velto-netd." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

// A new file beside the target, renamed over it.
Status writeAtomically(const std::string &path, const std::string &content, mode_t mode, int *error = nullptr) {
    const std::string temporary = temporaryBeside(path);
    ::unlink(temporary.c_str()); // left by a crashed process that had the same id
    // O_EXCL with O_NOFOLLOW refuses any file or link that already sits at the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        if (error) *error = errno;
        return Error{failed(temporary)};
    }
    ::fchmod(fd, mode); // past the umask
    const bool ok = writeFd(fd, content);
    ::close(fd);
    // errno from the failed write, fsync or rename is copied out, and formatted, before unlink can
    // change it.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = errno;
        const Error failure{failed(path)};
        ::unlink(temporary.c_str());
        return failure;
    }
    return {};
}

Status writeInPlace(const std::string &path, const std::string &content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return Error{failed(path)};
    const bool ok = writeFd(fd, content);
    ::close(fd);
    if (!ok) return Error{failed(path)};
    return {};
}

// Renaming over a mount point fails with EBUSY; a read-only folder around a writable file (systemd's
// ReadWritePaths on the file alone) with EROFS or EACCES: then only the file's content can change.
bool onlyInPlace(int error) {
    return error == EBUSY || error == EROFS || error == EACCES || error == EPERM || error == EXDEV;
}

// Two lowercase digits per byte, high nibble first (0x0a gives "0a"). This lets content that is
// not valid UTF-8 sit in the JSON record.
std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The inverse of hexOf. An odd trailing digit is ignored, so "0a1" gives the single byte 0x0a.
std::string bytesOf(const std::string &hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

} // namespace

bool ResolvConf::saved() const { return ::access(backup_.c_str(), F_OK) == 0; }

Status ResolvConf::replace(const std::vector<asio::ip::address> &servers) {
    if (!saved()) {
        json record;
        struct stat info {};
        // lstat looks at a link itself, not its target. A missing path is recorded as "missing",
        // so restore deletes whatever replace created.
        if (::lstat(path_.c_str(), &info) != 0) {
            if (errno != ENOENT) return Error{failed(path_)};
            record["kind"] = "missing";
        } else if (S_ISLNK(info.st_mode)) {
            // readlink adds no terminator, so the buffer is cut to the returned size.
            std::string target(4096, '\0');
            const ssize_t size = ::readlink(path_.c_str(), target.data(), target.size());
            if (size < 0) return Error{failed(path_)};
            target.resize(static_cast<std::size_t>(size));
            record["kind"] = "symlink";
            record["target"] = hexOf(target);
            // The link's content is read through the link and is empty when the target cannot be
            // read.
            record["content"] = hexOf(readAll(path_).value_or(""));
        } else {
            const auto content = readAll(path_);
            if (!content) return Error{failed(path_)};
            record["kind"] = "file";
            // Only permission bits are kept, to be reapplied through writeAtomically's fchmod on
            // restore.
            record["mode"] = info.st_mode & 07777;
            record["content"] = hexOf(*content);
        }
        record["in_place"] = false;
        if (auto status = writeAtomically(backup_, record.dump() + "\n", 0600); !status) return status;
    }
    std::string content;
    for (const auto &server : servers) content += "nameserver " + server.to_string() + "\n";
    int error = 0;
    auto status = writeAtomically(path_, content, 0644, &error);
    if (status) return {};
    // Any error other than the in-place cases is returned. A mount point or read-only folder goes
    // on to an in-place write.
    if (!onlyInPlace(error)) return status;
    // Recorded before the change, so that a crash in the middle still restores the same way.
    auto record = json::parse(readAll(backup_).value_or(""), nullptr, false);
    if (record.is_discarded()) return Error{"saved resolv.conf unreadable"};
    record["in_place"] = true;
    if (auto saving = writeAtomically(backup_, record.dump() + "\n", 0600); !saving) return saving;
    return writeInPlace(path_, content);
}

Status ResolvConf::restore() {
    const auto text = readAll(backup_);
    // With no record there is nothing to restore, which counts as success.
    if (!text) return {};
    const json record = json::parse(*text, nullptr, false);
    // An unreadable record is deleted, so later restores do not keep failing on it.
    if (record.is_discarded() || !record.is_object() || !record.contains("kind")) {
        ::unlink(backup_.c_str());
        return Error{"saved resolv.conf unreadable; removed"};
    }
    const std::string kind = record.value("kind", "");
    const std::string content = bytesOf(record.value("content", ""));
    Status status;
    // in_place takes precedence over kind: the saved content goes into the existing file whatever
    // kind was recorded.
    if (record.value("in_place", false)) {
        status = writeInPlace(path_, content);
    } else if (kind == "missing") {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) status = Error{failed(path_)};
    } else if (kind == "symlink") {
        // The link is built at a temporary name and renamed, so the path switches in one step.
        const std::string temporary = temporaryBeside(path_);
        ::unlink(temporary.c_str());
        if (::symlink(bytesOf(record.value("target", "")).c_str(), temporary.c_str()) != 0 ||
            ::rename(temporary.c_str(), path_.c_str()) != 0) {
            status = Error{failed(path_)};
            ::unlink(temporary.c_str());
        }
    } else {
        int error = 0;
        // A record without a mode gets 0644. The same in-place fallback as in replace applies.
        status = writeAtomically(path_, content, static_cast<mode_t>(record.value("mode", 0644)), &error);
        if (!status && onlyInPlace(error)) status = writeInPlace(path_, content);
    }
    // The record is removed only after a successful restore, so a failed one can be retried.
    if (!status) return status;
    ::unlink(backup_.c_str());
    return {};
}

} // namespace netd
