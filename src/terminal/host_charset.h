// What the host's bytes are: CP437 (BBSes, ANSI art) or UTF-8 (Linux hosts), the QUORIN.INI
// setting `terminal.charset`. The ANSI emulation decodes by it, and the keys encode by it.
#pragma once

namespace quorin::terminal {

inline constexpr const char* kCharsetKey = "terminal.charset";
inline constexpr const char* kCharsetCp437 = "cp437";
inline constexpr const char* kCharsetUtf8 = "utf-8";

// Read from the settings once, then kept: the emulation asks for every byte above 0x7F.
bool host_charset_utf8();
// Sets it for this run and in the settings record (saving QUORIN.INI is the caller's step).
void set_host_charset_utf8(bool utf8);
// Forgets the kept value, so the next question reads the settings again (after they are read).
void reset_host_charset();

}  // namespace quorin::terminal
