// The one-word settings commands (BPS 9600, PA E, TE VT100 ...): word 1 names a value by its
// first characters, the first value of the setting's table that begins with them wins.
#pragma once

#include <cstdint>

#include "core/command_words.h"
#include "core/settings_tables.h"
#include "platform/le16.h"

namespace quorin::commands {

// Word 1 of the command words, upper-cased and cut to 20 characters, matched against the first
// `count` texts of `table` over the length of the word. A match is stored in `setting` and the status line
// redrawn: 2. No word 1, or no match (the setting unchanged): 4.
core::CommandStatus set_from_table(core::ValueTable table, platform::Le16& setting, uint16_t count);

core::CommandStatus bps_command();  // bit rate, sent to the driver
core::CommandStatus pa_command();   // parity, sent to the driver
core::CommandStatus wl_command();   // word length, sent to the driver
core::CommandStatus sb_command();   // stop bits, sent to the driver
core::CommandStatus po_command();   // COM1..COM4, then every setting applied
core::CommandStatus te_command();   // emulation; the VT100 scrolling region is reset first
core::CommandStatus cf_command();   // input filter
core::CommandStatus en_command();   // what ENTER sends
core::CommandStatus cr_command();   // how a received CR shows
core::CommandStatus aw_command();   // auto wrap
core::CommandStatus eh_command();   // local echo
core::CommandStatus ps_command();   // printer echo, then the printer check (8 when not ready)
core::CommandStatus be_command();   // bell

}  // namespace quorin::commands
