// burrowd CONFIG [LISTEN]: brings up the AmneziaWG tunnel described by CONFIG and offers it as a
// SOCKS5 proxy on LISTEN (127.0.0.1:10900 by default) until interrupted.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "awg/logger.h"
#include "platform/descriptor_limit.h"
#include "platform/interrupt.h"
#include "support/debug_log.h"
#include "support/output.h"
#include "tunnel.h"

namespace {

bool readWholeFile(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  errno = error;
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: burrowd CONFIG [LISTEN]\n");
    return 2;
  }
  std::string config;
  if (!readWholeFile(argv[1], config)) {
    std::fprintf(stderr, "burrowd: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  const std::string listen = argc > 2 ? argv[2] : "127.0.0.1:10900";

  if (const auto limit = burrowd::raiseDescriptorLimit())
    burrowd::debugLog("descriptor limit " + std::to_string(*limit));
  burrowd::prepareForInterrupt();
  burrowd::Tunnel tunnel(burrowd::awg::Logger(burrowd::writeLine, "awg: "));
  if (const burrowd::Status started = tunnel.Start(config, listen); !started) {
    burrowd::writeLine("ошибка: " + started.error().text);
    return 1;
  }
  burrowd::writeLine("socks " + listen);
  burrowd::waitForInterrupt();
  tunnel.Stop();
  return 0;
}
