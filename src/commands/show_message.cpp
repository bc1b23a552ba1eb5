#include "commands/show_message.h"

#include <string>

#include "commands/console.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "screen/dialogs.h"

namespace quorin::commands {

void show_message(const char* text) {
  if (text == nullptr) return;
  const core::ProgramState& state = core::program_state();
  if (state.remote_active) {
    screen::close_notice();
    console_puts(state.output_mask, console_window(), text);
    return;
  }
  // The box lays out its own lines; a CR would only move its cursor back.
  std::string copy;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != '\r') copy.push_back(*p);
  core::ask(copy.c_str());
}

}  // namespace quorin::commands
