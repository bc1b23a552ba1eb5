// Rawtake and Rawgive: move a file's bytes over the serial line with no protocol at all.
// Both reach the line only through the resident driver and never change its settings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "driver/driver.h"
#include "platform/ascii.h"

namespace quorin::rawtools {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotOpen = 1;
inline constexpr int kExitUsage = 2;  // no file name, or the driver is not loaded
inline constexpr int kExitWriteError = 3;  // Rawtake: the file took no more; what it took is kept

using platform::ascii::kEtx;
using platform::ascii::kXon;
using platform::ascii::kXoff;
using platform::ascii::kEsc;

// Deadlines in time units: the first byte is awaited about 44 s, later ones about 11 s.
inline constexpr uint16_t kFirstByteUnits = 400;
inline constexpr uint16_t kNextByteUnits = 100;

struct RawContext {
  // The presence check: the driver, or null when it is not loaded (after printing any refusal).
  std::function<std::unique_ptr<driver::Driver>()> connect;
  // One keyboard read without waiting: the KeyCode, 0 for no key.
  std::function<int16_t()> poll_key;
  // True once the driver has gone away under the program.
  std::function<bool()> lost;
  std::FILE* out = stdout;
};

int rawtake(int argc, char** argv, RawContext& ctx);
int rawgive(int argc, char** argv, RawContext& ctx);

}  // namespace quorin::rawtools
