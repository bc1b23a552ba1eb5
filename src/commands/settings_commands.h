// The one-word settings commands (BPS 9600, PA E, TE VT100 ...): word 1 names a value by its
// first characters, the first value of the setting's table that begins with them wins.
#pragma once

#include <cstdint>

#include "core/command_words.h"
#include "core/settings_tables.h"
#include "platform/le16.h"

namespace quorin::commands {

// Word 1 of `words`, upper-cased and cut to 20 characters, matched against the first
// `count` texts of `table` over the length of the word. A match is stored in `setting` and the status line
// redrawn: 2. No word 1, or no match (the setting unchanged): 4.
core::CommandStatus set_from_table(const core::CommandWords& words, core::ValueTable table, platform::Le16& setting,
                                   uint16_t count);

core::CommandStatus bps_command(const core::CommandWords& words);  // bit rate, sent to the driver
core::CommandStatus pa_command(const core::CommandWords& words);   // parity, sent to the driver
core::CommandStatus wl_command(const core::CommandWords& words);   // word length, sent to the driver
core::CommandStatus sb_command(const core::CommandWords& words);   // stop bits, sent to the driver
core::CommandStatus po_command(const core::CommandWords& words);   // COM1..COM4, then every setting applied
core::CommandStatus te_command(const core::CommandWords& words);   // emulation; the VT100 scrolling region is reset first
core::CommandStatus cf_command(const core::CommandWords& words);   // input filter
core::CommandStatus en_command(const core::CommandWords& words);   // what ENTER sends
core::CommandStatus cr_command(const core::CommandWords& words);   // how a received CR shows
core::CommandStatus aw_command(const core::CommandWords& words);   // auto wrap
core::CommandStatus eh_command(const core::CommandWords& words);   // local echo
core::CommandStatus ps_command(const core::CommandWords& words);   // printer echo, then the printer check (8 when not ready)
core::CommandStatus be_command(const core::CommandWords& words);   // bell

}  // namespace quorin::commands
