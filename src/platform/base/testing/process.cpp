/*
 * Runs programs under test as child processes and gives them scratch directories and local ports.
 * Both ways of starting a child go through Spawn, which prepares arguments and environment, forks,
 * and points the child's output at files in its working directory. The waiting methods poll: the
 * exit status through waitpid, the output by rereading those files. A positive pid_ marks a child
 * not yet reaped, and the methods that reap it reset pid_ to -1.
 */
#include "base/testing/process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::optional<ChildProcess> ChildProcess::Start(
    const std::filesystem::path& program, const std::map<std::string, std::string>& environment,
    const std::filesystem::path& working_directory, const std::vector<std::string>& arguments) {
  return Spawn(-1, program, environment, working_directory, arguments);
}

std::optional<ChildProcess> ChildProcess::StartWithSocket(
    int listening_socket, const std::filesystem::path& program,
    const std::map<std::string, std::string>& environment,
    const std::filesystem::path& working_directory, const std::vector<std::string>& arguments) {
  return Spawn(listening_socket, program, environment, working_directory, arguments);
}

std::optional<ChildProcess> ChildProcess::Spawn(
    int passed_socket, const std::filesystem::path& program,
    const std::map<std::string, std::string>& environment,
    const std::filesystem::path& working_directory, const std::vector<std::string>& arguments) {
  // Children started in the same working directory share these files, and each start truncates
  // them.
  const auto out = working_directory / ".stdout";
  const auto err = working_directory / ".stderr";
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);
  // The pid is the child's, written after the fork.
  char listen_pid[32] = "LISTEN_PID=";
  if (passed_socket >= 0) env_strings.push_back("LISTEN_FDS=1");
  // Pointers are taken only once env_strings is complete, since a later push_back could move the
  // strings and leave them dangling.
  std::vector<char*> envp;
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  if (passed_socket >= 0) envp.push_back(listen_pid);
  envp.push_back(nullptr);
  const std::string program_text = program.string();
  std::vector<char*> argv = {const_cast<char*>(program_text.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Whatever allocates is done before the fork: in the child of a multithreaded process, only
  // async-signal-safe calls are allowed until execve.
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // Out of the way of the descriptors opened next, then onto 3.
    const int socket = passed_socket < 0 ? -1 : ::fcntl(passed_socket, F_DUPFD_CLOEXEC, 10);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened before chdir because a relative working directory would otherwise apply
    // to their paths twice. A relative `program` is looked up after it, from the new directory.
    if (out_fd < 0 || err_fd < 0 || ::chdir(working_directory.c_str()) != 0) ::_exit(127);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    if (passed_socket >= 0) {
      // dup2 leaves descriptor 3 without close-on-exec, so it survives execve while the copy at 10
      // or above closes.
      if (socket < 0 || ::dup2(socket, 3) != 3) ::_exit(127);
      char digits[16];
      int n = 0;
      // Digits come out lowest first and are copied back in reverse: pid 4821 is stored as 1, 2,
      // 8, 4 and written as "4821" at offset 11, just past "LISTEN_PID=".
      for (pid_t own = ::getpid(); own > 0; own /= 10)
        digits[n++] = static_cast<char>('0' + own % 10);
      char* at = listen_pid + 11;
      while (n > 0) *at++ = digits[--n];
      *at = '\0';
    }
    ::execve(program_text.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // A started child only means that fork worked; a failed setup or execve shows up later as exit
  // status 127.
  return ChildProcess(pid, out, err);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_path_(std::move(other.stdout_path_)),
      stderr_path_(std::move(other.stderr_path_)) {
}

ChildProcess::~ChildProcess() {
  Kill();
}

void ChildProcess::Kill() {
  // kill must not see these values: 0 would signal the caller's whole process group, and -1 every
  // process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

// The status can be collected once; after that, or after Kill, the result is empty without
// waiting.
std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Follows the shell's convention for death by signal: SIGKILL, 9, gives 137.
      return 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

bool ChildProcess::WaitForStdout(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The output is read before the deadline is tested, so even a zero timeout checks once.
  while (Stdout().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool ChildProcess::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Stderr().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ChildProcess::Stderr() const {
  return ReadFile(stderr_path_);
}
std::string ChildProcess::Stdout() const {
  return ReadFile(stdout_path_);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ruk-test.XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // With an error code passed, a failed removal is not thrown out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::filesystem::path& relative, std::string_view content) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the number is not reserved.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// It listens from construction on, so connections can queue before a child accepts them.
HeldSocket::HeldSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_.get(), SOMAXCONN) != 0 ||
      ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
}

}  // namespace testing_support
