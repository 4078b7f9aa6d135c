/*
 * Runs one shell script that has openssl make a certificate authority, then a server key and
 * request, and sign that request with the authority.
 */
#include "base/testing/certificates.hpp"

#include <cstdlib>
#include <string>

namespace testing_support {

std::optional<CertificateFiles> MakeCertificates(const std::filesystem::path& dir,
                                                 std::string_view subject_alt_names) {
  // The steps are joined by &&, so the first failure skips the rest and becomes the nonzero status
  // tested below. The `cd` affects only the shell that std::system starts, not the calling
  // process.
  const std::string script =
      "cd '" + dir.string() +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA' 2>/dev/null"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null"
      " && printf 'subjectAltName=" +
      std::string(subject_alt_names) +
      "\\n' > ext.cnf"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
      " -out server.pem -days 2 -extfile ext.cnf 2>/dev/null";
  if (std::system(script.c_str()) != 0) return std::nullopt;
  return CertificateFiles{.ca = dir / "ca.pem",
                          .ca_key = dir / "ca.key",
                          .cert = dir / "server.pem",
                          .key = dir / "server.key"};
}

}  // namespace testing_support
