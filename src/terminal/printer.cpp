#include "terminal/printer.h"

#include "driver/driver.h"
#include "serial/line.h"
#include "shell/config_record.h"
#include "shell/program_state.h"
#include "shell/ui_hooks.h"

namespace quorin::terminal {

namespace {

constexpr const char* kNotReady = "\nPrinter Not Ready";
constexpr const char* kFault = "\nPrinter fault!\n";

void ask(const char* text) {
  if (const auto& box = shell::ui_hooks().ask) box(text);
}

void draw_status_line() {
  if (const auto& draw = shell::ui_hooks().draw_status_line) draw();
}

}  // namespace

commands::CommandStatus printer_check() {
  if (shell::program_state().host_running) return commands::kStatusFailed;
  shell::CommSettings& settings = shell::active_settings();
  driver::Driver* line = serial::line_state().driver;
  // Without a driver no printer can be reached.
  if (settings.printer != 0 && (line == nullptr || line->printer_ready() == 0)) {
    ask(kNotReady);
    settings.printer = 0;
    draw_status_line();
    return commands::kStatusFailed;
  }
  draw_status_line();
  return commands::kStatusDone;
}

void print_byte(uint8_t byte) {
  driver::Driver* line = serial::line_state().driver;
  if (line == nullptr || line->printer_byte(byte) == 0) ask(kFault);
}

}  // namespace quorin::terminal
