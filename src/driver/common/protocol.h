// The stream between the driver daemon and its client library, over a unix socket.
// Every message is a frame: type byte, 16-bit little-endian payload length, payload.
// The daemon pushes received bytes and modem-line changes as they happen, received bytes only
// as far as the room the client has granted, so a reply or a carrier change never waits behind
// data the program has not read; the client streams what it sends under a credit the daemon
// grants as bytes leave for the line. For a pty or serial line the client may instead take the
// line's descriptor (Op::TakeLine, answered with a LineFd frame that carries it as SCM_RIGHTS) and
// move the bytes itself; the daemon then pushes only modem-line changes until it has the line back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::driver::wire {

inline constexpr uint16_t kProtocolVersion = 3;
inline constexpr size_t kHeaderSize = 3;
inline constexpr size_t kMaxPayload = 16 * 1024;
// The bits of Op::AnsiTerminal's argument; a daemon that knows only the first reads any as on.
inline constexpr uint16_t kAnsiTerminalOn = 0x0001;
inline constexpr uint16_t kAnsiTerminalUtf8 = 0x0002;
// What a program is told when it and the resident daemon speak different versions.
inline constexpr std::string_view kOtherVersion =
    "quorincom: the resident quorincom is of another version; unload it (quorincom --unload) and load "
    "the one built with this program";

enum class Msg : uint8_t {
  // client -> daemon
  Hello = 0x01,     // u16 version, u32 pid, u32 receive room, optional u8 hello flags
  Data = 0x02,      // bytes for the line
  Setting = 0x03,   // u8 op, u16 arg: operations that need no answer
  Request = 0x04,   // u8 op, u16 arg: answered by Reply
  Flush = 0x05,     // u32 seq: discard received bytes; answered by Flushed
  GiveBack = 0x06,  // bytes received but not read, returned to the front of the port's queue
  Status = 0x07,    // answered by StatusText
  Unload = 0x08,    // the daemon ends
  Room = 0x09,      // u32 more received bytes the client can take
  // daemon -> client
  Welcome = 0x81,    // u16 signature, u8 port, u8 carrier, u32 credit, u16 version
  Refused = 0x82,    // text
  Received = 0x83,   // bytes from the line
  Carrier = 0x84,    // u8 carrier_detect value
  Credit = 0x85,     // u32 more bytes the client may send
  Reply = 0x86,      // u8 op, u8 al, u8 ah, u8 dh
  Flushed = 0x87,    // u32 seq
  StatusText = 0x88, // text
  LineFd = 0x89,     // u8 line flags, u32 queue limit; the line's descriptor rides with it
  LineBack = 0x8A,   // the daemon has taken the line back: the client drops its descriptor
  LineLimit = 0x8B,  // u32 the new queue limit of the line the client holds (its bit rate changed)
};

// The bits of LineFd's flags.
// The line hangs up while its carrier is down (a pty,dcd master with nobody on the far end): a
// wait on it would come back at once, so it is watched only while the carrier is up.
inline constexpr uint8_t kLineHangsUpWithoutCarrier = 0x01;
// The kernel's output queue counts against the queue limit (a serial device; a pty's is always 0).
inline constexpr uint8_t kLineCountsQueue = 0x02;

// The answers to Op::TakeLine, in the Reply's AL.
inline constexpr uint8_t kLineNotNow = 0;   // asked again later: bytes are still on their way
inline constexpr uint8_t kLineHanded = 1;   // a LineFd came before the Reply
inline constexpr uint8_t kLineStays = 2;    // this line is served by the daemon only (tcp, modem, none)

// Driver operation numbers (AH of the PC driver).
enum class Op : uint8_t {
  RemoteShellMode = 0x00,
  SelectPort = 0x05,
  SetBitRate = 0x06,
  SetParity = 0x07,
  SetWordLength = 0x08,
  SendBreak = 0x09,
  SetStopBits = 0x0F,
  SetDtr = 0x11,
  CallClock = 0x12,
  PrinterByte = 0x14,
  PrinterReady = 0x16,
  ModemCheckStatus = 0x17,
  // Not a driver function: the client asks the daemon to stop pushing to it (hand-over, goodbye);
  // a line it was reading itself is the daemon's again.
  Hold = 0x40,
  // Not a driver function: arg 1 while the program shows the line through its ANSI emulation, so
  // the modem tells telnet hosts that terminal type. A daemon that does not know it ignores it.
  AnsiTerminal = 0x41,  // kAnsiTerminalOn, with kAnsiTerminalUtf8 when it reads UTF-8
  // Not a driver function: the client asks for the line's descriptor, to read and write it
  // itself while it holds the line. Answered kLineNotNow, kLineHanded or kLineStays; Hold, a
  // hand-over to a child and the end of the connection give it back.
  TakeLine = 0x42,
  // Not a driver function: the client gives the line's descriptor back and goes on over the socket.
  ReturnLine = 0x43,
};

// Hello flags. A printer-only client is admitted beside the program that holds the line, and may
// only print; a daemon that does not know the flag treats it as an ordinary client.
inline constexpr uint8_t kHelloPrinterOnly = 0x01;

struct Frame {
  Msg type{};
  std::vector<uint8_t> payload;
};

void append_frame(std::vector<uint8_t>& out, Msg type, std::span<const uint8_t> payload);
void append_frame(std::vector<uint8_t>& out, Msg type, std::string_view text);

// Takes one complete frame from the front of `in` (consumed bytes are counted in `used`),
// or nothing when the frame is not complete yet. A length beyond kMaxPayload sets `bad`.
std::optional<Frame> take_frame(std::span<const uint8_t> in, size_t& used, bool& bad);

// Little-endian fields.
void put16(std::vector<uint8_t>& out, uint16_t v);
void put32(std::vector<uint8_t>& out, uint32_t v);
uint16_t get16(std::span<const uint8_t> in, size_t at);
uint32_t get32(std::span<const uint8_t> in, size_t at);

}  // namespace quorin::driver::wire
