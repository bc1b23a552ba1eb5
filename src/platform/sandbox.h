// The confinement of a program a remote caller runs: bubblewrap (bwrap) puts it in namespaces of
// its own where only the system's programs and libraries (read-only) and one folder are mounted,
// with no network unless allowed, a clean environment, and a PID namespace that bwrap ends as a
// whole when its first program ends or QUORIN goes, so no descendant (one that ignores SIGHUP or
// calls setsid) outlives it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorin::platform {

struct SandboxRequest {
  std::string folder;     // the one folder the program sees, and its working folder (a real path)
  bool writable = false;  // the folder mounted read-write, else read-only
  bool network = false;   // the host's network, else none at all
  std::string term;       // TERM and LANG for the program ("dumb" / "C" when empty)
  std::string lang;
};

// Whether a sandbox can be made here: bwrap found on the system's PATH and its namespaces made
// once with a trial run (the answer is remembered). `why` says what failed.
bool sandbox_available(std::string& why);

// The program a caller's first word runs in the sandbox: a bare name found on the clean PATH, a
// relative one in the folder; nullopt when there is none.
std::optional<std::string> sandbox_program(const SandboxRequest& request, const std::string& name);

// The program and arguments that run `words` (the first as sandbox_program finds it) inside the
// sandbox.
std::vector<std::string> sandbox_words(const SandboxRequest& request, const std::vector<std::string>& words);

// The PATH a sandboxed program gets.
inline constexpr const char* kSandboxPath = "/usr/local/bin:/usr/bin:/bin";

// Forgets the trial run (tests that change PATH).
void reset_sandbox();

}  // namespace quorin::platform
