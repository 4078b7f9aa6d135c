#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace testing_support {

// A child process with its own environment and working directory, its
// standard output and error captured to files. Killed when the object ends.
class ChildProcess {
 public:
  // `environment` is the child's whole environment.
  static std::optional<ChildProcess> Start(const std::filesystem::path& program,
                                           const std::map<std::string, std::string>& environment,
                                           const std::filesystem::path& working_directory,
                                           const std::vector<std::string>& arguments = {});
  // The same, passing `listening_socket` on as a service manager does: as
  // file descriptor 3, with LISTEN_FDS=1 and LISTEN_PID the child's own pid.
  static std::optional<ChildProcess> StartWithSocket(
      int listening_socket, const std::filesystem::path& program,
      const std::map<std::string, std::string>& environment,
      const std::filesystem::path& working_directory,
      const std::vector<std::string>& arguments = {});
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  // The exit status, or nothing if the child is still running after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Waits until standard error (or output) holds `text`; false after `timeout`.
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout);
  bool WaitForStdout(std::string_view text, std::chrono::milliseconds timeout);
  std::string Stderr() const;
  std::string Stdout() const;
  void Kill();
  // Sends `signal` (SIGTERM, ...) to the child.
  void Signal(int signal);
  pid_t pid() const { return pid_; }

 private:
  static std::optional<ChildProcess> Spawn(int passed_socket, const std::filesystem::path& program,
                                           const std::map<std::string, std::string>& environment,
                                           const std::filesystem::path& working_directory,
                                           const std::vector<std::string>& arguments);
  ChildProcess(pid_t pid, std::filesystem::path out, std::filesystem::path err)
      : pid_(pid), stdout_path_(std::move(out)), stderr_path_(std::move(err)) {}
  pid_t pid_ = -1;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
};

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the object ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::filesystem::path& relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A local TCP port that nothing listens on at the moment of the call.
std::uint16_t FreePort();

// A listening TCP socket on a free port of 127.0.0.1, held the way a service
// manager holds one while the processes it passes it to come and go.
class HeldSocket {
 public:
  HeldSocket();
  int fd() const { return fd_.get(); }
  std::uint16_t port() const { return port_; }

 private:
  base::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace testing_support
