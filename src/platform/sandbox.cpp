/*
 * Builds the command line that runs a program under bwrap, and finds out by one trial run whether
 * bwrap works here. The trial and the real command lines both come from frame(), so a trial passes
 * through the same system mounts and namespaces, with a read-only folder and no network. Its
 * outcome stays in g_trial until reset_sandbox(). sandbox_words() only returns words for the
 * caller to run and does not look at the trial, so ask sandbox_available() first.
 */
#include "platform/sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"

extern char** environ;

namespace quorin::platform {

namespace {

// Top-level system folders: on a merged-/usr system most are links into /usr, kept as links.
constexpr std::array<const char*, 7> kSystemFolders = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
// What the programs and their libraries read from /etc; nothing of the host's users or secrets.
constexpr std::array<const char*, 10> kSystemSettings = {
    "/etc/alternatives", "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/localtime",
    "/etc/perl",         "/etc/python3",     "/etc/terminfo",   "/etc/vim",          "/etc/mime.types"};
// A scratch /tmp in memory, small enough that a caller cannot fill the host's memory with it.
constexpr const char* kScratchBytes = "16777216";

struct Trial {
  bool done = false;
  bool ok = false;
  std::string why;
};
Trial g_trial;

// Searches kSandboxPath, not this process's own PATH, so the lookup follows the same order as the
// PATH set inside the sandbox: "true" is tried as /usr/local/bin/true, then /usr/bin/true, then
// /bin/true.
std::optional<std::string> system_program(std::string_view name) {
  std::string_view dirs = kSandboxPath;
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string candidate = std::string(dirs.substr(0, colon)) + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

void add_system(std::vector<std::string>& out) {
  for (const char* folder : kSystemFolders) {
    struct stat st{};
    // lstat sees the link itself; stat would follow it and a merged /bin would be bound as a
    // second folder. A folder the system lacks is skipped.
    if (lstat(folder, &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = readlink(folder, target, sizeof target - 1);
      if (n <= 0) continue;
      // readlink adds no terminator, so the length n bounds the text. With /bin linked to usr/bin
      // this gives --symlink usr/bin /bin, which resolves into the /usr mounted in the sandbox.
      out.insert(out.end(), {"--symlink", std::string(target, static_cast<size_t>(n)), folder});
    } else if (S_ISDIR(st.st_mode)) {
      out.insert(out.end(), {"--ro-bind", folder, folder});
    }
  }
  for (const char* file : kSystemSettings) out.insert(out.end(), {"--ro-bind-try", file, file});
}

std::vector<std::string> frame(const SandboxRequest& request, const std::string& bwrap) {
  std::vector<std::string> out = {bwrap, "--unshare-all"};
  // Must follow --unshare-all, from which --share-net takes the network back out.
  if (request.network) out.insert(out.end(), {"--share-net", "--ro-bind-try", "/etc/resolv.conf", "/etc/resolv.conf"});
  out.insert(out.end(), {"--die-with-parent", "--cap-drop", "ALL", "--hostname", "quorin"});
  add_system(out);
  out.insert(out.end(), {"--proc", "/proc", "--dev", "/dev", "--size", kScratchBytes, "--tmpfs", "/tmp"});
  // bwrap mounts in the order given, so the folder comes after the --tmpfs: a folder below /tmp,
  // like the trial's, would otherwise be covered by the empty scratch /tmp.
  out.insert(out.end(), {request.writable ? "--bind" : "--ro-bind", request.folder, request.folder, "--chdir", request.folder});
  // --clearenv comes first or it would wipe the variables set here. The final "--" ends bwrap's
  // own options, so words appended later are never read as such.
  out.insert(out.end(), {"--clearenv", "--setenv", "PATH", kSandboxPath, "--setenv", "HOME", request.folder, "--setenv",
                         "TERM", request.term.empty() ? "dumb" : request.term, "--setenv", "LANG",
                         request.lang.empty() ? "C" : request.lang, "--"});
  return out;
}

// One run of `true` in a sandbox like a caller's: bwrap prints why it cannot make its namespaces.
bool try_sandbox(const std::string& bwrap, std::string& why) {
  const std::optional<std::string> truth = system_program("true");
  if (!truth) {
    why = "no true program to try it with";
    return false;
  }
  char folder[] = "/tmp/quorin-sandbox-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    why = "no folder to try it in";
    return false;
  }
  std::vector<std::string> words = frame(SandboxRequest{folder, false, false, "", ""}, bwrap);
  words.push_back(*truth);
  std::vector<char*> argv;
  // argv points into the strings of `words`, so that vector must not change until the spawn is
  // done.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (error == 0) {
    // A wait cut short by a signal would leave status at 0, which reads as success, hence the
    // retry.
    retry_eintr([&] { return waitpid(pid, &status, 0); });
  }
  rmdir(folder);
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "bwrap cannot make its namespaces here";
    return false;
  }
  return true;
}

}  // namespace

bool sandbox_available(std::string& why) {
  if (!g_trial.done) {
    // Set before the trial, so a failure is remembered as well and later calls return the same
    // reason.
    g_trial.done = true;
    const std::optional<std::string> bwrap = system_program("bwrap");
    if (!bwrap) {
      g_trial.why = "bwrap (bubblewrap) is not installed";
    } else {
      g_trial.ok = try_sandbox(*bwrap, g_trial.why);
    }
  }
  why = g_trial.why;
  return g_trial.ok;
}

std::optional<std::string> sandbox_program(const SandboxRequest& request, const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') == std::string::npos) return system_program(name);
  // A program of the caller's own: inside the folder, where the sandbox starts.
  if (name.front() == '/') return std::nullopt;
  // With folder /work, "tools/run" is checked as /work/tools/run but returned unchanged, since
  // --chdir makes it resolve there.
  const std::string inside = request.folder + "/" + name;
  struct stat st{};
  // The regular-file test keeps out directories, which can also pass X_OK.
  if (stat(inside.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(inside.c_str(), X_OK) != 0) return std::nullopt;
  return name;
}

std::vector<std::string> sandbox_words(const SandboxRequest& request, const std::vector<std::string>& words) {
  std::vector<std::string> out = frame(request, system_program("bwrap").value_or("bwrap"));
  if (words.empty()) return out;
  // A program that is not found stays as the caller wrote it, so the failure shows when the
  // sandbox tries to start it.
  out.push_back(sandbox_program(request, words.front()).value_or(words.front()));
  out.insert(out.end(), words.begin() + 1, words.end());
  return out;
}

void reset_sandbox() { g_trial = Trial{}; }

}  // namespace quorin::platform
