// A Linux host for the tests: socat hands each connection on a loopback port to the real telnetd
// (inetutils), which runs bash on a pseudo-terminal instead of login, with the prompt "READY$ ".
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_launch.h"
#include "support/free_port.h"

namespace quorin::test {

inline constexpr const char* kTelnetd = "/usr/sbin/telnetd";

class TelnetHost {
 public:
  explicit TelnetHost(const std::filesystem::path& folder) : port_(free_port()) {
    const std::filesystem::path shell = folder / "shell.sh";
    std::ofstream(shell) << "#!/bin/sh\n"
                            "export PS1='READY$ ' HISTFILE=/dev/null INPUTRC=/dev/null\n"
                            "exec /bin/bash --noprofile --norc -i\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    ChildLaunch launch("socat", {"-lf", "/dev/null",
                                 "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
                                 "EXEC:" + std::string(kTelnetd) + " -h -E " + shell.string()});
    launch.prepare();
    pid_ = fork();
    if (pid_ == 0) launch.exec();
  }
  ~TelnetHost() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TelnetHost(const TelnetHost&) = delete;
  TelnetHost& operator=(const TelnetHost&) = delete;
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace quorin::test
