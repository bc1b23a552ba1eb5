// The far ends of a transfer on the fake line, answering what the program sends on the virtual
// clock: an XMODEM receiver, and a sender of XMODEM files that can go as a MODEM7/TELINK batch.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "support/fake_driver.h"
#include "transfer/crc16.h"
#include "transfer/modem7.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer::test {

namespace ascii = platform::ascii;

struct Block {
  uint8_t start = 0;
  uint8_t number = 0;
  uint8_t complement = 0;
  std::array<uint8_t, 128> data{};
  std::vector<uint8_t> check;  // one byte (sum) or two (CRC, high first)
  bool sum_ok() const {
    unsigned sum = 0;
    for (uint8_t b : data) sum += b;
    return check.size() == 1 && check[0] == static_cast<uint8_t>(sum);
  }
  bool crc_ok() const {
    const uint16_t crc = crc16_of(data);
    return check.size() == 2 && check[0] == (crc >> 8) && check[1] == (crc & 0xFF);
  }
};

inline std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// Reads the blocks a sending program puts on the line; answers each with what `answer` gives
// (ACK unless told otherwise) and an EOT with ACK. With `batch`, each file is preceded by the
// MODEM7 name exchange (the peer asks with NAK) and the batch ends with the sender's ACK, EOT.
class ReceiverPeer {
 public:
  ReceiverPeer(::quorin::test::FakeDriver& line, bool crc, bool batch = false)
      : line_(line), crc_(crc), batch_(batch) {
    line_.responder = [this](::quorin::test::FakeDriver&, uint8_t b) { take(b); };
    phase_ = batch_ ? Phase::NameStart : Phase::File;
  }
  // The opening request (a NAK for a name, else C or NAK) `after_ticks` from now: by default
  // once the sender's drain of the line (up to 21 ticks) has gone by.
  void open(uint64_t after_ticks = 30) {
    line_.arrive({static_cast<uint8_t>(batch_ || !crc_ ? ascii::kNak : kCrcRequest)}, after_ticks);
  }

  std::function<std::vector<uint8_t>(size_t index, const Block&)> answer;
  // How long after a block its answer comes: 0 for a line faster than the clock can tell.
  uint64_t answer_after_ticks = 1;
  // When the request for a file follows the name's ACK, and what comes right after it.
  uint64_t file_request_after_ticks = 30;
  std::vector<uint8_t> after_file_request;
  std::vector<Block> blocks;
  std::vector<std::string> names;  // the 11 characters of each name taken
  std::vector<size_t> first_block_of_file;
  int eots = 0;
  int cans = 0;
  bool batch_ended = false;

 private:
  enum class Phase { NameStart, NameCharacters, NameAnswer, File };

  void take(uint8_t b) {
    switch (phase_) {
      case Phase::NameStart:
        if (b == ascii::kAck) {
          name_.clear();
          phase_ = Phase::NameCharacters;
        } else if (b == ascii::kEot) {
          batch_ended = true;
        }
        return;
      case Phase::NameCharacters:
        if (b == ascii::kEot && name_.empty()) {
          batch_ended = true;
          phase_ = Phase::NameStart;
        } else if (b == ascii::kSub) {
          line_.arrive({modem7_checksum(name_.c_str(), true)}, 1);
          phase_ = Phase::NameAnswer;
        } else {
          name_.push_back(static_cast<char>(b));
          line_.arrive({ascii::kAck}, 1);
        }
        return;
      case Phase::NameAnswer:
        if (b == ascii::kAck) {
          names.push_back(name_);
          first_block_of_file.push_back(blocks.size());
          phase_ = Phase::File;
          line_.arrive({static_cast<uint8_t>(crc_ ? kCrcRequest : ascii::kNak)}, file_request_after_ticks);
          if (!after_file_request.empty()) line_.arrive(after_file_request, file_request_after_ticks + 1);
        } else {
          phase_ = Phase::NameStart;
        }
        return;
      case Phase::File:
        take_file_byte(b);
        return;
    }
  }

  void take_file_byte(uint8_t b) {
    if (!in_block_) {
      if (b == ascii::kSoh || b == ascii::kSyn) {
        in_block_ = true;
        frame_.assign(1, b);
      } else if (b == ascii::kEot) {
        ++eots;
        line_.arrive({ascii::kAck}, 1);
        if (batch_) {
          phase_ = Phase::NameStart;
          line_.arrive({ascii::kNak}, 60);
        }
      } else if (b == ascii::kCan) {
        ++cans;
      }
      return;
    }
    frame_.push_back(b);
    const size_t check = frame_[0] == ascii::kSyn || !crc_ ? 1 : 2;
    if (frame_.size() < 3 + 128 + check) return;
    in_block_ = false;
    Block block;
    block.start = frame_[0];
    block.number = frame_[1];
    block.complement = frame_[2];
    std::copy(frame_.begin() + 3, frame_.begin() + 131, block.data.begin());
    block.check.assign(frame_.begin() + 131, frame_.end());
    blocks.push_back(block);
    std::vector<uint8_t> reply = answer ? answer(blocks.size() - 1, block) : std::vector<uint8_t>{ascii::kAck};
    if (!reply.empty()) line_.arrive(reply, answer_after_ticks);
  }

  ::quorin::test::FakeDriver& line_;
  bool crc_;
  bool batch_;
  Phase phase_;
  bool in_block_ = false;
  std::vector<uint8_t> frame_;
  std::string name_;
};

// One file as a sender puts it on the line.
struct PeerFile {
  std::string name83;  // for a batch
  std::vector<uint8_t> data;
  bool header = false;  // a TELINK header block goes first
  uint16_t time = 0, date = 0;
  uint32_t announced = UINT32_MAX;  // the header's length when it is not the data's
};

// Sends files the way a sending program does: on the receiver's opening request the first block,
// on ACK the next, on NAK the same again, EOT after the last; with `batch`, each file after its
// MODEM7 name, and ACK, EOT after the last file.
class SenderPeer {
 public:
  SenderPeer(::quorin::test::FakeDriver& line, std::vector<PeerFile> files, bool batch)
      : line_(line), files_(std::move(files)), batch_(batch) {
    line_.responder = [this](::quorin::test::FakeDriver&, uint8_t b) { take(b); };
    phase_ = batch_ ? Phase::AwaitNameNak : Phase::AwaitOpening;
  }

  // May change a frame before it goes: (file, frame index, attempt, bytes).
  std::function<void(size_t, size_t, int, std::vector<uint8_t>&)> mutate;
  // The ACK of this frame goes missing once, so the frame is sent again.
  int lose_ack_of_frame = -1;
  std::vector<uint8_t> received;  // everything the program sent
  int cans = 0;
  bool finished = false;
  std::string name_sent(size_t i) const {
    char eleven[kModem7NameSize];
    modem7_name(files_[i].name83.c_str(), eleven);
    return std::string(eleven, kModem7NameSize);
  }

 private:
  enum class Phase { AwaitNameNak, NameCharacters, AwaitChecksum, AwaitOpening, Blocks, Done };

  void send(std::vector<uint8_t> b) { line_.arrive(b, 1); }

  std::vector<uint8_t> frame(size_t index) const {
    const PeerFile& f = files_[file_];
    std::array<uint8_t, 128> data{};
    data.fill(ascii::kSub);
    bool header_frame = f.header && index == 0;
    const size_t data_index = f.header ? index - 1 : index;
    if (header_frame) {
      data.fill(0);
      const uint32_t len = f.announced != UINT32_MAX ? f.announced : static_cast<uint32_t>(f.data.size());
      for (int i = 0; i < 4; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(len >> (8 * i));
      data[4] = static_cast<uint8_t>(f.time);
      data[5] = static_cast<uint8_t>(f.time >> 8);
      data[6] = static_cast<uint8_t>(f.date);
      data[7] = static_cast<uint8_t>(f.date >> 8);
    } else {
      for (size_t i = 0; i < 128 && data_index * 128 + i < f.data.size(); ++i) data[i] = f.data[data_index * 128 + i];
    }
    const uint8_t number = header_frame ? 0 : static_cast<uint8_t>(data_index + 1);
    std::vector<uint8_t> out(3 + data.size());
    out[0] = header_frame ? ascii::kSyn : ascii::kSoh;
    out[1] = number;
    out[2] = static_cast<uint8_t>(255 - number);
    std::copy(data.begin(), data.end(), out.begin() + 3);
    if (header_frame || !crc_) {
      unsigned sum = 0;
      for (uint8_t b : data) sum += b;
      out.push_back(static_cast<uint8_t>(sum));
    } else {
      const uint16_t crc = crc16_of(data);
      out.push_back(static_cast<uint8_t>(crc >> 8));
      out.push_back(static_cast<uint8_t>(crc));
    }
    return out;
  }
  size_t frame_count() const {
    const PeerFile& f = files_[file_];
    return (f.data.size() + 127) / 128 + (f.header ? 1 : 0);
  }
  void send_frame() {
    if (next_ >= frame_count()) {
      send({ascii::kEot});
      return;
    }
    std::vector<uint8_t> out = frame(next_);
    if (mutate) mutate(file_, next_, attempt_, out);
    ++attempt_;
    send(out);
  }
  void file_done() {
    ++file_;
    if (batch_ && file_ < files_.size()) {
      phase_ = Phase::AwaitNameNak;
    } else {
      if (batch_) send({ascii::kAck, ascii::kEot});
      phase_ = Phase::Done;
      finished = true;
    }
  }

  void take(uint8_t b) {
    received.push_back(b);
    if (b == ascii::kCan) ++cans;
    switch (phase_) {
      case Phase::AwaitNameNak:
        if (b == ascii::kNak) {
          char eleven[kModem7NameSize];
          modem7_name(files_[file_].name83.c_str(), eleven);
          name_.assign(eleven, kModem7NameSize);
          character_ = 0;
          send({ascii::kAck, static_cast<uint8_t>(name_[0])});
          phase_ = Phase::NameCharacters;
        }
        break;
      case Phase::NameCharacters:
        if (b != ascii::kAck) break;
        if (++character_ < kModem7NameSize) {
          send({static_cast<uint8_t>(name_[character_])});
        } else {
          send({ascii::kSub});
          phase_ = Phase::AwaitChecksum;
        }
        break;
      case Phase::AwaitChecksum:
        send({b == modem7_checksum(name_.c_str(), false) ? ascii::kAck : ascii::kNak});
        phase_ = Phase::AwaitOpening;
        break;
      case Phase::AwaitOpening:
        if (b == ascii::kNak || b == kCrcRequest) {
          crc_ = b == kCrcRequest;
          next_ = 0;
          attempt_ = 0;
          phase_ = Phase::Blocks;
          send_frame();
        }
        break;
      case Phase::Blocks:
        if (b == ascii::kAck && static_cast<int>(next_) == lose_ack_of_frame) {
          lose_ack_of_frame = -1;
          send_frame();
        } else if (b == ascii::kAck) {
          if (next_ >= frame_count()) {
            file_done();
            break;
          }
          ++next_;
          attempt_ = 0;
          send_frame();
        } else if (b == ascii::kNak) {
          send_frame();
        }
        break;
      case Phase::Done:
        break;
    }
  }

  ::quorin::test::FakeDriver& line_;
  std::vector<PeerFile> files_;
  bool batch_;
  Phase phase_;
  size_t file_ = 0;
  size_t next_ = 0;
  int attempt_ = 0;
  bool crc_ = false;
  std::string name_;
  size_t character_ = 0;
};

}  // namespace quorin::transfer::test
