// DIAL and CALL: a dial text built from numbers, quoted modem text and phone-directory names,
// dialled with redial, the modem's numeric result codes read (a CONNECT code sets the bit rate),
// then the entry's logon and a tune.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/command_words.h"
#include "core/config_record.h"
#include "terminal/ansi_keys.h"

namespace quorin::directory {

inline constexpr int kNoEntry = 99;
// The number text and the dial text each hold at most this many characters.
inline constexpr size_t kDialTextMax = 100;

struct DialerState {
  int selected_entry = kNoEntry;  // the directory entry the call was dialled from
  core::CommSettings pre_dial{};  // the active settings when the command started
  std::optional<terminal::BackspaceCode> pre_dial_backspace;  // and the call's Backspace choice
  int logon_result = 2;
  int failure_word = 8;            // the status word a failed dial shows
};

DialerState& dialer_state();
void reset_dialer_state();

enum class DialOutcome { Connected, TryAgain, Failed };

// The DIAL and CALL handler: 2 connected (and logged on), 4 bad parameter, 8 failed.
core::CommandStatus dial_command(const core::CommandWords& words);
// Shows what is dialled (an entry's names as `typed_line` gave them after its command word),
// dials with redial, runs the entry's logon and sounds the tune: 2 or 8.
int dial_number(const char* typed_line, const char* dial_text);
int dial_with_redial(const char* dial_text);
DialOutcome dial_and_wait(const char* dial_text);

// The bit-rate index a CONNECT result code announces; 0 for every other code.
uint16_t connect_rate(int code);

void connect_tune();
void failure_tune();

}  // namespace quorin::directory
