#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace testing_support {

// A certificate authority of the test's own (ca.pem, with its key ca.key)
// and a server certificate it issued (server.pem, server.key), all in one
// directory.
struct CertificateFiles {
  std::filesystem::path ca, ca_key, cert, key;
};

// Makes them in `dir` with the openssl command: the server certificate for
// `subject_alt_names` ("DNS:localhost,IP:127.0.0.1"), valid for two days.
std::optional<CertificateFiles> MakeCertificates(const std::filesystem::path& dir,
                                                 std::string_view subject_alt_names);

}  // namespace testing_support
