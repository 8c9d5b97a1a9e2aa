#pragma once

#include <filesystem>
#include <string>

namespace devserver::tls {

struct CertificatePaths {
    std::filesystem::path caCert;     // what clients trust (VELTO_CA_FILE)
    std::filesystem::path serverCert; // leaf for 127.0.0.1 and localhost
    std::filesystem::path serverKey;
    bool created = false; // false when an earlier run's files were reused
};

// Creates a private CA and a loopback server certificate in `folder` on first use and reuses
// them while they are valid. Throws std::runtime_error with OpenSSL's reason on failure.
CertificatePaths ensureCertificates(const std::filesystem::path &folder);

} // namespace devserver::tls
