/*
 * Turns two-word commands into changes of the active communication settings. One shared routine
 * matches the typed word against a table of texts and stores the index of the match, not the text.
 * Commands for the line's bit rate, parity, word length and stop bits then pass that index to the
 * driver if there is one, while the port command applies the settings as a whole. The others
 * mostly just store the index. A word that matches nothing leaves the setting as it was and gives
 * the bad-parameter status.
 */
#include "commands/settings_commands.h"

#include <algorithm>
#include <cstddef>

#include "core/config_file.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "driver/driver.h"
#include "terminal/emulation.h"
#include "terminal/printer.h"

namespace quorin::commands {

namespace {

using core::CommandStatus;
using core::kStatusBadParameter;
using core::kStatusDone;

constexpr size_t kMaxParameter = 20;

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `text` begins with the `length` characters of `parameter` (already upper case).
bool begins_with(const char* text, const char* parameter, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // The test for the end of text comes first, so a parameter longer than the entry fails there
    // instead of reading past it.
    if (text[i] == '\0' || upper(text[i]) != parameter[i]) return false;
  }
  return true;
}

// May be null; the commands below then keep the new setting and still report success without
// telling a driver.
driver::Driver* line_driver() { return core::program_state().driver; }

// The driver's setters are given the table index in 8 bits, so a table used with them must not
// pass 256 entries.
uint8_t byte(uint16_t index) { return static_cast<uint8_t>(index); }

// A setting that nothing else needs to hear about.
core::CommandStatus plain(const core::CommandWords& words, core::ValueTable table,
                          platform::Le16 core::CommSettings::*field) {
  // The field is looked up in the settings active at the time of the call, so the one-line
  // commands below need to name only a table and a member.
  return set_from_table(words, table, core::active_settings().*field, static_cast<uint16_t>(table.size()));
}

}  // namespace

// An abbreviation is enough, and the first entry that begins with it wins, so the order of a table
// matters. With the entries ONE and ONCE, "on" stores 0 and "onc" stores 1. The setting is written
// only on a match.
core::CommandStatus set_from_table(const core::CommandWords& words, core::ValueTable table, platform::Le16& setting,
                                   uint16_t count) {
  if (words.count < 2 || words.words[1] == nullptr) return core::kStatusBadParameter;
  char parameter[kMaxParameter + 1] = {};
  size_t length = 0;
  // Characters beyond the twentieth are dropped, so a longer word is matched by its first twenty.
  for (const char* p = words.words[1]; *p != '\0' && length < kMaxParameter; ++p) parameter[length++] = upper(*p);
  if (length == 0) return core::kStatusBadParameter;

  // count can hide entries at the end of a table from the user, and the smaller of the two sizes
  // keeps the loop inside the table.
  const size_t entries = std::min<size_t>(count, table.size());
  for (size_t i = 0; i < entries; ++i) {
    if (!begins_with(table[i], parameter, length)) continue;
    setting = static_cast<uint16_t>(i);
    core::draw_status_line();
    return core::kStatusDone;
  }
  return core::kStatusBadParameter;
}

core::CommandStatus bps_command(const core::CommandWords& words) {
  core::CommSettings& s = core::active_settings();
  if (set_from_table(words, core::kBitRateTexts, s.bit_rate, static_cast<uint16_t>(core::kBitRateTexts.size())) != core::kStatusDone)
    return core::kStatusBadParameter;
  // This must follow the lookup, which has just put the new index into s.bit_rate.
  if (driver::Driver* d = line_driver()) d->set_bit_rate(byte(s.bit_rate));
  return core::kStatusDone;
}

core::CommandStatus pa_command(const core::CommandWords& words) {
  core::CommSettings& s = core::active_settings();
  if (set_from_table(words, core::kParityTexts, s.parity, static_cast<uint16_t>(core::kParityTexts.size())) != core::kStatusDone)
    return core::kStatusBadParameter;
  if (driver::Driver* d = line_driver()) d->set_parity(byte(s.parity));
  return core::kStatusDone;
}

core::CommandStatus wl_command(const core::CommandWords& words) {
  core::CommSettings& s = core::active_settings();
  if (set_from_table(words, core::kWordLengthTexts, s.word_length, static_cast<uint16_t>(core::kWordLengthTexts.size())) !=
      core::kStatusDone)
    return core::kStatusBadParameter;
  if (driver::Driver* d = line_driver()) d->set_word_length(byte(s.word_length));
  return core::kStatusDone;
}

core::CommandStatus sb_command(const core::CommandWords& words) {
  core::CommSettings& s = core::active_settings();
  if (set_from_table(words, core::kStopBitTexts, s.stop_bits, static_cast<uint16_t>(core::kStopBitTexts.size())) != core::kStatusDone)
    return core::kStatusBadParameter;
  if (driver::Driver* d = line_driver()) d->set_stop_bits(byte(s.stop_bits));
  return core::kStatusDone;
}

core::CommandStatus po_command(const core::CommandWords& words) {
  // The default port belongs to directory entries: it cannot be the port in use.
  if (set_from_table(words, core::kPortTexts, core::active_settings().comm_port, core::kChoosablePortCount) != core::kStatusDone)
    return core::kStatusBadParameter;
  // Reached only after a match, so a wrong port name leaves the line as it is.
  core::apply_settings();
  return core::kStatusDone;
}

core::CommandStatus te_command(const core::CommandWords& words) {
  // The region is reset before the word is looked up, so this happens whether or not the word
  // matches.
  terminal::reset_scroll_region();
  return plain(words, core::kEmulationTexts, &core::CommSettings::emulation);
}

core::CommandStatus cf_command(const core::CommandWords& words) { return plain(words, core::kOffOnTexts, &core::CommSettings::in_filter); }
core::CommandStatus en_command(const core::CommandWords& words) { return plain(words, core::kLineEndTexts, &core::CommSettings::enter_key); }
core::CommandStatus cr_command(const core::CommandWords& words) { return plain(words, core::kLineEndTexts, &core::CommSettings::display_cr); }
core::CommandStatus aw_command(const core::CommandWords& words) { return plain(words, core::kOffOnTexts, &core::CommSettings::auto_wrap); }
core::CommandStatus eh_command(const core::CommandWords& words) { return plain(words, core::kOffOnTexts, &core::CommSettings::local_echo); }
core::CommandStatus be_command(const core::CommandWords& words) { return plain(words, core::kOffOnTexts, &core::CommSettings::bell); }

core::CommandStatus ps_command(const core::CommandWords& words) {
  if (plain(words, core::kOffOnTexts, &core::CommSettings::printer) != core::kStatusDone) return core::kStatusBadParameter;
  // The setting is already stored here, and the status of the printer check becomes the command's
  // result. The check runs after switching off as well as on.
  return terminal::printer_check();
}

}  // namespace quorin::commands
