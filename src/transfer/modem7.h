// The MODEM7 name exchange of the batch transfers: before each file the sender passes its 8.3
// name as 11 characters, one acknowledged character at a time, closed by a checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin::transfer {

inline constexpr size_t kModem7NameSize = 11;
inline constexpr size_t kNameBufferSize = 64;

// REPORT.TXT as "REPORT  TXT": base left in 0..7, extension in 8..10, both padded with spaces.
void modem7_name(const char* name83, char* eleven);
// (SUB + the sum of the 11 characters) mod 256; the receiver sums their low 7 bits.
uint8_t modem7_checksum(const char* eleven, bool seven_bits);

// The sender's half: true when the receiver took the name.
bool send_name(const char* name83);
// The receiver's half: true with the 11 characters in `buffer` (64 bytes, NUL after the 11th);
// false at the end of the batch, on ESC, or when no name came.
bool receive_name(char* buffer);

}  // namespace quorin::transfer
