#include "smtp/testing/smtp_peer.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <utility>

namespace testing_support {
namespace {

std::string DecodeBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(out.size() - std::min(out.size(), padding));
  return out;
}

struct CertificateFiles {
  TempDir dir;
  TestCertificates certificates;
  CertificateFiles() {
    certificates.ca = dir.path() / "ca.pem";
    certificates.cert = dir.path() / "server.pem";
    certificates.key = dir.path() / "server.key";
    const std::string script =
        "cd " + dir.path().string() +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA' 2>/dev/null"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out server.pem -days 2 -extfile ext.cnf 2>/dev/null";
    if (std::system(script.c_str()) != 0) ADD_FAILURE() << "could not make test certificates";
  }
};

}  // namespace

const TestCertificates& TestCertificates::Get() {
  static const CertificateFiles files;
  return files.certificates;
}

SmtpPeer::SmtpPeer(std::vector<std::string> options, std::string host) : port_(FreePort()) {
  std::vector<std::string> arguments = {std::string(RUK_SMTP_PEER_SCRIPT),
                                        "--host",
                                        host,
                                        "--port",
                                        std::to_string(port_),
                                        "--out",
                                        (dir_.path() / "deliveries.txt").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  auto process =
      ChildProcess::Start("/usr/bin/python3", {{"PATH", "/usr/bin:/bin"}}, dir_.path(), arguments);
  if (!process) {
    ADD_FAILURE() << "could not start the test SMTP server";
    return;
  }
  process_.emplace(std::move(*process));
  EXPECT_TRUE(process_->WaitForStdout("ready", std::chrono::seconds(20))) << process_->Stderr();
}

std::vector<std::string> SmtpPeer::TlsOptions() {
  const TestCertificates& c = TestCertificates::Get();
  return {"--cert", c.cert.string(), "--key", c.key.string()};
}

std::vector<Delivery> SmtpPeer::Deliveries() const {
  std::ifstream in(dir_.path() / "deliveries.txt");
  std::vector<Delivery> deliveries;
  Delivery current;
  for (std::string line; std::getline(in, line);) {
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "MAIL") current.from = value;
    if (key == "OPTIONS") current.options = value;
    if (key == "RCPT") current.recipients.push_back(value);
    if (key == "TLS") current.tls = value == "1";
    if (key == "LOGIN") current.login = value;
    if (key == "PASSWORD") current.password = value;
    if (key == "DATA") current.data = DecodeBase64(value);
    if (key == "END") deliveries.push_back(std::exchange(current, Delivery()));
  }
  return deliveries;
}

}  // namespace testing_support
