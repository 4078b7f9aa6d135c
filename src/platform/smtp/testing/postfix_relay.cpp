/*
 * Runs a real Postfix from a temporary directory, with its own configuration, queue and data. The
 * constructor writes the configuration, lets Postfix prepare its directories, starts it and waits
 * until it reports itself up. Only then is process_ set, so an empty process_ stands for each kind
 * of failed start, and the destructor and Log rely on that.
 */
#include "smtp/testing/postfix_relay.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace testing_support {
namespace {

namespace fs = std::filesystem;
constexpr const char* kPostfix = "/usr/sbin/postfix";

// Debian's master.cf with every service out of its chroot (the queue here
// holds none of what a chroot needs) and smtpd on `port` of loopback.
std::string MasterConfig(std::uint16_t port) {
  std::ifstream in("/etc/postfix/master.cf");
  std::ostringstream out;
  // The groups are the name, type, private, unprivileged and chroot columns, then the rest of the
  // line. Option lines start with a blank, so they don't match and are copied as they are. A
  // commented-out service may match, but its name keeps the "#" and it stays a comment.
  const std::regex service(
      R"(^(\S+)\s+(inet|unix|unix-dgram|fifo|pass)\s+(\S+)\s+(\S+)\s+(\S+)(.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, service)) {
      out << line << "\n";
      continue;
    }
    std::string name = match[1];
    if (name == "smtp" && match[2] == "inet") name = "127.0.0.1:" + std::to_string(port);
    out << name << " " << match[2] << " " << match[3] << " " << match[4] << " n" << match[6]
        << "\n";
  }
  return out.str();
}

}  // namespace

std::optional<std::string> PostfixRelay::WhyNot() {
  if (!fs::exists(kPostfix)) return "no Postfix (scripts/install-deps installs it)";
  if (::geteuid() != 0) return "Postfix starts as root only";
  return std::nullopt;
}

PostfixRelay::PostfixRelay(std::uint16_t next_hop) : port_(FreePort()) {
  if (WhyNot()) {
    // ADD_FAILURE records the failure but doesn't leave the constructor, so the return is needed.
    // The object then exists with running() false.
    ADD_FAILURE() << *WhyNot();
    return;
  }
  const fs::path root = dir_.path();
  // Postfix's own user works in the queue: the way there must be open to it.
  fs::permissions(root, fs::perms(0755));
  fs::create_directories(root / "queue");
  fs::create_directories(root / "data");
  dir_.Write("conf/master.cf", MasterConfig(port_));
  // An empty mydestination leaves no domain to deliver locally, so mail goes on to relayhost,
  // whose brackets turn off the MX lookup. The log goes to standard output, where the wait for
  // "daemon started" and Log() read it.
  dir_.Write("conf/main.cf",
             "compatibility_level = 3.6\n"
             "queue_directory = " +
                 (root / "queue").string() +
                 "\n"
                 "data_directory = " +
                 (root / "data").string() +
                 "\n"
                 "mail_owner = postfix\n"
                 "setgid_group = postdrop\n"
                 "inet_interfaces = 127.0.0.1\n"
                 "inet_protocols = ipv4\n"
                 "myhostname = relay.office.example\n"
                 "myorigin = office.example\n"
                 "mydestination =\n"
                 "alias_maps =\n"
                 "alias_database =\n"
                 "mynetworks = 127.0.0.0/8\n"
                 "smtpd_relay_restrictions = permit_mynetworks, reject\n"
                 "relayhost = [127.0.0.1]:" +
                 std::to_string(next_hop) +
                 "\n"
                 "smtputf8_enable = yes\n"
                 "maillog_file = /dev/stdout\n");
  const std::string conf = (root / "conf").string();
  const std::map<std::string, std::string> environment = {{"PATH", "/usr/sbin:/usr/bin:/bin"}};
  // This has to finish before the start, as the services need their queue directories in place
  // with the right owners.
  auto prepared = ChildProcess::Start(kPostfix, environment, root,
                                      {"-c", conf, "set-permissions", "create-missing"});
  if (!prepared || prepared->WaitForExit(std::chrono::seconds(60)) != 0) {
    ADD_FAILURE() << "postfix set-permissions failed: " << (prepared ? prepared->Stderr() : "");
    return;
  }
  // start-fg keeps the master in the foreground, so this child is the running server and its
  // output can be followed.
  auto started = ChildProcess::Start(kPostfix, environment, root, {"-c", conf, "start-fg"});
  if (!started) {
    ADD_FAILURE() << "postfix did not start";
    return;
  }
  // The master opens its listeners before it says so.
  if (!started->WaitForStdout("daemon started", std::chrono::seconds(60))) {
    ADD_FAILURE() << "postfix did not start: " << started->Stdout() << started->Stderr();
    return;
  }
  process_.emplace(std::move(*started));
}

PostfixRelay::~PostfixRelay() {
  if (!process_) return;
  // The master's own stop: it ends its services and then itself.
  auto stop = ChildProcess::Start(kPostfix, {{"PATH", "/usr/sbin:/usr/bin:/bin"}}, dir_.path(),
                                  {"-c", (dir_.path() / "conf").string(), "stop"});
  if (stop) stop->WaitForExit(std::chrono::seconds(30));
  // Waits for the master itself, not just for the stop command, so that it has time to leave the
  // queue under dir_ before the members are destroyed.
  process_->WaitForExit(std::chrono::seconds(30));
}

std::string PostfixRelay::Log() const {
  return process_ ? process_->Stdout() + process_->Stderr() : "";
}

}  // namespace testing_support
