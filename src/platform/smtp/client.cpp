/*
 * Speaks the client side of SMTP over one TCP connection, in plain text or, after StartTls,
 * through TLS. Client only forwards to Impl, where most steps send a line with Command, which also
 * reads the reply, and let Expect judge the reply's class. Network reads and writes go through
 * Run, which drives a private io_context until the operation ends or its time-out passes, so
 * callers see blocking calls. The steps share hello_ (the cached greeting outcome), extensions_
 * (filled by that greeting) and broken_, which once set fails every later exchange. A message goes
 * Mail, Rcpt, Data, WriteData, EndData, in that order.
 */
#include "smtp/client.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <map>
#include <optional>
#include <string>

#include "smtp/mime_encoding.hpp"
#include "smtp/reply.hpp"

namespace smtp {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this file.
const base::ErrorCode kCredentialsRefused{"smtp: credentials refused"};

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// No reply line of a sane server comes near this.
constexpr std::size_t kMaxLine = 64 * 1024;
// ReadReply gives up after this many lines, so a server that keeps sending continuation lines
// cannot hold the session without end.
constexpr std::size_t kMaxReplyLines = 1000;
// Given in both EHLO and HELO; the scripted servers in the tests match on it.
constexpr std::string_view kLocalName = "localhost";

bool IsThisMachine(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// Which check of the server's certificate failed, in words that say what
// to do about it.
std::string CertificateProblem(long result, std::string_view server_name) {
  // Five codes share the first phrase, so OpenSSL's own text is added in brackets to tell them
  // apart.
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return fmt::format("certificate signed by unknown authority ({})",
                         X509_verify_cert_error_string(result));
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate is not yet valid";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return fmt::format("certificate is not valid for {}", server_name);
    default:
      return X509_verify_cert_error_string(result);
  }
}

// Changes ASCII letters only, whatever the locale. Hello stores extension keywords through it and
// HasExtension looks them up through it, so 8bitmime finds 8BITMIME.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// Must stay at one address, because socket_ is tied to io_ and the TLS stream refers to socket_.
// Client holds it by pointer, so moving a Client leaves these members where they are.
class Client::Impl {
 public:
  explicit Impl(Timeouts timeouts) : timeouts_(timeouts) {}

  // Success means that the server has greeted with a 2xx reply, not merely that the TCP connection
  // stands.
  base::Result<void> Connect(std::string_view host, std::int64_t port) {
    if (port < 0 || port > 65535) return base::Fail(fmt::format("smtp: invalid port {}", port));
    tcp::resolver resolver(io_);
    ErrorCode resolve_error;
    const auto endpoints = resolver.resolve(host.empty() ? std::string_view("localhost") : host,
                                            std::to_string(port), resolve_error);
    if (resolve_error) {
      return base::Fail(fmt::format("dial tcp {}:{}: {}", host, port, resolve_error.message()));
    }
    // One limit covers the attempts on all resolved endpoints together, since async_connect tries
    // them in turn inside a single Run.
    const ErrorCode connect_error = Run(
        [&](auto done) {
          asio::async_connect(socket_, endpoints,
                              [done](ErrorCode ec, const tcp::endpoint&) mutable { done(ec); });
        },
        timeouts_.connect);
    if (connect_error) {
      return base::Fail(fmt::format("dial tcp {}:{}: {}", host, port, Describe(connect_error)));
    }
    auto greeting = ReadReply(timeouts_.greeting);
    if (!greeting) return base::Fail(greeting.error());
    auto accepted = Expect(*greeting, 2);
    if (!accepted) QuitAfterFailure();  // a refusing server still expects QUIT
    return accepted;
  }

  // The first outcome, good or bad, is kept in hello_ and returned from then on, so any step can
  // call this freely. A reply to EHLO outside 2xx leads to HELO, which leaves extensions_ empty.
  base::Result<void> Hello() {
    if (hello_) return *hello_;
    extensions_.clear();
    auto ehlo = Command(fmt::format("EHLO {}", kLocalName), timeouts_.command);
    if (ehlo && ehlo->code / 100 == 2) {
      // The first line names the server; each further line is an extension.
      for (std::size_t i = 1; i < ehlo->lines.size(); ++i) {
        // A line "SIZE 1000" is stored under SIZE with the value 1000. A line without a blank,
        // such as 8BITMIME, gets an empty value, and substr(0, npos) takes all of it as the key.
        const std::string& line = ehlo->lines[i];
        const std::size_t blank = line.find(' ');
        extensions_[Upper(line.substr(0, blank))] =
            blank == std::string::npos ? std::string() : line.substr(blank + 1);
      }
      hello_ = base::Result<void>();
      return *hello_;
    }
    // HELO could not be sent on a broken connection, so the EHLO error is kept instead of a less
    // telling "not connected".
    if (!ehlo && broken_) {
      hello_ = base::Result<void>(std::unexpected(ehlo.error()));
      return *hello_;
    }
    auto helo = Command(fmt::format("HELO {}", kLocalName), timeouts_.command);
    if (!helo) {
      hello_ = base::Result<void>(std::unexpected(helo.error()));
    } else {
      hello_ = Expect(*helo, 2);
    }
    return *hello_;
  }

  bool HasExtension(std::string_view keyword) {
    if (!Hello()) return false;
    return extensions_.contains(Upper(keyword));
  }

  // Sends STARTTLS without looking in extensions_. A server that refuses it leaves the plain
  // session usable, whereas a failed handshake ends the session.
  base::Result<void> StartTls(std::string_view server_name) {
    if (auto hello = Hello(); !hello) return hello;
    auto reply = Command("STARTTLS", timeouts_.command);
    if (!reply) return base::Fail(reply.error());
    if (auto ok = Expect(*reply, 2); !ok) return ok;
    // Anything the server sent after its reply came before the encryption
    // and could only be an attempt to pass plaintext off as encrypted.
    if (input_.size() > 0) {
      Break();
      return base::Fail("smtp: the server sent data ahead of the TLS handshake");
    }

    tls_context_.set_default_verify_paths();
    tls_context_.set_verify_mode(asio::ssl::verify_peer);
    // From here on Write and ReadLine go through TLS, because they test tls_. The stream wraps
    // socket_ by reference, so Break and Close still act on the same socket.
    tls_.emplace(socket_, tls_context_);
    // OpenSSL checks the name itself, so that a mismatch is reported as one.
    SSL* ssl = tls_->native_handle();
    const std::string name(server_name);
    ErrorCode address_check;
    // The parse serves as a test: an error means that the text is a host name, success that it is
    // an IP address, which is matched against the certificate's address entries instead.
    asio::ip::make_address(name, address_check);
    if (address_check) {
      SSL_set_tlsext_host_name(ssl, name.c_str());  // SNI for names only
      SSL_set1_host(ssl, name.c_str());
    } else {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    }
    const ErrorCode handshake_error = Run(
        [&](auto done) {
          tls_->async_handshake(asio::ssl::stream_base::client,
                                [done](ErrorCode ec) mutable { done(ec); });
        },
        timeouts_.command);
    if (handshake_error) {
      // The handshake error itself is generic; the verify result tells which certificate check
      // failed, if one did.
      const long verified = SSL_get_verify_result(ssl);
      Break();
      if (verified != X509_V_OK) {
        return base::Fail(
            fmt::format("tls: certificate verify failed: {}", CertificateProblem(verified, name)));
      }
      return base::Fail(fmt::format("tls: {}", Describe(handshake_error)));
    }
    // What the server said before encryption may have been tampered with.
    hello_.reset();
    extensions_.clear();
    // Had hello_ not been cleared, this would return the old outcome without sending a new EHLO.
    return Hello();
  }

  base::Result<void> AuthPlain(std::string_view host, std::string_view user,
                               std::string_view password) {
    if (auto hello = Hello(); !hello) return hello;
    if (!tls_ && !IsThisMachine(host)) return base::Fail("unencrypted connection");
    // For office and s3cret this becomes NUL, office, NUL, s3cret: 1 + 6 + 1 + 6 = 14 bytes, or 20
    // characters in Base64. The NULs are pushed singly because appending a "\0" literal would add
    // nothing.
    std::string credentials;
    credentials.push_back('\0');
    credentials.append(user).push_back('\0');
    credentials.append(password);
    auto reply = Command("AUTH PLAIN " + Base64(credentials), timeouts_.command);
    if (!reply) return base::Fail(reply.error());
    // Integer division picks the class: 535 / 100 is 5. A 4xx goes on to Expect instead, as that
    // refusal may be temporary.
    if (reply->code / 100 == 5) return base::Fail(base::Error(kCredentialsRefused, reply->Text()));
    return Expect(*reply, 2);
  }

  // The order matters: a line that CheckLine rejects must fail before anything is sent, and the
  // greeting must precede CheckCarried, which reads the extensions it found.
  base::Result<void> Mail(std::string_view from) {
    if (auto line = CheckLine(from); !line) return line;
    if (auto hello = Hello(); !hello) return hello;
    if (auto carried = CheckCarried(from); !carried) return carried;
    std::string command = fmt::format("MAIL FROM:<{}>", from);
    if (extensions_.contains("8BITMIME")) command += " BODY=8BITMIME";
    if (extensions_.contains("SMTPUTF8")) command += " SMTPUTF8";
    return Simple(command, 2, timeouts_.command);
  }

  // Does not greet by itself: CheckCarried relies on the extensions learnt by the Mail that comes
  // before.
  base::Result<void> Rcpt(std::string_view to) {
    if (auto line = CheckLine(to); !line) return line;
    if (auto carried = CheckCarried(to); !carried) return carried;
    return Simple(fmt::format("RCPT TO:<{}>", to), 2, timeouts_.command);
  }

  // The server answers DATA with 354, hence class 3: it is now waiting for the text.
  base::Result<void> Data() { return Simple("DATA", 3, timeouts_.data_start); }

  // Reads no reply, since the server stays silent until the final dot; encoder_ lives on from one
  // call to the next.
  base::Result<void> WriteData(std::string_view text) {
    return Write(encoder_.Encode(text), timeouts_.data_block);
  }

  // Only the reply read here tells whether the server took the message. The last write has the
  // ordinary block limit, the wait for the reply the longer data_end.
  base::Result<void> EndData() {
    if (auto written = Write(encoder_.Finish(), timeouts_.data_block); !written) return written;
    auto reply = ReadReply(timeouts_.data_end);
    if (!reply) return base::Fail(reply.error());
    return Expect(*reply, 2);
  }

  base::Result<void> Quit() { return Simple("QUIT", 2, timeouts_.command); }

  void QuitAfterFailure() {
    if (!broken_) (void)Command("QUIT", timeouts_.command);
  }

  bool Encrypted() const { return tls_.has_value(); }

  void Close() {
    ErrorCode ignored;
    socket_.close(ignored);
  }

 private:
  // Runs one asynchronous step to completion or until `limit` passes, in
  // which case the connection is given up (a late reply would be out of step).
  template <typename Start>
  ErrorCode Run(Start start, std::chrono::milliseconds limit) {
    if (broken_) return asio::error::not_connected;
    std::optional<ErrorCode> result;
    // run_for leaves the context stopped once it is out of work, and a stopped context would
    // return at once without running the next step.
    io_.restart();
    start([&result](ErrorCode ec) { result = ec; });
    io_.run_for(limit);
    // No result means that the limit passed with the operation still pending. Closing the socket
    // cancels it, and its handler must then run before this returns, because it writes to result
    // and to locals of the caller.
    if (!result) {
      Break();
      io_.restart();
      io_.run();  // lets the cancelled step finish
      return asio::error::timed_out;
    }
    // An error of any kind ends the session, an overlong reply line included.
    if (*result) Break();
    return *result;
  }

  // An address beyond ASCII reaches its mailbox only where every hop
  // speaks SMTPUTF8; a server without it would mangle or bounce it later.
  base::Result<void> CheckCarried(std::string_view address) {
    if (IsAscii(address) || extensions_.contains("SMTPUTF8")) return {};
    return base::Fail(fmt::format(
        "smtp: the address {} needs SMTPUTF8, which the server does not offer", address));
  }

  void Break() {
    broken_ = true;
    ErrorCode ignored;
    socket_.close(ignored);
  }

  // An ETIMEDOUT from the operating system compares equal to timed_out, so both read alike.
  static std::string Describe(const ErrorCode& ec) {
    return ec == asio::error::timed_out ? "i/o timeout" : ec.message();
  }

  // asio::buffer does not copy, but Run waits for the handler before it returns, so bytes may be a
  // caller's temporary.
  base::Result<void> Write(const std::string& bytes, std::chrono::milliseconds limit) {
    const ErrorCode ec = Run(
        [&](auto done) {
          auto handler = [done](ErrorCode e, std::size_t) mutable {
            done(e);
          };
          if (tls_) {
            asio::async_write(*tls_, asio::buffer(bytes), handler);
          } else {
            asio::async_write(socket_, asio::buffer(bytes), handler);
          }
        },
        limit);
    if (ec) return base::Fail(fmt::format("write: {}", Describe(ec)));
    return {};
  }

  // async_read_until may read past the newline. line_end marks where this line stops, and the rest
  // stays in input_ for the next call; StartTls relies on that to notice early data.
  base::Result<std::string> ReadLine(std::chrono::milliseconds limit) {
    std::size_t line_end = 0;
    const ErrorCode ec = Run(
        [&](auto done) {
          auto handler = [&line_end, done](ErrorCode e, std::size_t n) mutable {
            line_end = n;
            done(e);
          };
          if (tls_) {
            asio::async_read_until(*tls_, input_, '\n', handler);
          } else {
            asio::async_read_until(socket_, input_, '\n', handler);
          }
        },
        limit);
    // Reported when input_ has reached kMaxLine bytes without a newline among them.
    if (ec == asio::error::not_found) return base::Fail("smtp: reply line too long");
    if (ec) return base::Fail(fmt::format("read: {}", Describe(ec)));
    std::string line(asio::buffers_begin(input_.data()),
                     asio::buffers_begin(input_.data()) + static_cast<std::ptrdiff_t>(line_end));
    input_.consume(line_end);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

  // The limit applies to each line, not to the reply as a whole. Feed yields no Reply until the
  // last line of it has come.
  base::Result<Reply> ReadReply(std::chrono::milliseconds limit) {
    ReplyParser parser;
    for (std::size_t i = 0; i < kMaxReplyLines; ++i) {
      auto line = ReadLine(limit);
      if (!line) return base::Fail(line.error());
      auto fed = parser.Feed(*line);
      if (!fed) {
        Break();
        return base::Fail(fed.error());
      }
      if (*fed) return std::move(**fed);
    }
    // Lines still to come would otherwise be taken for the answer to the next command.
    Break();
    return base::Fail("smtp: reply too long");
  }

  base::Result<Reply> Command(std::string_view line, std::chrono::milliseconds limit) {
    if (auto written = Write(std::string(line) + "\r\n", limit); !written) {
      return base::Fail(written.error());
    }
    return ReadReply(limit);
  }

  base::Result<void> Simple(std::string_view line, int expected_class,
                            std::chrono::milliseconds limit) {
    auto reply = Command(line, limit);
    if (!reply) return base::Fail(reply.error());
    return Expect(*reply, expected_class);
  }

  const Timeouts timeouts_;
  asio::io_context io_{1};
  tcp::socket socket_{io_};
  asio::ssl::context tls_context_{asio::ssl::context::tls_client};
  // Declared after socket_ and tls_context_, which it uses, so that it is destroyed before them.
  std::optional<asio::ssl::stream<tcp::socket&>> tls_;
  asio::streambuf input_{kMaxLine};
  DataEncoder encoder_;
  std::optional<base::Result<void>> hello_;  // the outcome of the one greeting
  std::map<std::string, std::string> extensions_;
  bool broken_ = false;  // after a time-out or a broken exchange nothing more is sent
};

base::Result<Client> Client::Dial(std::string_view host, std::int64_t port, Timeouts timeouts) {
  auto impl = std::make_unique<Impl>(timeouts);
  if (auto connected = impl->Connect(host, port); !connected) return base::Fail(connected.error());
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it. A moved-from Client has no Impl, so its steps must not be called.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

base::Result<void> Client::Hello() {
  return impl_->Hello();
}
bool Client::HasExtension(std::string_view keyword) {
  return impl_->HasExtension(keyword);
}
base::Result<void> Client::StartTls(std::string_view server_name) {
  return impl_->StartTls(server_name);
}
base::Result<void> Client::AuthPlain(std::string_view host, std::string_view user,
                                     std::string_view password) {
  return impl_->AuthPlain(host, user, password);
}
base::Result<void> Client::Mail(std::string_view from) {
  return impl_->Mail(from);
}
base::Result<void> Client::Rcpt(std::string_view to) {
  return impl_->Rcpt(to);
}
base::Result<void> Client::Data() {
  return impl_->Data();
}
base::Result<void> Client::WriteData(std::string_view text) {
  return impl_->WriteData(text);
}
base::Result<void> Client::EndData() {
  return impl_->EndData();
}
base::Result<void> Client::Quit() {
  return impl_->Quit();
}
bool Client::Encrypted() const {
  return impl_->Encrypted();
}
void Client::QuitAfterFailure() {
  impl_->QuitAfterFailure();
}
void Client::Close() {
  impl_->Close();
}

}  // namespace smtp
