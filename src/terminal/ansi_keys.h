// What the keys send to a host in the ANSI emulation, as a VT220/xterm keyboard does: cursor keys
// in normal and application mode, the editing keys, F1..F11, the keypad in application mode, and
// Alt-letter as ESC + letter. Also what Backspace sends (BS or DEL, a setting for every
// emulation) and the host's character set for typed characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_words.h"

namespace quorin::terminal {

enum class BackspaceCode : uint8_t { Bs, Del };

// QUORIN.INI: "terminal.backspace" = bs | del; absent, each emulation has its own default.
inline constexpr std::string_view kBackspaceSetting = "terminal.backspace";
inline constexpr std::string_view kCharsetSetting = "terminal.charset";

struct KeySendState {
  // Set for a call to a directory entry that has its own choice; cleared by the next dial.
  std::optional<BackspaceCode> call_backspace;
};

KeySendState& key_send_state();
void reset_key_send_state();

// "bs" / "del" (any case) as a choice; anything else is none.
std::optional<BackspaceCode> backspace_from_text(std::string_view text);
std::string_view backspace_text(BackspaceCode code);

// The call's choice, else QUORIN.INI's, else DEL for the ANSI emulation and BS for the others.
BackspaceCode active_backspace();
// The byte the Backspace key sends now.
uint8_t backspace_byte();

// BK BS | BK DEL | BK AUTO: what Backspace sends in every emulation (AUTO: DEL for ANSI, BS for
// the others), kept in QUORIN.INI at once. 4 without one of the three, 8 when the file cannot
// be written (the choice holds for this run).
core::CommandStatus backspace_command(const core::CommandWords& words);

// True when typed characters go to the host as UTF-8 (the ANSI emulation with terminal.charset
// utf-8); otherwise they go as their CP437 bytes.
bool typed_as_utf8();

// Tells the driver whether the ANSI emulation is on: the modem emulator names it to telnet hosts
// that ask for the terminal type. Run before a dial and whenever the terminal opens.
void tell_line_emulation();

// The bytes a key sends in the ANSI emulation, told by its BIOS key word `raw_key` and the
// emulation's cursor-key and keypad modes; empty when the key has no sequence of its own.
// `hot_key` says the key is one of the terminal's own ALT commands, which never goes out.
std::string ansi_key_sequence(uint16_t raw_key, uint8_t keypad_modes, bool hot_key);

}  // namespace quorin::terminal
