// Where a received file goes and what happens when it is there already; the name a batch sender
// passed, made safe to write; and the result a remote caller reads at the end of a receive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/command_words.h"

namespace quorin::transfer {

// `name` in `receive_path` when it names no drive or directory, else as given. False (with
// "File name too long.") when the path would not fit the 128-byte buffer.
bool resolve_receive_name(char* destination, const char* name);
enum class ExistingFile : uint8_t { GoOn, Declined, NoFreeName };
// Whether the receive may go on. Locally the user is asked whether to erase the file (Declined
// when not); when nobody can be asked (a remote caller, a command file) the path is changed in
// place to a name that is free, or NoFreeName, said on the output, when none is. The sender is
// still waiting then: the caller cancels it.
ExistingFile settle_existing_file(char* path);
// settle_existing_file(path) == GoOn.
bool check_existing_file(char* path);
// "Successful Transfer." or "Transfer Failed." to a remote caller.
void report_transfer_result(core::CommandStatus status);

// The MODEM7 name's 11 characters as a DOS 8.3 name in `out` (13 bytes): base, then a dot and the
// extension when there is one, keeping only the characters a DOS name may hold. False when the
// result is empty, "." or "..", or a device name.
bool batch_file_name(const char* eleven, char* out);

}  // namespace quorin::transfer
