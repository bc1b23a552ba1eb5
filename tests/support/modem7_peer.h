// A MODEM7 batch peer written from the published description of the exchange (the "Batch protocol
// for MODEM7 and XMODEM multi-file transfer" note): the receiver asks for each name with NAK every
// ten seconds until the sender's ACK, takes the name a character at a time with an ACK each, ends
// it at the SUB and answers with the checksum, then asks for the file with C or NAK; the sender
// waits for that NAK, sends ACK, the characters and SUB, checks the receiver's checksum (ACK, or
// "u" for a bad one), sends the file, and after the last file answers the next NAK with ACK and
// EOT. The files go as plain XMODEM. It runs on a terminal path with real timeouts, in a thread of
// the test, and counts every request it had to repeat because nothing came within its wait.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quorin::test {

class Modem7Peer {
 public:
  struct File {
    std::string name;  // as the 11 name characters say it: "REPORT.TXT"
    std::vector<uint8_t> data;
  };
  struct Result {
    bool ok = false;
    std::string error;
    std::vector<File> files;   // received, whole 128-byte blocks
    int repeated_requests = 0;  // NAKs or Cs sent again because the other side kept silent
  };

  explicit Modem7Peer(const std::string& line_path) {
    fd_ = ::open(line_path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Modem7Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Modem7Peer(const Modem7Peer&) = delete;
  Modem7Peer& operator=(const Modem7Peer&) = delete;

  // Receives names and files until the sender ends the batch; CRC blocks when `crc`.
  Result receive_batch(bool crc) {
    Result r;
    for (;;) {
      std::string name;
      const NameEnd end = take_name(name, r);
      if (end == NameEnd::BatchOver) {
        r.ok = true;
        return r;
      }
      if (end == NameEnd::Failed) return r;
      File f{name, {}};
      if (!take_file(crc, f.data, r)) return r;
      r.files.push_back(std::move(f));
    }
  }

  // Sends `files` as one batch.
  Result send_batch(const std::vector<File>& files) {
    Result r;
    for (const File& f : files) {
      if (!give_name(f.name, r) || !give_file(f.data, r)) return r;
    }
    if (!wait_for(kNak, kNameWaitS, r)) {
      r.error = "no NAK for the end of the batch";
      return r;
    }
    put({kAck, kEot});
    r.ok = true;
    return r;
  }

 private:
  static constexpr uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18, kSub = 0x1A;
  static constexpr uint8_t kCrcAsk = 'C', kBadName = 'u';
  static constexpr double kRequestIntervalS = 10.0;  // the receiver's NAK for a name, and its file request
  static constexpr double kCharacterS = 1.0;
  static constexpr double kNameWaitS = 80.0;  // the sender's wait for a name's NAK
  static constexpr double kBlockWaitS = 10.0;
  static constexpr int kRequestsBeforeGivingUp = 6;

  enum class NameEnd { Taken, BatchOver, Failed };

  // One byte within `seconds`, or -1.
  int get(double seconds) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return -1;
    uint8_t b = 0;
    return ::read(fd_, &b, 1) == 1 ? b : -1;
  }
  void put(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) put_bytes(&b, 1);
  }
  void put_bytes(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(fd_, bytes, count);
      if (n <= 0) return;
      bytes += n;
      count -= static_cast<size_t>(n);
    }
  }
  // Reads until `want` comes within `seconds`, dropping what else comes.
  bool wait_for(uint8_t want, double seconds, Result& r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      const int c = get(left);
      if (c == want) return true;
      if (c == kCan) {
        r.error = "cancelled";
        return false;
      }
    }
  }

  // The receiver's side of a name: NAK until the ACK, the characters, SUB, the checksum.
  NameEnd take_name(std::string& name, Result& r) {
    for (int asked = 0; asked < kRequestsBeforeGivingUp; ++asked) {
      if (asked > 0) ++r.repeated_requests;
      put({kNak});
      int c = -1;
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRequestIntervalS);
      while (c != kAck && c != kEot && c != kCan) {
        const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        c = get(left);
      }
      if (c == kEot) return NameEnd::BatchOver;
      if (c == kCan) {
        r.error = "cancelled at a name";
        return NameEnd::Failed;
      }
      if (c != kAck) continue;
      std::string chars;
      unsigned sum = 0;
      bool ended = false;
      for (;;) {
        const int ch = get(kCharacterS);
        if (ch < 0) break;
        if (ch == kEot && chars.empty()) return NameEnd::BatchOver;
        sum += static_cast<unsigned>(ch);
        if (ch == kSub) {
          ended = true;
          break;
        }
        chars.push_back(static_cast<char>(ch & 0x7F));
        put({kAck});
      }
      if (!ended) continue;
      put({static_cast<uint8_t>(sum)});
      if (get(kCharacterS) != kAck) continue;
      name = dotted(chars);
      return NameEnd::Taken;
    }
    r.error = "no name after " + std::to_string(kRequestsBeforeGivingUp) + " NAKs";
    return NameEnd::Failed;
  }

  // CP/M form (8 + 3, blank filled) back to NAME.EXT.
  static std::string dotted(const std::string& chars) {
    std::string base = chars.substr(0, 8), ext = chars.size() > 8 ? chars.substr(8) : "";
    const auto trim = [](std::string& s) { s.erase(s.find_last_not_of(' ') + 1); };
    trim(base);
    trim(ext);
    return ext.empty() ? base : base + "." + ext;
  }

  // The receiver's side of one XMODEM file.
  bool take_file(bool crc, std::vector<uint8_t>& data, Result& r) {
    uint8_t expected = 1;
    bool started = false;
    bool ask = true;
    int requests = 0;
    for (;;) {
      if (!started && ask) {
        if (requests == kRequestsBeforeGivingUp) {
          r.error = "the sender never started the file";
          return false;
        }
        if (requests++ > 0) ++r.repeated_requests;
        put({crc ? kCrcAsk : kNak});
      }
      const int c = get(kRequestIntervalS);
      // Asked again only when the wait ran out; other bytes are dropped.
      ask = c < 0;
      if (c == kEot) {
        put({kAck});
        return true;
      }
      if (c == kCan) {
        r.error = "cancelled in a file";
        return false;
      }
      if (c != kSoh) {
        if (started) {
          r.error = "no block within the wait";
          return false;
        }
        continue;
      }
      started = true;
      std::vector<uint8_t> block;
      const size_t length = 2 + 128 + (crc ? 2 : 1);
      while (block.size() < length) {
        const int b = get(kCharacterS);
        if (b < 0) break;
        block.push_back(static_cast<uint8_t>(b));
      }
      if (block.size() < length || static_cast<uint8_t>(block[0] + block[1]) != 0xFF || !check_ok(block, crc)) {
        put({kNak});
        continue;
      }
      if (block[0] == expected) {
        data.insert(data.end(), block.begin() + 2, block.begin() + 130);
        ++expected;
      }
      put({kAck});
    }
  }

  static uint16_t crc16(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
      crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
  }
  static bool check_ok(const std::vector<uint8_t>& block, bool crc) {
    const uint8_t* data = block.data() + 2;
    if (crc) {
      const uint16_t want = crc16(data, 128);
      return block[130] == (want >> 8) && block[131] == (want & 0xFF);
    }
    unsigned sum = 0;
    for (size_t i = 0; i < 128; ++i) sum += data[i];
    return block[130] == static_cast<uint8_t>(sum);
  }

  // The sender's side of a name.
  bool give_name(const std::string& name, Result& r) {
    std::string chars(11, ' ');
    const size_t dot = name.find('.');
    chars.replace(0, std::min<size_t>(8, name.substr(0, dot).size()), name.substr(0, std::min<size_t>(8, dot)));
    if (dot != std::string::npos) {
      const std::string ext = name.substr(dot + 1, 3);
      chars.replace(8, ext.size(), ext);
    }
    for (int attempt = 0; attempt < kRequestsBeforeGivingUp; ++attempt) {
      if (!wait_for(kNak, kNameWaitS, r)) {
        if (r.error.empty()) r.error = "no NAK for the name " + name;
        return false;
      }
      put({kAck});
      unsigned sum = 0;
      bool taken = true;
      for (char ch : chars) {
        put({static_cast<uint8_t>(ch)});
        sum += static_cast<uint8_t>(ch);
        if (get(kCharacterS) != kAck) {
          taken = false;
          break;
        }
      }
      if (!taken) continue;
      put({kSub});
      sum += kSub;
      if (get(kCharacterS) == static_cast<int>(sum & 0xFF)) {
        put({kAck});
        return true;
      }
      put({kBadName});
    }
    r.error = "the name " + name + " did not go through";
    return false;
  }

  // The sender's side of one XMODEM file: the receiver's C or NAK chooses the block check.
  bool give_file(const std::vector<uint8_t>& data, Result& r) {
    int c = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(60.0);
    while (c != kCrcAsk && c != kNak) {
      const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        r.error = "no request for the file";
        return false;
      }
      c = get(left);
    }
    const bool crc = c == kCrcAsk;
    uint8_t number = 1;
    for (size_t at = 0; at < data.size(); at += 128, ++number) {
      std::vector<uint8_t> block{kSoh, number, static_cast<uint8_t>(255 - number)};
      for (size_t i = 0; i < 128; ++i) block.push_back(at + i < data.size() ? data[at + i] : kSub);
      if (crc) {
        const uint16_t v = crc16(block.data() + 3, 128);
        block.push_back(static_cast<uint8_t>(v >> 8));
        block.push_back(static_cast<uint8_t>(v));
      } else {
        unsigned sum = 0;
        for (size_t i = 3; i < 131; ++i) sum += block[i];
        block.push_back(static_cast<uint8_t>(sum));
      }
      int answer = -1;
      for (int tries = 0; tries < 10 && answer != kAck; ++tries) {
        put_bytes(block.data(), block.size());
        answer = get(kBlockWaitS);
        if (answer == kCan) {
          r.error = "cancelled in a file";
          return false;
        }
      }
      if (answer != kAck) {
        r.error = "block " + std::to_string(number) + " was not taken";
        return false;
      }
    }
    for (int tries = 0; tries < 10; ++tries) {
      put({kEot});
      if (get(kBlockWaitS) == kAck) return true;
    }
    r.error = "the end of the file was not taken";
    return false;
  }

  int fd_ = -1;
};

}  // namespace quorin::test
