#include "scripts/exec_command.h"

#include <memory>
#include <string>
#include <string_view>

#include "commands/console.h"
#include "commands/dispatcher.h"
#include "commands/show_message.h"
#include "core/command_line.h"
#include "core/program_state.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/unique_file.h"
#include "screen/keys.h"
#include "scripts/line_words.h"
#include "scripts/script_state.h"
#include "terminal/terminal_loop.h"

namespace quorin::scripts {
namespace {

constexpr const char* kBanner = "\n\r**********  COMMAND FILE EXECUTION **********";
constexpr const char* kDone = "\n\r------------------- DONE -------------------\n\r";
constexpr const char* kNotFound = "\r\nFile Not Found.\r\n";
constexpr const char* kChainMissing = "\n\rCHAIN: Missing command file name.";
constexpr const char* kGotoBadName = "(Goto) Bad name found";
constexpr const char* kDoBadName = "(Do) Bad name found";
constexpr const char* kDoTooDeep = "(Do) Too deep";
constexpr const char* kLineEcho = "\n\r";

constexpr std::string_view kIf = "#IF";
constexpr std::string_view kElse = "#ELSE";
constexpr std::string_view kGoto = "#GOTO";
constexpr std::string_view kDo = "#DO";
constexpr std::string_view kRepeat = "#REPEAT";
constexpr std::string_view kEnd = "#END";
constexpr std::string_view kChain = "#CHAIN";
constexpr const char* kExecWord = "EXEC ";

void to_terminal(const char* text) { commands::console_puts(core::kChannelLocal, terminal::terminal_window(), text); }

bool take_ctrl_break() {
  platform::BiosKeyboard* keyboard = platform::pc().keyboard;
  return keyboard != nullptr && keyboard->take_break();
}

core::CommandStatus run_text(std::string_view text) {
  core::set_command(std::string(text).c_str());
  return commands::run_command_line();
}

// The parenthesised command of token `index` runs; exactly `name` wants it to give 2, a longer
// token (#IFNOT, #ELSENOT) anything else. A missing command never holds.
bool condition_holds(const ScriptTokens& tokens, std::string_view base, size_t index) {
  if (index >= tokens.count) return false;
  const std::string_view word = tokens.at(index - 1);
  const core::CommandStatus status = run_text(tokens.at(index).substr(1));
  return word.size() == base.size() ? status == core::kStatusDone : status != core::kStatusDone;
}

// One line has run: an ESC typed ahead is taken, and the file ends after the running #DO has
// run on to its end (at the outer level, after this line); a second ESC stops the #DO at once.
// Every other key stays typed ahead for the program; Ctrl-Break comes in with the keys, to be
// seen before the next line. Running a line is progress, so the idle wait does not take this
// look at the keys for a program with nothing to do: a look at the keys after a command that
// looked once already (a box that took no key) would otherwise wait for a key.
void after_line() {
  ScriptState& s = script_state();
  platform::pc().idle->activity();
  if (screen::take_escape()) {
    if (s.escape_seen) s.stop_now = true;
    s.escape_seen = true;
  }
  platform::pc().idle->activity();
}

bool block_goes_on(long position) {
  const ScriptState& s = script_state();
  return position >= 0 && s.file_running && !s.stop_now;
}

bool file_goes_on(long position) { return block_goes_on(position) && !script_state().escape_seen; }

core::CommandStatus run_subroutine(OpenScript& script, const ScriptTokens& tokens, size_t k) {
  ScriptState& s = script_state();
  // Each nested #DO adds a level of recursion through execute_script_line, so the limit also
  // bounds the stack.
  if (s.do_depth >= kMaxDoDepth) {
    to_terminal(kDoTooDeep);
    return core::kStatusBadParameter;
  }
  const Label* label = find_label(script.labels, tokens.at(k + 1));
  if (label == nullptr) {
    to_terminal(kDoBadName);
    return core::kStatusBadParameter;
  }
  ++s.do_depth;
  long line = label->offset;
  while (block_goes_on(line)) {
    line = execute_script_line(line, script);
    after_line();
  }
  --s.do_depth;
  // This status makes execute_script_line return kAbandon, so an error in a subroutine passes up
  // through every level and ends the file.
  if (line == kAbandon || s.escape_seen) return core::kStatusBadParameter;
  return core::kStatusDone;  // the caller's position still names the line after the #DO
}

core::CommandStatus repeat(const ScriptTokens& tokens, size_t k) {
  const std::string_view count_word = tokens.at(k + 2);
  // Only the first character counts: "3" and "35" both run up to 3 times, "0" not at all, and a
  // missing or non-digit word once.
  const int count = !count_word.empty() && count_word[0] >= '0' && count_word[0] <= '9' ? count_word[0] - '0' : 1;
  const std::string_view command = tokens.at(k + 1);
  // substr(1) on an empty view would throw, so a missing command stays empty.
  const std::string_view text = command.empty() ? command : command.substr(1);
  for (int i = 0; i < count; ++i) {
    if (run_text(text) == core::kStatusDone) break;
  }
  return core::kStatusDone;
}

// The tokens joined by single spaces, cut to what the command line holds.
void join_into_command_line(const ScriptTokens& tokens) {
  std::string line;
  for (size_t i = 0; i < tokens.count; ++i) {
    if (i > 0) line += ' ';
    line += tokens.tokens[i];
  }
  core::set_command(line.c_str());
}

}  // namespace

core::CommandStatus run_directive(long& position, OpenScript& script, const ScriptTokens& tokens) {
  ScriptState& s = script_state();
  size_t k = 0;
  if (tokens.at(0).starts_with(kIf)) {
    if (!condition_holds(tokens, kIf, 1)) {
      // The rest of the line is skipped. The flag lives in the script state, so the #ELSE may
      // stand on a later line.
      s.else_pending = 1;
      return core::kStatusDone;
    }
    s.else_pending = 0;
    // For "#IF (CMD) #GOTO X" tokens 0 and 1 are used up, and the directive to run is token 2.
    k = 2;
  }
  const std::string_view word = tokens.at(k);
  if (word.starts_with(kElse) && s.else_pending != 0) {
    s.else_pending = 0;
    if (!condition_holds(tokens, kElse, k + 1)) return core::kStatusDone;
    k += 2;
  }
  const std::string_view directive = tokens.at(k);
  if (directive == kGoto) {
    const Label* label = find_label(script.labels, tokens.at(k + 1));
    if (label == nullptr) {
      to_terminal(kGotoBadName);
      return core::kStatusBadParameter;
    }
    position = label->offset;
    return core::kStatusDone;
  }
  if (directive == kDo) return run_subroutine(script, tokens, k);
  if (directive == kRepeat) return repeat(tokens, k);
  if (directive.starts_with(kEnd)) {
    position = kEndOfBlock;
    return core::kStatusDone;
  }
  if (directive == kChain) {
    // The name travels as "EXEC name" in the command line. exec_command splits it after the loops
    // have ended, so nothing may set the command line in between.
    core::set_command(kExecWord);
    core::append_command(std::string(tokens.at(k + 1)).c_str());
    s.file_running = false;
  }
  return core::kStatusDone;
}

long execute_script_line(long position, OpenScript& script) {
  if (take_ctrl_break()) return kEndOfBlock;
  Piece piece;
  if (std::fseek(script.file, position, SEEK_SET) != 0 || !read_piece(script.file, piece)) return kEndOfBlock;
  to_terminal(kLineEcho);
  to_terminal(piece.data());
  // Taken before the line runs, since a #DO moves the file position; the seek above makes up for
  // that when the next line is read.
  long next = std::ftell(script.file);
  const ScriptTokens tokens = cut_tokens(piece.data());
  const std::string_view first = tokens.at(0);
  switch (first.empty() ? '\0' : first[0]) {
    case kCommentMark:
    case kLabelMark:
      break;
    case kDirectiveMark:
      if (run_directive(next, script, tokens) == core::kStatusBadParameter) return kAbandon;
      break;
    case kCommandOpen:
      run_text(first.substr(1));
      break;
    default:
      join_into_command_line(tokens);
      commands::run_command_line();
      break;
  }
  return next;
}

core::CommandStatus exec_command(const core::CommandWords& words) {
  if (words.count < 2) return core::kStatusBadParameter;
  take_ctrl_break();
  std::string name = words.words[1];
  core::ProgramState& ps = core::program_state();
  ScriptState& s = script_state();
  for (;;) {
    auto script = std::make_unique<OpenScript>();
    platform::UniqueFile file(platform::dos_fopen(name, "rb"));
    if (file == nullptr) {
      commands::show_message(kNotFound);
      return core::kStatusFailed;
    }
    script->file = file.get();
    ps.command_file_active = true;
    ps.output_mask = core::kChannelLocal;
    ps.input_mask = core::kChannelLocal;
    to_terminal(kBanner);
    build_label_table(script->file, script->labels);

    s.file_running = true;
    s.escape_seen = false;
    s.stop_now = false;
    s.do_depth = 0;
    long position = 0;
    while (file_goes_on(position)) {
      position = execute_script_line(position, *script);
      after_line();
    }
    file.reset();
    ps.command_file_active = false;

    std::string next;
    if (!s.file_running && !s.escape_seen) {
      LineWords chain;
      split_command_line(chain);
      if (chain.count < 2) {
        to_terminal(kChainMissing);
      } else {
        next = chain.words[1];
      }
    }
    to_terminal(kDone);
    if (next.empty()) return core::kStatusDone;
    name = next;
  }
}

}  // namespace quorin::scripts
