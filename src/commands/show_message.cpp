#include "commands/show_message.h"

#include <string>

#include "screen/dialogs.h"
#include "shell/program_state.h"
#include "shell/ui_hooks.h"
#include "transfer/console.h"

namespace quorin::commands {

void show_message(const char* text) {
  if (text == nullptr) return;
  const shell::ProgramState& state = shell::program_state();
  if (state.remote_active) {
    screen::close_notice();
    transfer::console_puts(state.output_mask, transfer::console_window(), text);
    return;
  }
  // The box lays out its own lines; a CR would only move its cursor back.
  std::string copy;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != '\r') copy.push_back(*p);
  if (shell::ui_hooks().ask) shell::ui_hooks().ask(copy.c_str());
}

}  // namespace quorin::commands
