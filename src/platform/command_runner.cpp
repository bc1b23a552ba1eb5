#include "platform/command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos_files.h"

namespace quorin::platform {

namespace {

constexpr const char* kFallbackInterpreter = "/bin/sh";
constexpr std::array<std::string_view, 2> kOwnPrograms = {"GATEKEEP", "HUEPAINT"};

// What the child reports through the close-on-exec pipe when it fails before exec.
enum class ChildStage : int { ChangeDirectory = 1, Exec = 2 };
struct ChildFailure {
  int stage = 0;
  int error = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string getenv_string(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The file execv should run for `name`: as given when it holds a slash, else found on $PATH.
std::optional<std::string> find_executable(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = getenv_string("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

CommandResult not_started(std::string interpreter, std::string what, int error) {
  CommandResult r;
  r.interpreter = std::move(interpreter);
  r.message = std::move(what) + ": " + std::strerror(error);
  return r;
}

// The interpreter runs on the same terminal; a descriptor left non-blocking by the renderer would
// make it read EAGAIN and stop at once.
struct BlockingStdio {
  std::array<int, 3> flags{};
  BlockingStdio() {
    for (int fd = 0; fd < 3; ++fd) {
      flags[static_cast<size_t>(fd)] = fcntl(fd, F_GETFL);
      if (flags[static_cast<size_t>(fd)] >= 0 && (flags[static_cast<size_t>(fd)] & O_NONBLOCK) != 0) {
        fcntl(fd, F_SETFL, flags[static_cast<size_t>(fd)] & ~O_NONBLOCK);
      }
    }
  }
  ~BlockingStdio() {
    for (int fd = 0; fd < 3; ++fd) {
      if (flags[static_cast<size_t>(fd)] >= 0) fcntl(fd, F_SETFL, flags[static_cast<size_t>(fd)]);
    }
  }
  BlockingStdio(const BlockingStdio&) = delete;
  BlockingStdio& operator=(const BlockingStdio&) = delete;
};

// Ctrl-C and Ctrl-\ at the terminal belong to the command while it runs, as with system(3).
struct ParentSignals {
  struct sigaction old_int{};
  struct sigaction old_quit{};
  sigset_t old_mask{};
  ParentSignals() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old_mask);
  }
  ~ParentSignals() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  }
  ParentSignals(const ParentSignals&) = delete;
  ParentSignals& operator=(const ParentSignals&) = delete;
};

[[noreturn]] void child_fail(int report_fd, ChildStage stage) {
  const ChildFailure f{static_cast<int>(stage), errno};
  while (write(report_fd, &f, sizeof f) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void run_child(int report_fd, const char* directory, const char* file, char* const argv[]) {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (directory != nullptr && chdir(directory) != 0) child_fail(report_fd, ChildStage::ChangeDirectory);
  execv(file, argv);
  child_fail(report_fd, ChildStage::Exec);
}

CommandResult run_interpreter(const std::string& interpreter, const std::string& command,
                              const std::string& dos_directory) {
  std::optional<std::string> directory;
  if (!dos_directory.empty()) {
    directory = resolve_dos_path(dos_directory);
    if (!directory) return not_started(interpreter, "cannot change to " + dos_directory, ENOENT);
  }
  const auto file = find_executable(interpreter);
  if (!file) return not_started(interpreter, "cannot run " + interpreter, ENOENT);

  std::string arg0 = interpreter;
  std::string dash_c = "-c";
  std::string text = command;
  std::vector<char*> argv = {arg0.data(), dash_c.data(), text.data(), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return not_started(interpreter, "cannot run " + interpreter, errno);

  const BlockingStdio blocking;
  const ParentSignals signals;
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return not_started(interpreter, "cannot run " + interpreter, error);
  }
  if (pid == 0) run_child(report[1], directory ? directory->c_str() : nullptr, file->c_str(), argv.data());
  close(report[1]);

  ChildFailure failure;
  size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n = read(report[0], reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(report[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return not_started(interpreter, "cannot wait for " + interpreter, errno);
  }

  if (got == sizeof failure) {
    if (failure.stage == static_cast<int>(ChildStage::ChangeDirectory)) {
      return not_started(interpreter, "cannot change to " + dos_directory, failure.error);
    }
    return not_started(interpreter, "cannot run " + interpreter, failure.error);
  }
  CommandResult r;
  r.started = true;
  r.interpreter = interpreter;
  if (WIFEXITED(status)) {
    r.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
    r.exit_status = 128 + r.signal;
  }
  return r;
}

}  // namespace

std::string command_interpreter() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::string v = getenv_string(name);
    if (!v.empty()) return v;
  }
  return kFallbackInterpreter;
}

std::string own_program_directory() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  const std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string resolve_own_program(std::string_view command_text, std::string_view program_dir) {
  size_t start = 0;
  while (start < command_text.size() && is_space(command_text[start])) ++start;
  size_t end = start;
  while (end < command_text.size() && !is_space(command_text[end])) ++end;
  const std::string_view word = command_text.substr(start, end - start);
  if (program_dir.empty()) return std::string(command_text);

  for (const std::string_view own : kOwnPrograms) {
    if (word.size() != own.size()) continue;
    std::string name;
    bool same = true;
    for (size_t i = 0; i < word.size(); ++i) {
      name.push_back(lower(word[i]));
      if (name.back() != lower(own[i])) same = false;
    }
    if (!same) continue;
    const std::string executable = std::string(program_dir) + "/" + name;
    if (access(executable.c_str(), X_OK) != 0) break;
    std::string_view rest = command_text.substr(end);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    std::string out = shell_quote(executable);
    if (!rest.empty()) out += " " + shell_quote(rest);
    return out;
  }
  return std::string(command_text);
}

bool own_program_installed(std::string_view name) {
  const std::string dir = own_program_directory();
  if (dir.empty()) return false;
  std::string file = dir + "/";
  for (char c : name) file.push_back(lower(c));
  return access(file.c_str(), X_OK) == 0;
}

CommandResult run_command(std::string_view command_text, const CommandOptions& options) {
  const std::string interpreter = command_interpreter();
  const std::string command = resolve_own_program(command_text, own_program_directory());
  if (options.hooks.suspend) options.hooks.suspend();
  CommandResult result = run_interpreter(interpreter, command, options.working_directory);
  if (options.hooks.resume) options.hooks.resume();
  return result;
}

}  // namespace quorin::platform
