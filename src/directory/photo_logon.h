// Photo logon: the user logs on by hand once while both directions of the line are recorded;
// ALT-F turns the recording into the rows of the entry's logon sequence and stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "directory/directory_file.h"

namespace quorin::directory {

enum class Direction : uint16_t { kNone = 0, kReceived = 1, kSent = 2 };

struct LogonToken {
  Direction direction = Direction::kNone;
  std::string text;  // the characters as they passed, not in caret notation
};

// Cuts a conversation into tokens — every CR on its own, every run of one character class — and
// puts the tokens of both directions in the order of the turns. A direction's tokens wait in a
// pending list of their own while the other direction has the turn.
class LogonRecorder {
 public:
  void record_char(uint8_t ch, Direction direction);
  // Nothing was recorded at all.
  bool empty() const { return !recorded_; }
  // Closes what is still open and hands over the tokens in conversation order.
  std::vector<LogonToken> finish();

 private:
  struct Side {
    std::string buffer;
    int previous_class = 0;  // 0 before the first character
    std::vector<LogonToken> pending;
  };
  Side& side(Direction d) { return sides_[d == Direction::kSent ? 1 : 0]; }
  void close_buffer(Direction d);
  void move_pending(Direction d);
  void append(uint8_t ch, int char_class, Direction d);

  Side sides_[2];
  std::vector<LogonToken> tokens_;
  Direction current_ = Direction::kNone;
  bool recorded_ = false;
};

// Drops the remote system's echo of each sent token (one of the next two received tokens).
void remove_echoes(std::vector<LogonToken>& tokens);
// Replaces each run of received tokens by the end of its text that fits a remote message.
void collapse_received(std::vector<LogonToken>& tokens);
// Writes the rows into `record` (emptied first). False when the recording did not fit.
bool build_logon_rows(const std::vector<LogonToken>& tokens, LogonRecord& record);
// The three steps above on a finished recording.
bool recording_to_logon(LogonRecorder& recorder, LogonRecord& record);

// Records while the user logs on to entry `entry_index` by hand; ALT-F stores the sequence,
// ALT-A or a lost carrier discards it. Always 2.
int run_photo_logon(int entry_index);
// Stores the recording as entry `entry_index`'s logon sequence and clears its photo_logon flag.
void save_photo_logon(LogonRecorder& recorder, int entry_index);

}  // namespace quorin::directory
