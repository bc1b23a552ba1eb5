// Runs a command line through the command interpreter, as DOS does with COMSPEC /C: the
// interpreter is $COMSPEC, else $SHELL, else /bin/sh, run with -c and the text, on the user's
// own terminal, and the program waits for it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorin::platform {

struct CommandHooks {
  std::function<void()> suspend;  // before: the user's terminal mode back, the renderer stopped
  std::function<void()> resume;   // after: raw mode again, everything redrawn
};

struct CommandOptions {
  // A DOS path to run the command in (it does not change this program's own directory);
  // empty for the current directory.
  std::string working_directory;
  CommandHooks hooks;
};

struct CommandResult {
  bool started = false;     // false: the interpreter could not be started (see message)
  int exit_status = 0;      // the command's exit code, or 128 + the signal that ended it
  int signal = 0;           // that signal, 0 when the command exited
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

// Runs `command_text` (after resolve_own_program with own_program_directory()) and waits for it.
// The suspend hook runs first and the resume hook last, whatever happens in between.
CommandResult run_command(std::string_view command_text, const CommandOptions& options = {});

}  // namespace quorin::platform
