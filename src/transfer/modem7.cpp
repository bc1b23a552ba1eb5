/*
 * Packs 8.3 names into 11 padded characters and passes them from sender to receiver ahead of a
 * file. The receiver asks with NAK, acknowledges each character and, after SUB, answers with the
 * checksum it computed, which the sender compares with its own. Both halves mark a transfer as
 * active on entry, and both give up on ESC or when their tries run out.
 */
#include "transfer/modem7.h"

#include <cstring>

#include "commands/console.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;
using serial::ReadEnd;
using serial::ReadResult;

constexpr const char* kReceivingName = "Receiving Name";
constexpr const char* kNameTimeout = "\r\nTimeout: receiving name\r\n";

constexpr int kNameTries = 10;
constexpr int kNakWaits = 5;
// One more than the name holds, so that the closing SUB is read in the same loop.
constexpr size_t kMaxNameCharacters = 12;
constexpr uint16_t kNakUnits = 100;
constexpr uint16_t kCharacterAckUnits = 100;
constexpr uint16_t kChecksumUnits = 20;
constexpr uint16_t kSettleUnits = 10;
constexpr uint16_t kEndTestUnits = 7;
constexpr uint16_t kEndTestMoreUnits = 3;
constexpr uint16_t kStartUnits = 100;
constexpr uint16_t kNameCharacterUnits = 50;
constexpr uint16_t kChecksumAnswerUnits = 10;
constexpr uint16_t kLastEotUnits = 10;
constexpr uint16_t kCanceledShownUnits = 5;

// The receiver shows that ESC ended it for about half a second.
void show_cancelled() {
  core::show_status_word(serial::kWordCanceled);
  core::pause_abortable(kCanceledShownUnits);
  core::draw_status_line();
}

// After a character went wrong the sender tells the receiver to start the name again.
void restart_name() {
  serial::send_char(ascii::kSub);
  serial::pause(1);
  serial::send_char(ascii::kNak);
  serial::pause(1);
  serial::send_char(ascii::kAck);
  serial::pause(1);
}

}  // namespace

void modem7_name(const char* name83, char* eleven) {
  // Filling with spaces first pads both parts. Longer parts are cut: LONGFILENAME.HTML becomes
  // LONGFILEHTM. No NUL is written, so a caller that needs one must supply it.
  std::memset(eleven, ' ', kModem7NameSize);
  const char* dot = std::strchr(name83, '.');
  const size_t base = dot != nullptr ? static_cast<size_t>(dot - name83) : std::strlen(name83);
  std::memcpy(eleven, name83, base < 8 ? base : 8);
  if (dot != nullptr) {
    const size_t ext = std::strlen(dot + 1);
    std::memcpy(eleven + 8, dot + 1, ext < 3 ? ext : 3);
  }
}

uint8_t modem7_checksum(const char* eleven, bool seven_bits) {
  // The sum starts from SUB, 26. For an A followed by ten spaces it is 26 + 65 + 320 = 411, which
  // the cast cuts to 155.
  unsigned sum = ascii::kSub;
  for (size_t i = 0; i < kModem7NameSize; ++i) {
    const uint8_t c = static_cast<uint8_t>(eleven[i]);
    sum += seven_bits ? (c & 0x7F) : c;
  }
  return static_cast<uint8_t>(sum);
}

bool send_name(const char* name83) {
  core::program_state().transfer_active = true;
  TransferState& s = transfer_state();
  // The receiver's NAK may have come as the last file ended, or while the line settles: the last
  // byte to come, it is the request, which the receiver would otherwise send again only after its
  // own wait.
  bool asked = s.name_request_kept || serial::settle_keeping_last(kSettleUnits).is(ascii::kNak);
  // A kept request serves one file only; the next name needs a NAK of its own.
  s.name_request_kept = false;
  for (int wait = 0; wait < kNakWaits && !asked; ++wait) {
    const ReadResult c = serial::transfer_receive(kNakUnits);
    if (c.end == ReadEnd::Esc) return false;
    asked = c.is(ascii::kNak);
    // Bytes other than NAK are dropped with whatever follows them, so that line noise does not use
    // up the remaining waits one byte at a time.
    if (!asked) serial::pause_and_flush(kSettleUnits);
  }
  if (!asked) return false;

  char eleven[kModem7NameSize];
  modem7_name(name83, eleven);
  const uint8_t checksum = modem7_checksum(eleven, false);
  // One allowance covers both failed characters and failed checksums.
  int tries = kNameTries;
  bool send_opening_ack = true;
  for (;;) {
    if (send_opening_ack) serial::send_char(ascii::kAck);
    // Set again for each round, so a retry after a wrong checksum opens with its own ACK; only
    // restart_name has already sent one.
    send_opening_ack = true;
    bool characters_taken = true;
    for (char ch : eleven) {
      serial::send_char(static_cast<uint8_t>(ch));
      const ReadResult c = serial::transfer_receive(kCharacterAckUnits);
      if (c.end == ReadEnd::Esc) return false;
      // Silence counts as a refusal too, and the name starts over from its first character.
      if (!c.is(ascii::kAck)) {
        restart_name();
        if (--tries <= 0) return false;
        characters_taken = false;
        // The ACK that restart_name ended with opens the next try.
        send_opening_ack = false;
        break;
      }
    }
    // SUB may follow only a complete name.
    if (!characters_taken) continue;
    serial::send_char(ascii::kSub);
    const ReadResult c = serial::transfer_receive(kChecksumUnits);
    if (c.end == ReadEnd::Esc) return false;
    // The receiver's sum comes back as a plain byte. The ACK or NAK sent next tells it whether the
    // sums agreed.
    if (c.is(checksum)) {
      serial::send_char(ascii::kAck);
      return true;
    }
    serial::send_char(ascii::kNak);
    if (--tries <= 0) return false;
  }
}

bool receive_name(char* buffer) {
  core::program_state().transfer_active = true;
  int tries = kNameTries;
  // Spaces stand in for characters that never arrive, so the checksum can be taken over all 11
  // positions even when SUB comes early.
  std::memset(buffer, ' ', kNameBufferSize);
  screen::show_notice(kReceivingName);
  while (tries > 0) {
    // An EOT already on its way means the sender has no more files, so it is looked for before
    // another name is requested.
    ReadResult c = serial::wait_char(kEndTestUnits);
    if (!c.is(ascii::kEot)) c = serial::wait_char(kEndTestMoreUnits);
    if (c.is(ascii::kEot)) return false;

    serial::send_char(ascii::kNak);
    // The byte read here is not stored: send_name opens with an ACK, and the name starts after it.
    c = serial::transfer_receive(kStartUnits);
    if (c.is(0)) {
      --tries;
      continue;
    }
    if (c.end == ReadEnd::Esc) {
      show_cancelled();
      return false;
    }
    size_t count = 0;
    bool ended = false;
    for (size_t k = 0; k < kMaxNameCharacters; ++k) {
      c = serial::transfer_receive(kNameCharacterUnits);
      if (c.silent()) {
        --tries;
        break;
      }
      if (c.end == ReadEnd::Esc) {
        show_cancelled();
        return false;
      }
      if (c.is(ascii::kSub)) {
        ended = true;
        break;
      }
      // Only in first place does EOT mean the end of the batch. The extra read takes up a repeated
      // EOT.
      if (c.is(ascii::kEot) && k == 0) {
        serial::transfer_receive(kLastEotUnits);
        screen::close_notice();
        return false;
      }
      buffer[count++] = static_cast<char>(c.byte);
      serial::send_char(ascii::kAck);
    }
    // Without SUB the name may be incomplete, so it is asked for again.
    if (count > 0 && ended) {
      serial::send_char(modem7_checksum(buffer, true));
      c = serial::transfer_receive(kChecksumAnswerUnits);
      if (c.end == ReadEnd::Esc) {
        show_cancelled();
        return false;
      }
      // The sender's ACK, its NAK and no answer at all all take the name.
      if (!c.ok() || (c.byte & 0x7F) != 0) {
        buffer[kModem7NameSize] = '\0';
        screen::close_notice();
        return true;
      }
    }
    --tries;
  }
  screen::close_notice();
  commands::console_puts(core::kChannelLocal, commands::console_window(), kNameTimeout);
  return false;
}

}  // namespace quorin::transfer
