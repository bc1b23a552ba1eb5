/*
 * Checks before use that the printer answers and passes drawn bytes on to it through the driver,
 * where a failed check switches `printer` OFF but a failed byte is only reported.
 */
#include "terminal/printer.h"

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "driver/driver.h"
#include "serial/line.h"

namespace quorin::terminal {

namespace {

constexpr const char* kNotReady = "\nPrinter Not Ready";
constexpr const char* kFault = "\nPrinter fault!\n";



}  // namespace

core::CommandStatus printer_check() {
  if (core::program_state().host_running) return core::kStatusFailed;
  core::CommSettings& settings = core::active_settings();
  driver::Driver* line = core::program_state().driver;
  // Without a driver no printer can be reached.
  if (settings.printer != 0 && (line == nullptr || line->printer_ready() == 0)) {
    core::ask(kNotReady);
    // Cleared before the redraw, so the status line is drawn from the new value.
    settings.printer = 0;
    core::draw_status_line();
    return core::kStatusFailed;
  }
  core::draw_status_line();
  return core::kStatusDone;
}

void print_byte(uint8_t byte) {
  driver::Driver* line = core::program_state().driver;
  // A missing driver counts as a fault, just like a byte the driver reports as not printed.
  if (line == nullptr || line->printer_byte(byte) == 0) core::ask(kFault);
}

}  // namespace quorin::terminal
