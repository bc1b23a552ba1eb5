/*
 * Carries out the typed commands that change line, terminal and printer settings. The word after
 * the command is matched against a table of texts, and the index of the match becomes the setting;
 * set_from_table does this lookup, the store and the status line redraw. The bit rate, parity,
 * word length and stop bit commands then hand the new index to the driver, and the port command
 * applies the settings as a whole. A refused parameter leaves the setting unchanged.
 */
#include "shell/settings_commands.h"

#include <algorithm>
#include <cstddef>

#include "driver/driver.h"
#include "shell/config_file.h"
#include "shell/config_record.h"
#include "shell/ui_hooks.h"
#include "terminal/emulation.h"
#include "terminal/printer.h"

namespace quorin::shell {

namespace {

using commands::CommandStatus;
using commands::kStatusBadParameter;
using commands::kStatusDone;

constexpr size_t kMaxParameter = 20;

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `text` begins with the `length` characters of `parameter` (already upper case).
bool begins_with(const char* text, const char* parameter, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // The terminator is tested first, so a text shorter than the parameter fails without a read
    // past its end.
    if (text[i] == '\0' || upper(text[i]) != parameter[i]) return false;
  }
  return true;
}

driver::Driver* line_driver() { return config_file_state().driver; }

uint8_t byte(uint16_t index) { return static_cast<uint8_t>(index); }

// A setting that nothing else needs to hear about.
CommandStatus plain(ValueTable table, Le16 CommSettings::*field) {
  return set_from_table(table, active_settings().*field, static_cast<uint16_t>(table.size()));
}

}  // namespace

// The first entry that begins with the parameter wins, so the table's order settles short forms:
// if 300 stood before 3000, typing 3 would choose 300. A `count` below the table's size puts the
// last entries out of reach.
CommandStatus set_from_table(ValueTable table, Le16& setting, uint16_t count) {
  const commands::CommandWords& words = commands::command_words();
  if (words.count < 2 || words.words[1] == nullptr) return kStatusBadParameter;
  char parameter[kMaxParameter + 1] = {};
  size_t length = 0;
  // Characters after the twentieth are ignored, which keeps the array's last byte zero.
  for (const char* p = words.words[1]; *p != '\0' && length < kMaxParameter; ++p) parameter[length++] = upper(*p);
  if (length == 0) return kStatusBadParameter;

  // A count larger than the table is cut down, so table[i] stays in range.
  const size_t entries = std::min<size_t>(count, table.size());
  for (size_t i = 0; i < entries; ++i) {
    if (!begins_with(table[i], parameter, length)) continue;
    setting = static_cast<uint16_t>(i);
    // The redraw comes after the store so that it can show the new value; an unset hook is
    // skipped.
    if (const auto& draw = ui_hooks().draw_status_line) draw();
    return kStatusDone;
  }
  return kStatusBadParameter;
}

CommandStatus bps_command() {
  CommSettings& s = active_settings();
  if (set_from_table(kBitRateTexts, s.bit_rate, static_cast<uint16_t>(kBitRateTexts.size())) != kStatusDone)
    return kStatusBadParameter;
  // With no driver attached the new index is just stored.
  if (driver::Driver* d = line_driver()) d->set_bit_rate(byte(s.bit_rate));
  return kStatusDone;
}

CommandStatus pa_command() {
  CommSettings& s = active_settings();
  if (set_from_table(kParityTexts, s.parity, static_cast<uint16_t>(kParityTexts.size())) != kStatusDone)
    return kStatusBadParameter;
  if (driver::Driver* d = line_driver()) d->set_parity(byte(s.parity));
  return kStatusDone;
}

CommandStatus wl_command() {
  CommSettings& s = active_settings();
  if (set_from_table(kWordLengthTexts, s.word_length, static_cast<uint16_t>(kWordLengthTexts.size())) !=
      kStatusDone)
    return kStatusBadParameter;
  if (driver::Driver* d = line_driver()) d->set_word_length(byte(s.word_length));
  return kStatusDone;
}

CommandStatus sb_command() {
  CommSettings& s = active_settings();
  if (set_from_table(kStopBitTexts, s.stop_bits, static_cast<uint16_t>(kStopBitTexts.size())) != kStatusDone)
    return kStatusBadParameter;
  if (driver::Driver* d = line_driver()) d->set_stop_bits(byte(s.stop_bits));
  return kStatusDone;
}

CommandStatus po_command() {
  // The default port belongs to directory entries: it cannot be the port in use.
  if (set_from_table(kPortTexts, active_settings().comm_port, kChoosablePortCount) != kStatusDone)
    return kStatusBadParameter;
  apply_settings();
  return kStatusDone;
}

CommandStatus te_command() {
  // This runs before the name is looked up, so the full scroll region returns even when the name
  // is refused.
  terminal::reset_scroll_region();
  return plain(kEmulationTexts, &CommSettings::emulation);
}

CommandStatus cf_command() { return plain(kOffOnTexts, &CommSettings::in_filter); }
CommandStatus en_command() { return plain(kLineEndTexts, &CommSettings::enter_key); }
CommandStatus cr_command() { return plain(kLineEndTexts, &CommSettings::display_cr); }
CommandStatus aw_command() { return plain(kOffOnTexts, &CommSettings::auto_wrap); }
CommandStatus eh_command() { return plain(kOffOnTexts, &CommSettings::local_echo); }
CommandStatus be_command() { return plain(kOffOnTexts, &CommSettings::bell); }

CommandStatus ps_command() {
  // The setting is already stored when the printer is checked, and the check's status becomes the
  // command's result.
  if (plain(kOffOnTexts, &CommSettings::printer) != kStatusDone) return kStatusBadParameter;
  return terminal::printer_check();
}

}  // namespace quorin::shell
