// What the programs require of the resident serial driver: one operation for each function of
// the PC driver's software interrupt (AH 0x00..0x17). The client library implements it over the
// daemon's socket; tests implement it with scripted lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quorin::driver {

// The 16-bit word the presence check compares; the daemon returns it in its greeting.
inline constexpr uint16_t driver_signature = 0x5143;  // "QC"

// call_clock functions.
inline constexpr uint8_t kCallStart = 0;
inline constexpr uint8_t kCallEnd = 1;
inline constexpr uint8_t kChildStarts = 2;
inline constexpr uint8_t kChildEnded = 3;

// AH, DH, AL of call_clock 1: the length of the call that ended.
struct CallLength {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  friend bool operator==(const CallLength&, const CallLength&) = default;
};

class Driver {
 public:
  virtual ~Driver() = default;

  virtual void remote_shell_mode(bool on) = 0;                   // 0x00
  virtual uint8_t receive_ready() = 0;                           // 0x01
  virtual uint8_t transmit_ready() = 0;                          // 0x02
  virtual uint8_t receive_byte() = 0;                            // 0x03
  virtual void send_byte(uint8_t byte) = 0;                      // 0x04
  // 0x05: AL = 0 when no device is mapped to the port; the line is selected all the same and
  // notice() then holds "No Device Present: (COMx:)" for the program to show.
  virtual uint8_t select_port(uint16_t comm_port) = 0;
  virtual void set_bit_rate(uint8_t index) = 0;                  // 0x06
  virtual void set_parity(uint8_t index) = 0;                    // 0x07
  virtual void set_word_length(uint8_t index) = 0;               // 0x08
  virtual void send_break() = 0;                                 // 0x09
  virtual void flush_receive() = 0;                              // 0x0C
  virtual void set_stop_bits(uint8_t index) = 0;                 // 0x0F
  virtual uint8_t carrier_detect() = 0;                          // 0x10
  virtual void set_dtr(bool raise) = 0;                          // 0x11
  // 0x12: functions 0 and 2 and 3 return zeros; function 1 the length of the call, all zero if none.
  virtual CallLength call_clock(uint8_t function) = 0;
  virtual uint8_t printer_byte(uint8_t byte) = 0;                // 0x14: 0 = printer fault
  virtual uint8_t printer_ready() = 0;                           // 0x16: 0 = not ready
  virtual uint8_t modem_check_status() = 0;                      // 0x17

  // Beyond the PC driver: how many bytes send_byte would take now without waiting, and a run of
  // them handed over at once, so that a fast line is not fed one call per byte.
  virtual size_t transmit_room() { return transmit_ready() ? 1 : 0; }
  virtual void send_bytes(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) send_byte(b);
  }

  // Up to out.size() received bytes at once, what receive_ready and receive_byte give one at a
  // time; 0 when none is waiting. A run stops before a carrier change, so the carrier a program
  // sees after a run is the one that came with its last byte.
  virtual size_t receive_bytes(std::span<uint8_t> out) {
    size_t got = 0;
    while (got < out.size() && receive_ready() != 0) out[got++] = receive_byte();
    return got;
  }

  // The text the driver has for the program to show after the last select_port, or empty.
  virtual std::string notice() const = 0;
  // Not a PC driver function: whether the program shows the line through its ANSI emulation, and
  // whether that reads UTF-8 (the modem emulator tells telnet hosts so). Drivers without a use for
  // it ignore it.
  virtual void set_ansi_terminal(bool on, bool utf8) {
    (void)on;
    (void)utf8;
  }
};

}  // namespace quorin::driver
