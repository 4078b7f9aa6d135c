#include "mysql/security.hpp"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace mysql {
namespace {

constexpr std::array<std::pair<TlsMode, std::string_view>, 5> kTlsModeNames{{
    {TlsMode::kOff, "off"},
    {TlsMode::kPreferred, "preferred"},
    {TlsMode::kRequired, "required"},
    {TlsMode::kVerifyCa, "verify-ca"},
    {TlsMode::kVerifyIdentity, "verify-identity"},
}};

// Methods that never put the password itself on the wire: it goes as a
// hash of a challenge, or (caching_sha2_password and sha256_password)
// inside TLS or encrypted with the server key the settings allow.
constexpr const char* kHashingMethods =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";
// Inside TLS, also the methods that send the password as it is (PAM and
// LDAP accounts use them).
constexpr const char* kMethodsInsideTls =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519,"
    "mysql_clear_password,dialog";

// What stands in for a server key when none may be used: a file the client
// reads but finds no key in, so a login that needs the password fails
// before sending it (and before asking the server for its key).
constexpr std::string_view kNoKey = "no server public key configured\n";

base::Result<std::string> ReadFile(std::string_view setting, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::Fail(
        fmt::format("cannot read {} file {}: {}", setting, path, std::strerror(errno)));
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

base::Result<void> CheckReadable(std::string_view setting, const std::string& path) {
  if (path.empty()) return {};
  if (auto read = ReadFile(setting, path); !read) return base::Fail(read.error());
  return {};
}

bool IsRsaPublicKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return false;
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  const bool rsa = key != nullptr && EVP_PKEY_base_id(key) == EVP_PKEY_RSA;
  EVP_PKEY_free(key);
  return rsa;
}

// An anonymous in-memory file holding `content`, open for this process only.
base::Result<base::UniqueFd> MemoryFile(std::string_view content) {
  base::UniqueFd fd(::memfd_create("database-server-key", MFD_CLOEXEC));
  if (!fd.valid()) return base::Fail(fmt::format("memfd_create: {}", std::strerror(errno)));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::Fail(fmt::format("writing the server key: {}", std::strerror(errno)));
    written += static_cast<std::size_t>(n);
  }
  return fd;
}

// The system's trust store as OpenSSL finds it, SSL_CERT_FILE and
// SSL_CERT_DIR included (an empty one counts as unset).
// Never nothing: with neither a file nor a directory the client would not
// check the certificate at all.
std::pair<std::string, std::string> SystemTrustStore() {
  const auto setting = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  };
  std::string file = setting(X509_get_default_cert_file_env());
  std::string dir = setting(X509_get_default_cert_dir_env());
  if (!file.empty() || !dir.empty()) return {file, dir};
  file = X509_get_default_cert_file();
  return {::access(file.c_str(), R_OK) == 0 ? file : "", X509_get_default_cert_dir()};
}

// What a certificate check's text (OpenSSL's words, passed on by the
// client) means for whoever configured the connection.
std::string_view CertificateCause(std::string_view text, bool ca_configured) {
  const auto has = [text](std::string_view part) {
    return text.find(part) != text.npos;
  };
  if (has("self-signed certificate") || has("self signed certificate") ||
      has("unable to get local issuer") || has("unable to get issuer") ||
      has("unable to verify the first certificate")) {
    return ca_configured ? "the server's certificate was not issued by an authority in DB_TLS_CA"
                         : "the server's certificate was not issued by an authority the system "
                           "trusts (set DB_TLS_CA)";
  }
  if (has("certificate has expired")) return "the server's certificate has expired";
  if (has("certificate is not yet valid")) return "the server's certificate is not yet valid";
  if (has("Validation of SSL server certificate failed")) {
    return "the server's certificate does not name the host in DB_HOST";
  }
  return {};
}

}  // namespace

base::Result<TlsMode> ParseTlsMode(std::string_view text) {
  for (const auto& [mode, name] : kTlsModeNames) {
    if (text == name) return mode;
  }
  return base::Fail(fmt::format(
      "invalid DB_TLS {:?} (off, preferred, required, verify-ca or verify-identity)", text));
}

std::string_view TlsModeName(TlsMode mode) {
  for (const auto& [known, name] : kTlsModeNames) {
    if (known == mode) return name;
  }
  return "?";
}

namespace internal {

base::Result<std::shared_ptr<const Security>> Security::Load(const Config& config) {
  std::shared_ptr<Security> security(new Security());
  const TlsConfig& tls = config.tls;
  security->mode_ = tls.mode;
  if (tls.cert.empty() != tls.key.empty()) {
    return base::Fail("DB_TLS_CERT and DB_TLS_KEY go together: set both or neither");
  }
  for (const auto& [setting, path] :
       {std::pair{"DB_TLS_CA", tls.ca}, {"DB_TLS_CERT", tls.cert}, {"DB_TLS_KEY", tls.key}}) {
    if (auto readable = CheckReadable(setting, path); !readable)
      return base::Fail(readable.error());
  }
  security->cert_ = tls.cert;
  security->key_ = tls.key;
  // The certificate's issuer is checked only where the mode says so.
  if (tls.mode >= TlsMode::kVerifyCa) {
    if (!tls.ca.empty()) {
      security->ca_file_ = tls.ca;
      security->ca_configured_ = true;
    } else {
      std::tie(security->ca_file_, security->ca_path_) = SystemTrustStore();
    }
  }

  std::string key_content(kNoKey);
  if (!config.server_public_key.empty()) {
    auto pem = ReadFile("DB_SERVER_PUBLIC_KEY", config.server_public_key);
    if (!pem) return base::Fail(pem.error());
    if (!IsRsaPublicKey(*pem)) {
      return base::Fail(fmt::format("DB_SERVER_PUBLIC_KEY file {} holds no RSA public key (PEM)",
                                    config.server_public_key));
    }
    key_content = std::move(*pem);
    security->key_configured_ = true;
  } else if (config.get_server_public_key) {
    return std::shared_ptr<const Security>(std::move(security));
  }
  // The client reads the key from a path each time it needs it: a file of
  // this process's own, which nobody can swap or remove meanwhile.
  auto file = MemoryFile(key_content);
  if (!file) return base::Fail(file.error());
  security->key_file_ = fmt::format("/proc/self/fd/{}", file->get());
  security->key_fd_ = std::move(*file);
  return std::shared_ptr<const Security>(std::move(security));
}

bool Security::AsksForTls() const {
  switch (mode_) {
    case TlsMode::kOff:
      return false;
    case TlsMode::kPreferred:
      return server_offers_tls_;
    default:
      return true;
  }
}

void Security::Apply(MYSQL* mysql, bool tls) const {
  const unsigned no_local_files = 0;
  mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &no_local_files);
  mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, tls ? kMethodsInsideTls : kHashingMethods);
  if (!key_file_.empty()) mysql_optionsv(mysql, MYSQL_SERVER_PUBLIC_KEY, key_file_.c_str());
  if (!tls) return;
  // Asks for TLS; the caller refuses a server whose greeting does not offer
  // it, since the client would carry on without.
  const my_bool on = 1;
  mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
  if (!ca_file_.empty()) mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, ca_file_.c_str());
  if (!ca_path_.empty()) mysql_optionsv(mysql, MYSQL_OPT_SSL_CAPATH, ca_path_.c_str());
  if (mode_ == TlsMode::kVerifyIdentity)
    mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  if (!cert_.empty()) {
    mysql_optionsv(mysql, MYSQL_OPT_SSL_CERT, cert_.c_str());
    mysql_optionsv(mysql, MYSQL_OPT_SSL_KEY, key_.c_str());
  }
}

void Security::AfterLogin(MYSQL* mysql) const {
  if (!key_file_.empty()) mysql_optionsv(mysql, MYSQL_SERVER_PUBLIC_KEY, nullptr);
}

base::Error Security::Explain(MYSQL* mysql, bool tls) const {
  const unsigned number = mysql_errno(mysql);
  base::Error error = ClientError(mysql);
  switch (number) {
    case CR_PLUGIN_NOT_ALLOWED:
      // The client's own text misprints the method's name.
      return base::Error(fmt::format(
          "Error {} ({}): the server asked for an authentication method that would send the "
          "password unprotected{}",
          number, mysql_sqlstate(mysql), tls ? "" : "; such accounts need TLS (DB_TLS)"));
    case CR_UNKNOWN_ERROR:
      // With the placeholder key the client fails this way, and only when
      // the server asked for the password itself.
      if (tls || key_configured_ || key_file_.empty()) return error;
      return base::Error(fmt::format(
          "{} (the server asks for the password itself, which without TLS goes only encrypted "
          "with the server's RSA key: set DB_SERVER_PUBLIC_KEY to a PEM file holding it, or "
          "DB_GET_SERVER_PUBLIC_KEY=true to use the key the server sends, or use TLS with DB_TLS)",
          error.message()));
    case CR_SSL_CONNECTION_ERROR:
      if (const std::string_view cause = CertificateCause(error.message(), ca_configured_);
          !cause.empty()) {
        return base::Error(fmt::format("{} ({})", error.message(), cause));
      }
      return error;
    default:
      return error;
  }
}

base::Error Security::NoTlsOffered() const {
  return base::Error(fmt::format("the database server offers no TLS, which DB_TLS={} requires",
                                 TlsModeName(mode_)));
}

std::optional<unsigned> GreetingCapabilities(std::string_view packet) {
  constexpr std::size_t kHeader = 4;
  if (packet.size() <= kHeader || static_cast<unsigned char>(packet[kHeader]) != 10) {
    return std::nullopt;  // incomplete, or an error packet instead of a greeting
  }
  const std::size_t version_end = packet.find('\0', kHeader + 1);
  if (version_end == packet.npos) return std::nullopt;
  // Connection id (4), first part of the challenge (8), a filler byte.
  const std::size_t flags = version_end + 1 + 4 + 8 + 1;
  if (packet.size() < flags + 2) return std::nullopt;
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(packet[i]);
  };
  unsigned capabilities = byte(flags) | byte(flags + 1) << 8;
  // Character set (1) and status (2), then the upper half of the flags.
  if (const std::size_t upper = flags + 2 + 3; packet.size() >= upper + 2) {
    capabilities |= (byte(upper) | byte(upper + 1) << 8) << 16;
  }
  return capabilities;
}

}  // namespace internal
}  // namespace mysql
