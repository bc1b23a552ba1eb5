#include "platform/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/idle.h"
#include "platform/pc.h"
#include "platform/unique_fd.h"

namespace quorin::platform {

namespace {

constexpr const char* kFallbackInterpreter = "/bin/sh";
constexpr std::array<std::string_view, 2> kOwnPrograms = {"GATEKEEP", "HUEPAINT"};

// What the child reports through the close-on-exec pipe when it fails before exec.
enum class ChildStage : int { ChangeDirectory = 1, Exec = 2 };
// Sent as raw bytes from child to parent. The parent takes it as a failure only when the whole
// struct has arrived; an end of file with no bytes means that exec closed the pipe.
struct ChildFailure {
  int stage = 0;
  int error = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Inside single quotes a POSIX shell leaves every character alone but the quote itself, so a quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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
  // The test is <= so that a colon at the end still yields its empty last entry: for "/bin:" the
  // second round starts at 5, the size, and gives an empty name, which stands for the current
  // directory.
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

// Leaves started at false, which tells this result from a command that ran and returned a non-zero
// code.
CommandResult not_started(std::string interpreter, std::string what, int error) {
  CommandResult r;
  r.interpreter = std::move(interpreter);
  r.message = std::move(what) + ": " + std::strerror(error);
  return r;
}

// The interpreter runs on the same terminal; a descriptor left non-blocking by the renderer would
// make it read EAGAIN and stop at once.
struct BlockingStdio {
  // The flags as found; -1 marks a descriptor that could not be queried, and both the constructor
  // and the destructor pass over it.
  std::array<int, 3> flags{};
  BlockingStdio() {
    for (int fd = 0; fd < 3; ++fd) {
      flags[static_cast<size_t>(fd)] = fcntl(fd, F_GETFL);
      if (flags[static_cast<size_t>(fd)] >= 0 && (flags[static_cast<size_t>(fd)] & O_NONBLOCK) != 0) {
        fcntl(fd, F_SETFL, flags[static_cast<size_t>(fd)] & ~O_NONBLOCK);
      }
    }
  }
  // Status flags belong to the open file, which the child shares, so this also undoes a change
  // that the command made to them.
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
  // The child inherits both the ignored signals and the blocked SIGCHLD, so run_child has to reset
  // them before exec.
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
    // The mask comes back last: a SIGCHLD held pending during the wait is delivered only after the
    // two actions above are restored.
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  }
  ParentSignals(const ParentSignals&) = delete;
  ParentSignals& operator=(const ParentSignals&) = delete;
};

[[noreturn]] void child_fail(int report_fd, ChildStage stage) {
  const ChildFailure f{static_cast<int>(stage), errno};
  retry_eintr([&] { return write(report_fd, &f, sizeof f); });
  _exit(127);
}

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void run_child(int report_fd, const char* directory, const char* file, char* const argv[],
                            char* const envp[]) {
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
  if (envp != nullptr) {
    execve(file, argv, envp);
  } else {
    execv(file, argv);
  }
  child_fail(report_fd, ChildStage::Exec);
}

// What is run: the name shown in messages, and the arguments (the first names the program).
struct Launch {
  std::string shown;
  // Must not be empty, since run_program takes the first word as the program; run_command fills it
  // with three words or with a non-empty program_words.
  std::vector<std::string> words;
};

// An exit with code 3 gives exit_status 3 and signal 0; an end by SIGKILL (9) gives signal 9 and
// exit_status 128 + 9 = 137.
CommandResult finished(const std::string& shown, int status) {
  CommandResult r;
  r.started = true;
  r.interpreter = shown;
  if (WIFEXITED(status)) {
    r.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
    r.exit_status = 128 + r.signal;
  }
  return r;
}

int wait_for(pid_t pid) {
  int status = 0;
  if (retry_eintr([&] { return waitpid(pid, &status, 0); }) < 0) return 0;
  return status;
}

// The pseudo-terminal of a program that serves the remote caller: the master stays here.
struct CallerTerminal {
  UniqueFd master;
  UniqueFd slave;
  bool open() {
    master = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) return false;
    char name[64];
    if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 || ptsname_r(master.get(), name, sizeof name) != 0) {
      return false;
    }
    slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) return false;
    // The caller's screen: the size of the PC's.
    const struct winsize size{24, 80, 0, 0};
    ioctl(slave.get(), TIOCSWINSZ, &size);
    return fcntl(master.get(), F_SETFL, fcntl(master.get(), F_GETFL) | O_NONBLOCK) == 0;
  }
};

// Between fork and exec: the child leads a session of its own whose terminal is the slave.
void take_terminal(int slave) {
  // Must come first: only a session leader can take a controlling terminal. It also makes the
  // child's process group number equal its pid, which hang_up relies on.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
  if (slave > 2) close(slave);
}

// Time a hung-up program has to end before it is killed.
constexpr int kHangUpGraceMs = 1000;
constexpr int kNoGateWaitMs = 20;
constexpr uint64_t kCallerCheckNs = 250'000'000;
constexpr size_t kChunk = 4096;

int64_t monotonic_ms() { return static_cast<int64_t>(monotonic_now_ns() / 1'000'000); }

// Whether the program ended within `ms` (then reaped into `status`); sleeps on its pidfd.
bool exited_within(pid_t pid, int pidfd, int ms, int& status) {
  const int64_t deadline = monotonic_ms() + ms;
  for (;;) {
    const pid_t done = retry_eintr([&] { return waitpid(pid, &status, WNOHANG); });
    if (done == pid || done < 0) return true;
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return false;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    } else {
      const timespec step{0, std::min<int64_t>(left, kNoGateWaitMs) * 1000000L};
      nanosleep(&step, nullptr);
    }
  }
}

// The negative pid reaches the program's whole process group. SIGCONT follows SIGHUP because a
// stopped program would otherwise not wake to act on the hang-up. The status comes from whichever
// wait reaped the child.
int hang_up(pid_t pid, int pidfd) {
  kill(-pid, SIGHUP);
  kill(-pid, SIGCONT);
  int status = 0;
  if (exited_within(pid, pidfd, kHangUpGraceMs, status)) return status;
  kill(-pid, SIGKILL);
  return wait_for(pid);
}

// Copies between the program's terminal and the caller until the program has ended and its
// output is sent, or the caller's side says to end it. The line sets the pace: output not yet
// taken is held, and the terminal is not read again until it is.
int serve_caller(int master, pid_t pid, const CallerSide& caller, bool& ended) {
  const UniqueFd exit_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const int pidfd = exit_fd.get();
  std::vector<uint8_t> out;
  size_t out_at = 0;
  std::vector<uint8_t> in;
  bool master_open = true;
  bool exited = false;
  int status = 0;
  IdleGate* gate = pc().idle;
  const auto master_events = [&]() -> short {
    if (!master_open) return 0;
    short events = out_at == out.size() ? POLLIN : 0;
    if (!in.empty()) events |= POLLOUT;
    return events;
  };
  int master_source = -1;
  int exit_source = -1;
  if (gate != nullptr) {
    master_source = gate->add_source({master, master_events, {}});
    if (pidfd >= 0) {
      exit_source = gate->add_source({pidfd, [&exited] { return static_cast<short>(exited ? 0 : POLLIN); }, {}});
    }
  }
  for (;;) {
    bool busy = false;
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      busy = true;
    }
    bool drained = !master_open;
    if (master_open && out_at == out.size()) {
      out.resize(kChunk);
      out_at = 0;
      const ssize_t n = read(master, out.data(), out.size());
      out.resize(n > 0 ? static_cast<size_t>(n) : 0);
      if (n > 0) {
        busy = true;
      } else if (n == 0 || errno == EIO) {
        master_open = false;  // every holder of the terminal is gone
        drained = true;
      } else if (errno == EAGAIN) {
        drained = true;
      }
    }
    if (out_at < out.size()) {
      const size_t taken = caller.send(std::span<const uint8_t>(out).subspan(out_at));
      out_at += taken;
      busy = busy || taken > 0;
    }
    for (int c; in.size() < kChunk && (c = caller.receive()) >= 0;) {
      in.push_back(static_cast<uint8_t>(c));
      busy = true;
    }
    if (!master_open) in.clear();
    if (!in.empty()) {
      const ssize_t n = write(master, in.data(), in.size());
      if (n > 0) in.erase(in.begin(), in.begin() + n);
    }
    if (exited && drained && out_at == out.size()) break;
    if (caller.must_end()) {
      if (!exited) status = hang_up(pid, pidfd);
      ended = true;
      break;
    }
    if (busy) {
      if (gate != nullptr) gate->activity();
    } else if (gate != nullptr) {
      // Whatever may have been missed among the wake-ups, the caller's side (the carrier) is
      // looked at again within this time.
      gate->wake_at(WakeSlot::Pause, gate->clock().monotonic_ns() + kCallerCheckNs);
      gate->empty_poll(PollSite::Receive);
    } else {
      std::array<pollfd, 2> fds{pollfd{master, master_events(), 0}, pollfd{pidfd, POLLIN, 0}};
      poll(fds.data(), pidfd >= 0 ? 2 : 1, kNoGateWaitMs);
    }
  }
  if (master_source >= 0) gate->remove_source(master_source);
  if (exit_source >= 0) gate->remove_source(exit_source);
  return status;
}

CommandResult run_program(const Launch& launch, const std::string& dos_directory, const CallerSide* caller,
                          const std::vector<std::string>& environment) {
  const std::string& shown = launch.shown;
  std::optional<std::string> directory;
  if (!dos_directory.empty()) {
    directory = resolve_dos_path(dos_directory);
    if (!directory) return not_started(shown, "cannot change to " + dos_directory, ENOENT);
  }
  const auto file = find_executable(launch.words.front());
  if (!file) return not_started(shown, "cannot run " + shown, ENOENT);

  std::vector<std::string> words = launch.words;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  CallerTerminal terminal;
  if (caller != nullptr && !terminal.open()) return not_started(shown, "cannot open a terminal for " + shown, errno);

  int report_ends[2];
  if (pipe2(report_ends, O_CLOEXEC) != 0) return not_started(shown, "cannot run " + shown, errno);
  UniqueFd report_read(report_ends[0]);
  UniqueFd report_write(report_ends[1]);

  std::optional<BlockingStdio> blocking;
  std::optional<ParentSignals> signals;
  if (caller == nullptr) {
    blocking.emplace();
    signals.emplace();
  }
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    return not_started(shown, "cannot run " + shown, error);
  }
  if (pid == 0) {
    if (caller != nullptr) take_terminal(terminal.slave.get());
    run_child(report_write.get(), directory ? directory->c_str() : nullptr, file->c_str(), argv.data(),
              environment.empty() ? nullptr : envp.data());
  }
  report_write.reset();
  terminal.slave.reset();

  ChildFailure failure;
  size_t got = 0;
  while (got < sizeof failure) {
    char* const at = reinterpret_cast<char*>(&failure) + got;
    const ssize_t n = retry_eintr([&] { return read(report_read.get(), at, sizeof failure - got); });
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  report_read.reset();

  bool ended = false;
  const bool serve = caller != nullptr && got != sizeof failure;
  const int status = serve ? serve_caller(terminal.master.get(), pid, *caller, ended) : wait_for(pid);
  if (got == sizeof failure) {
    if (failure.stage == static_cast<int>(ChildStage::ChangeDirectory)) {
      return not_started(shown, "cannot change to " + dos_directory, failure.error);
    }
    return not_started(shown, "cannot run " + shown, failure.error);
  }
  CommandResult r = finished(shown, status);
  r.ended = ended;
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
  // readlink adds no terminating zero, so the length it returns marks the end of the path.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  const std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// With program_dir "/opt/q" and the file there, the text "HuePaint  C:\A B.ANS " becomes
// '/opt/q/huepaint' 'C:\A B.ANS': the outer spaces go, the inner one stays.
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
    // The name matched but cannot be run from here, so the text goes unchanged to the interpreter,
    // which may find it on PATH.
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
  // Without this an unknown directory would turn into a search in the root folder.
  if (dir.empty()) return false;
  std::string file = dir + "/";
  for (char c : name) file.push_back(lower(c));
  return access(file.c_str(), X_OK) == 0;
}

CommandResult run_command(std::string_view command_text, const CommandOptions& options) {
  Launch launch;
  if (options.program_words.empty()) {
    launch.shown = command_interpreter();
    launch.words = {launch.shown, "-c", resolve_own_program(command_text, own_program_directory())};
  } else {
    launch.shown = options.program_words.front();
    launch.words = options.program_words;
  }
  std::string directory = options.working_directory;
  if (options.sandbox != nullptr) {
    if (options.program_words.empty() || !sandbox_program(*options.sandbox, launch.shown)) {
      return not_started(launch.shown, "cannot run " + launch.shown, ENOENT);
    }
    launch.words = sandbox_words(*options.sandbox, options.program_words);
    directory.clear();
  }
  const bool on_terminal = options.caller == nullptr;
  if (on_terminal && options.hooks.suspend) options.hooks.suspend();
  CommandResult result = run_program(launch, directory, options.caller, options.environment);
  if (on_terminal && options.hooks.resume) options.hooks.resume();
  return result;
}

}  // namespace quorin::platform
