// Runs a command line through the command interpreter, as DOS does with COMSPEC /C: the
// interpreter is $COMSPEC, else $SHELL, else /bin/sh, run with -c and the text, on the user's
// own terminal, and the program waits for it. A program may also be run without an interpreter
// (its words given), and on a pseudo-terminal that serves a remote caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sandbox.h"

namespace quorin::platform {

struct CommandHooks {
  std::function<void()> suspend;  // before: the user's terminal mode back, the renderer stopped
  std::function<void()> resume;   // after: raw mode again, everything redrawn
};

// The remote caller's side of a program run on a pseudo-terminal. The runner sleeps in the idle
// gate between turns, so whatever wakes these (the line, the keyboard) must be among its sources.
struct CallerSide {
  // Sends what the line takes now of `bytes` (and shows it on the local screen); returns how
  // many it took, 0 while the line is behind. What is not taken is offered again.
  std::function<size_t(std::span<const uint8_t>)> send;
  // One waiting byte from the caller or the local keyboard, or -1 when none is waiting.
  std::function<int()> receive;
  // Whether the program must be ended now (the carrier dropped, the operator typed ESC).
  std::function<bool()> must_end;
};

struct CommandOptions {
  // A DOS path to run the command in (it does not change this program's own directory);
  // empty for the current directory.
  std::string working_directory;
  CommandHooks hooks;
  // When not empty: the program (found on PATH unless it holds a slash) and its arguments, run
  // without an interpreter, so that no character in them starts another command.
  std::vector<std::string> program_words;
  // When set: the program runs on a pseudo-terminal whose output goes to `caller.send` and whose
  // input comes from `caller.receive`; the user's terminal stays this program's (the hooks are
  // not run). It is hung up (SIGHUP, then SIGKILL after a grace) when `caller.must_end` says so.
  const CallerSide* caller = nullptr;
  // When set: the program_words run inside this sandbox (working_directory is then the
  // sandbox's folder and is not used).
  const SandboxRequest* sandbox = nullptr;
  // When not empty: the program's whole environment ("NAME=value"), instead of this program's.
  std::vector<std::string> environment;
};

struct CommandResult {
  bool started = false;     // false: the interpreter could not be started (see message)
  int exit_status = 0;      // the command's exit code, or 128 + the signal that ended it
  int signal = 0;           // that signal, 0 when the command exited
  bool ended = false;       // a program on a pseudo-terminal was hung up (must_end)
  std::string interpreter;  // the interpreter used, or the one that failed
  std::string message;      // e.g. "cannot run /bin/zsh: No such file or directory"
};

// $COMSPEC, else $SHELL, else /bin/sh (an empty variable counts as unset).
std::string command_interpreter();

// The directory of the running program (from /proc/self/exe), "" when it cannot be read.
std::string own_program_directory();

// When the first word names one of the package's own programs (GATEKEEP, HUEPAINT, any case)
// and its lower-case executable is in `program_dir`, the command that runs it from there; the
// rest of the line goes to it as one argument, untouched by the interpreter (it is a DOS path
// that may hold backslashes or spaces). Any other text comes back as it is.
std::string resolve_own_program(std::string_view command_text, std::string_view program_dir);

// Whether one of the package's own programs (GATEKEEP, HUEPAINT, any case) is installed beside
// this one.
bool own_program_installed(std::string_view name);

// Runs `command_text` (after resolve_own_program with own_program_directory()), or the
// program_words of the options, and waits for it. The suspend hook runs first and the resume hook
// last, whatever happens in between (not on a pseudo-terminal).
CommandResult run_command(std::string_view command_text, const CommandOptions& options = {});

}  // namespace quorin::platform
