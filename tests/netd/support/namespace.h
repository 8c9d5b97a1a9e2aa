#pragma once
// A network namespace of the test's own (named after its pid) with a veth pair as its uplink and a default
// route in the main table, the dumps that show what a step changed in it, and code run inside it.

#include <functional>
#include <string>

namespace netd::test {

class TestNamespace {
public:
    // Throws when a step fails, leaving nothing behind.
    explicit TestNamespace(const std::string &prefix = "ndt");
    ~TestNamespace();
    const std::string &name() const { return name_; }
    // Addresses, routes of every table, rules and links of both families, and src_valid_mark.
    std::string dump() const;
    // Runs the function on a thread that has entered the namespace (and only the network namespace).
    void run(const std::function<void()> &function) const;

private:
    std::string name_;
};

// A folder in /tmp that every user may read and enter (the helper stand-ins run as nobody), removed
// with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string &path() const { return path_; }
    std::string write(const std::string &name, const std::string &content, int mode = 0644) const;

private:
    std::string path_;
};

std::string readFile(const std::string &path);

} // namespace netd::test
