#pragma once
// Configuration files for burrowd and the ports they point at.

#include <cstdint>
#include <string>

namespace burrowd::test {

// A complete file (the worked example's shape) with our key seed 1 and the peer's seed 2.
std::string exampleConfig(std::uint16_t endpointPort, const std::string& extraInterface = "",
                          const std::string& extraPeer = "");

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeTcpPort();

// A file in the temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& contents);
  ~TempFile();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace burrowd::test
