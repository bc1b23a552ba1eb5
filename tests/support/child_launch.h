// What a forked child needs to run a program, made in the parent before the fork: in a test with
// other threads, one of them may hold the allocator's or the environment's lock at the moment of
// the fork, and a child that then calls malloc or setenv waits for ever.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quorin::test {

class ChildLaunch {
 public:
  // `program` is a path, or a bare name looked up in PATH now.
  ChildLaunch(const std::string& program, const std::vector<std::string>& args) : strings_{find(program)} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) environment_.emplace_back(*e);
  }

  ChildLaunch& set(std::string_view name, std::string_view value) {
    unset(name);
    environment_.push_back(std::string(name) + "=" + std::string(value));
    return *this;
  }
  ChildLaunch& unset(std::string_view name) {
    std::erase_if(environment_, [&](const std::string& e) {
      return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
    });
    return *this;
  }

  // Builds the pointer arrays; call it before the fork, then only exec() in the child.
  void prepare() {
    argv_.clear();
    envp_.clear();
    for (auto& s : strings_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
    for (auto& e : environment_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  [[noreturn]] void exec() {
    execve(argv_[0], argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  static std::string find(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return program;
  }

  std::vector<std::string> strings_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_, envp_;
};

}  // namespace quorin::test
