#include "certificates.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devserver::tls {
namespace {

namespace fs = std::filesystem;

// Lets `std::unique_ptr` release OpenSSL objects through their own free functions.
template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Reports only the oldest queued OpenSSL error, or "no detail" when the queue is empty.
[[noreturn]] void fail(const std::string &what) {
    char reason[256] = "no detail";
    if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, reason, sizeof reason);
    throw std::runtime_error("TLS set-up: " + what + ": " + reason);
}

// OpenSSL calls used here return 1 on success and 0 or a negative value on failure.
void check(int ok, const char *what) {
    if (ok <= 0) fail(what);
}

// Closes the stream on scope exit. A null `f` from a failed open is left alone.
struct File {
    FILE *f;
    ~File() {
        if (f) std::fclose(f);
    }
};

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    return key;
}

// The context names the issuer and subject, so values such as "hash" and "keyid:always" can be
// computed from their keys.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail(std::string("extension ") + value);
    check(X509_add_ext(cert, ext, -1), "add extension");
    X509_EXTENSION_free(ext);
}

Cert newCertificate(EVP_PKEY *key, const char *commonName, long days) {
    Cert cert(X509_new());
    if (!cert) fail("certificate");
    // The value 2 selects X.509 version 3, which the extensions require.
    check(X509_set_version(cert.get(), 2), "version");
    // Random serials: a regenerated CA must never repeat a serial a client has cached.
    BIGNUM *serial = BN_new();
    // 120 random bits.
    check(BN_rand(serial, 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    // Starts one hour in the past, so a client whose clock runs slightly behind still accepts the
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Days are converted to seconds: 3650 for the authority and 397 for the server certificate.
    // The issuer is set by the caller before signing.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    check(X509_set_pubkey(cert.get(), key), "public key");
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Velto devserver"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    return cert;
}

void writePem(const fs::path &path, X509 *cert) {
    File f{std::fopen(path.c_str(), "w")};
    if (!f.f) throw std::runtime_error("cannot write " + path.string());
    check(PEM_write_X509(f.f, cert), "write certificate");
}

void writeKey(const fs::path &path, EVP_PKEY *key) {
    // Created with 0600 before any key byte is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    File f{fdopen(fd, "w")};
    check(PEM_write_PrivateKey(f.f, key, nullptr, nullptr, 0, nullptr, nullptr), "write key");
}

// Returns null both for a missing file and for contents that are not a PEM certificate.
Cert readCert(const fs::path &path) {
    File f{std::fopen(path.c_str(), "r")};
    if (!f.f) return nullptr;
    return Cert(PEM_read_X509(f.f, nullptr, nullptr, nullptr));
}

Key readKey(const fs::path &path) {
    File f{std::fopen(path.c_str(), "r")};
    if (!f.f) return nullptr;
    return Key(PEM_read_PrivateKey(f.f, nullptr, nullptr, nullptr));
}

// Reusable when the leaf is signed by the CA, matches its key and is valid for another day.
bool reusable(const CertificatePaths &p, const fs::path &caKeyPath) {
    Cert ca = readCert(p.caCert), leaf = readCert(p.serverCert);
    Key caKey = readKey(caKeyPath), leafKey = readKey(p.serverKey);
    // Any missing or unreadable file forces regeneration of the whole set.
    if (!ca || !leaf || !caKey || !leafKey) return false;
    EVP_PKEY *caPub = X509_get0_pubkey(ca.get());
    // The server certificate's signature must verify against the authority's public key.
    if (!caPub || X509_verify(leaf.get(), caPub) != 1) return false;
    if (X509_check_private_key(leaf.get(), leafKey.get()) != 1) return false;
    // Both certificates must still be valid 24 hours from now. One expiring within a day triggers
    // a fresh set.
    time_t tomorrow = time(nullptr) + 24 * 3600;
    return X509_cmp_time(X509_get0_notAfter(leaf.get()), &tomorrow) > 0 &&
           X509_cmp_time(X509_get0_notAfter(ca.get()), &tomorrow) > 0;
}

} // namespace

CertificatePaths ensureCertificates(const fs::path &folder) {
    fs::create_directories(folder);
    // Replaces the folder's permissions with owner read, write and execute only.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);

    CertificatePaths paths{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    const fs::path caKeyPath = folder / "ca-key.pem";
    // On reuse, `created` keeps whatever value the struct starts with.
    if (reusable(paths, caKeyPath)) return paths;

    Key caKey = newKey();
    Cert ca = newCertificate(caKey.get(), "Velto devserver local CA", 3650);
    // Self-signed: the issuer is its own subject.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // `pathlen:0` lets this authority sign only end certificates, not further authorities.
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The authority needs this identifier before the server certificate's `keyid:always` below can
    // be derived from it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()), "sign CA");

    Key leafKey = newKey();
    Cert leaf = newCertificate(leafKey.get(), "127.0.0.1", 397);
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get()));
    addExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(leaf.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(leaf.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(leaf.get(), caKey.get(), EVP_sha256()), "sign server certificate");

    // If a write fails partway, the next run's reuse check fails and a complete new set is made.
    writeKey(caKeyPath, caKey.get());
    writeKey(paths.serverKey, leafKey.get());
    writePem(paths.caCert, ca.get());
    writePem(paths.serverCert, leaf.get());
    // Tells the caller the files are new, for example so a fresh authority can be installed in
    // clients.
    paths.created = true;
    return paths;
}

} // namespace devserver::tls
