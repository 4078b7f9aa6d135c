/*
 * Starts the Python SMTP server for a test and reads back what it recorded. The server and this
 * code share two files in a temporary directory, one for accepted messages and one for events, and
 * they are read afresh at each call, so a test sees what has been written by then. The
 * certificates are made on first use and shared by the whole program.
 */
#include "smtp/testing/smtp_peer.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <utility>

#include "base/testing/certificates.hpp"

namespace testing_support {
namespace {

std::string DecodeBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // A negative count means invalid base64 and gives an empty string. Otherwise padding was decoded
  // as zero bytes: "aGk=" gives three bytes, and dropping one leaves "hi".
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  // The min keeps the subtraction from wrapping below zero when nothing was decoded but the text
  // ends in "=".
  out.resize(out.size() - std::min(out.size(), padding));
  return out;
}

// Holds the directory together with the paths into it, so that the two live equally long. If
// making the certificates fails, the paths stay empty.
struct CertificateDir {
  TempDir dir;
  TestCertificates certificates;
  CertificateDir() {
    const auto made = MakeCertificates(dir.path(), "DNS:localhost,IP:127.0.0.1");
    if (!made) {
      ADD_FAILURE() << "could not make test certificates";
      return;
    }
    certificates = {.ca = made->ca, .cert = made->cert, .key = made->key};
  }
};

}  // namespace

const TestCertificates& TestCertificates::Get() {
  // Built on the first call and kept until the program ends. A failure is therefore reported once,
  // and later callers get the same empty paths.
  static const CertificateDir files;
  return files.certificates;
}

SmtpPeer::SmtpPeer(std::vector<std::string> options, std::string host) : port_(FreePort()) {
  std::vector<std::string> arguments = {std::string(RUK_SMTP_PEER_SCRIPT),
                                        "--host",
                                        host,
                                        "--port",
                                        std::to_string(port_),
                                        "--out",
                                        (dir_.path() / "deliveries.txt").string(),
                                        "--events",
                                        (dir_.path() / "events.txt").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  auto process =
      ChildProcess::Start("/usr/bin/python3", {{"PATH", "/usr/bin:/bin"}}, dir_.path(), arguments);
  if (!process) {
    ADD_FAILURE() << "could not start the test SMTP server";
    return;
  }
  process_.emplace(std::move(*process));
  // Waits for the server to say it is ready, so a test can connect as soon as the constructor
  // returns. Running out of time marks the test as failed but leaves process_ set.
  EXPECT_TRUE(process_->WaitForStdout("ready", std::chrono::seconds(20))) << process_->Stderr();
}

std::vector<std::string> SmtpPeer::TlsOptions() {
  const TestCertificates& c = TestCertificates::Get();
  return {"--cert", c.cert.string(), "--key", c.key.string()};
}

std::vector<Delivery> SmtpPeer::Deliveries() const {
  return ReadDeliveries(dir_.path() / "deliveries.txt");
}

std::vector<Delivery> ReadDeliveries(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<Delivery> deliveries;
  Delivery current;
  for (std::string line; std::getline(in, line);) {
    // Only the first blank separates, so a value may hold blanks itself. A line without one, such
    // as a bare "END", is all key with an empty value.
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
    if (key == "SUBJECT") current.subject = DecodeBase64(value);
    if (key == "TEXT") current.text = DecodeBase64(value);
    // A message counts only once its END line is there; one still being written is left out. The
    // exchange also empties current, so recipients don't carry over into the next message.
    if (key == "END") deliveries.push_back(std::exchange(current, Delivery()));
  }
  return deliveries;
}

std::vector<std::string> SmtpPeer::Events() const {
  // If the file doesn't exist yet, the stream fails to open, the loop doesn't run and the list is
  // empty.
  std::ifstream in(dir_.path() / "events.txt");
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) events.push_back(line);
  return events;
}

}  // namespace testing_support
