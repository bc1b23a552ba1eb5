// ZMODEM started by the host while the terminal runs: its sz's ZRQINIT starts a receive into the
// receive path at once, its rz's ZRINIT asks which files to send. Only a whole hex header with a
// good CRC counts, so text that merely looks like one starts nothing. QUORIN.INI's
// transfer.zmodem_autostart (on by default) turns it off.
#pragma once

#include <cstdint>

#include "transfer/zmodem_frame.h"

namespace quorin::transfer {

inline constexpr const char* kAutostartSetting = "transfer.zmodem_autostart";

struct AutostartState {
  zmodem::Reader reader;
};

AutostartState& autostart_state();
void reset_autostart_state();

// One byte the terminal received: true when it completed a header that ran a transfer.
bool zmodem_autostart_byte(uint8_t byte);

}  // namespace quorin::transfer
