#include "driver/daemon/resident.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/client/control.h"
#include "driver/daemon/line_io.h"
#include "platform/version.h"

namespace quorin::driver {

const char* const kResidentUsage =
    "usage: quorincom [--com1 LINE] [--com2 LINE] [--com3 LINE] [--com4 LINE]\n"
    "                 [--printer FILE | --printer '|COMMAND'] [--foreground]\n"
    "       quorincom --status | --unload | --version | --help\n"
    "LINE = tty:DEVICE | pty[,dcd] | tcp:HOST:PORT\n"
    "     | modem[,listen=[ADDR:]PORT][,raw][,phonebook=FILE][,pace][,ttype=NAME]\n"
    "With no --comN, COM1 is the modem emulator.\n";

namespace {

// With no line given, COM1 is the modem emulator, so the program finds a modem that dials hosts.
constexpr const char* kDefaultCom1 = "modem";

constexpr const char* kWarning = "quorincom: warning: ";
// Between what the detached daemon reports for standard output and for standard error.
constexpr char kReportSplit = '\0';

Daemon* g_daemon = nullptr;

void on_stop_signal(int) {
  if (g_daemon) g_daemon->stop();
}

ResidentRequest usage_error(std::string what) {
  ResidentRequest r;
  r.action = ResidentAction::UsageError;
  r.error = std::move(what);
  return r;
}

std::string joined(const std::vector<std::string>& lines, const std::string& prefix = {}) {
  std::string text;
  for (const auto& l : lines) text += prefix + l + "\n";
  return text;
}

void install_signals() {
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
}

int serve(Daemon& daemon) {
  g_daemon = &daemon;
  install_signals();
  const int status = daemon.run();
  g_daemon = nullptr;
  return status;
}

// The daemon's side of the detach: start, tell the waiting parent what to print, then serve.
int run_detached(const DaemonOptions& options, UniqueFd report) {
  std::string error;
  Daemon daemon(options);
  const bool ok = daemon.start(error);
  const std::string text = ok ? "+quorincom resident, pid " + std::to_string(getpid()) + "\n" +
                                    joined(daemon.status_lines()) + kReportSplit + joined(daemon.warnings(), kWarning)
                              : "-quorincom: " + error + "\n";
  if (write(report.get(), text.data(), text.size()) < 0) {
    // The parent is gone; the daemon serves all the same.
  }
  report.reset();
  if (!ok) return 1;
  if (UniqueFd null(open("/dev/null", O_RDWR)); null.valid()) {
    dup2(null.get(), STDIN_FILENO);
    dup2(null.get(), STDOUT_FILENO);
    dup2(null.get(), STDERR_FILENO);
    // Opened as a standard descriptor (one was closed), it stays as that one.
    if (null.get() <= STDERR_FILENO) null.release();
  }
  if (chdir("/") != 0) {
    // Staying in the start folder is harmless.
  }
  return serve(daemon);
}

int run_foreground(const DaemonOptions& options) {
  std::string error;
  Daemon daemon(options);
  if (!daemon.start(error)) {
    std::fprintf(stderr, "quorincom: %s\n", error.c_str());
    return 1;
  }
  std::fputs(joined(daemon.warnings(), kWarning).c_str(), stderr);
  std::printf("quorincom resident, pid %d\n%s", getpid(), joined(daemon.status_lines()).c_str());
  std::fflush(stdout);
  return serve(daemon);
}

// Detaches once the socket is ready; the child tells the parent what to print through a pipe.
int run_in_background(const DaemonOptions& options) {
  PipeEnds report = open_pipe(0);
  if (!report.read.valid()) {
    std::fprintf(stderr, "quorincom: %s\n", std::strerror(errno));
    return 1;
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "quorincom: %s\n", std::strerror(errno));
    return 1;
  }
  if (pid == 0) {
    report.read.reset();
    setsid();
    _exit(run_detached(options, std::move(report.write)));
  }
  report.write.reset();
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return read(report.read.get(), buf, sizeof(buf)); });
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  report.read.reset();
  if (text.empty() || text[0] != '+') {
    std::fputs(text.empty() ? "quorincom: the daemon did not start\n" : text.c_str() + 1, stderr);
    waitpid(pid, nullptr, 0);
    return 1;
  }
  const size_t split = text.find(kReportSplit);
  std::fputs(text.substr(split == std::string::npos ? text.size() : split + 1).c_str(), stderr);
  std::fputs(text.substr(1, split == std::string::npos ? std::string::npos : split - 1).c_str(), stdout);
  return 0;
}

}  // namespace

ResidentRequest parse_resident_options(const std::vector<std::string>& words) {
  ResidentRequest r;
  bool status = false, unload = false, any_line = false;
  std::array<bool, 4> given{};
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view arg = words[i];
    std::string value;
    bool has_value = false;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
      has_value = true;
    }
    auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= words.size()) return false;
      value = words[++i];
      return true;
    };
    if (arg == "--com1" || arg == "--com2" || arg == "--com3" || arg == "--com4") {
      if (!take_value() || value.empty()) return usage_error(std::string(arg) + " needs a LINE");
      const auto port = static_cast<size_t>(arg[5] - '1');
      // One port has one line: a second value would silently replace the first.
      if (given[port]) return usage_error(std::string(arg) + " is given twice");
      given[port] = true;
      r.options.lines[port] = value;
      any_line = true;
    } else if (arg == "--printer") {
      if (!take_value() || value.empty()) return usage_error("--printer needs a FILE or '|COMMAND'");
      r.options.printer = value;
    } else if (arg == "--foreground" && !has_value) {
      r.foreground = true;
    } else if (arg == "--status" && !has_value) {
      status = true;
    } else if (arg == "--unload" && !has_value) {
      unload = true;
    } else if ((arg == "--help" || arg == "-h") && !has_value) {
      r.action = ResidentAction::Help;
      return r;
    } else if (arg == "--version" && !has_value) {
      r.action = ResidentAction::Version;
      return r;
    } else {
      return usage_error("unknown option '" + words[i] + "'");
    }
  }
  if (status + unload > 1 || ((status || unload) && (any_line || r.foreground || !r.options.printer.empty())))
    return usage_error("--status and --unload take no other options");
  if (status) r.action = ResidentAction::Status;
  if (unload) r.action = ResidentAction::Unload;
  if (!any_line) r.options.lines[0] = kDefaultCom1;
  return r;
}

int run_resident(const ResidentRequest& request) {
  std::string error;
  switch (request.action) {
    case ResidentAction::UsageError:
      std::fprintf(stderr, "quorincom: %s\n%s", request.error.c_str(), kResidentUsage);
      return 2;
    case ResidentAction::Help:
      std::fputs(kResidentUsage, stdout);
      return 0;
    case ResidentAction::Version:
      std::printf("quorincom (%s) %s\n", platform::kPackageName, platform::kPackageVersion);
      return 0;
    case ResidentAction::Status: {
      std::string text;
      if (!query_status(text, error)) {
        std::fprintf(stderr, "quorincom: %s\n", error.c_str());
        return 1;
      }
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    case ResidentAction::Unload:
      if (!request_unload(error)) {
        std::fprintf(stderr, "quorincom: %s\n", error.c_str());
        return 1;
      }
      std::puts("quorincom unloaded");
      return 0;
    case ResidentAction::Load:
      break;
  }
  return request.foreground ? run_foreground(request.options) : run_in_background(request.options);
}

}  // namespace quorin::driver
