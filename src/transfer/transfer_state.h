// The one running file transfer: the block engine's counters and flags, the file it reads or
// writes, the match of the last directory search and the line mode kept during a transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"
#include "serial/read_result.h"

namespace quorin::transfer {

// The bytes of the protocol beyond the ASCII controls (SOH, EOT, ACK, NAK, SYN, CAN, SUB).
inline constexpr uint8_t kCrcRequest = 'C';  // the receiver's opening request in CRC mode

inline constexpr size_t kBlockSize = 128;
// A path of a file being sent or received, its NUL included.
inline constexpr size_t kPathSize = 128;

struct TransferState {
  int16_t retries_left = 0;
  uint16_t block_number = 0;  // on the wire, 0..255
  uint16_t block_count = 0;   // shown as "block #"
  uint16_t block_errors = 0;
  uint16_t total_errors = 0;
  bool first_response = false;
  bool checksum_mode = false;
  uint32_t total_blocks = 0;
  // Unsigned: a header may announce up to 4 GiB, never a negative length.
  uint32_t remaining_length = 0;
  uint16_t header_time = 0;
  uint16_t header_date = 0;
  uint16_t write_length = kBlockSize;

  bool batch_mode = false;   // a batch command runs: no per-file messages to a caller
  bool header_mode = false;  // a TELINK header block is part of this transfer
  // Sender: the block going out is the header block. Not told by block_count, which wraps to 0
  // after 65535 blocks (an 8 MiB file).
  bool header_pending = false;

  // The line's own parity and word length while it is in transfer mode.
  bool line_in_transfer_mode = false;
  uint16_t saved_parity = 0;
  uint16_t saved_word_length = 0;

  platform::FoundFile found{};  // the match of the last find_file
  char path[kPathSize] = {};    // the file being sent or received
  uint8_t block[kBlockSize] = {};
  platform::UniqueFile file;
  uint32_t file_length = 0;  // sender: the length the directory gave
  uint32_t bytes_read = 0;   // sender: file bytes read so far
  bool read_failed = false; // sender: the file could not be read to its length
  // Sender in a batch: the receiver's request for the file (C or NAK) that came while the line
  // was drained before it, and its NAK for the next name that came as the file ended.
  serial::ReadResult kept_request{};
  bool name_request_kept = false;

  // The block notice: when it was last drawn, with which errors, and whether a later figure
  // waits to be drawn.
  uint64_t notice_drawn_ns = 0;
  uint16_t notice_errors = UINT16_MAX;
  bool notice_behind = false;
};

TransferState& transfer_state();

// Whether the block notice is to be drawn now: for the first block of a transfer, when the errors
// changed, and else at most once a display frame: on a fast line no one can read a figure redrawn
// for every block, and the redraw is work on every block's turn. When it is not, the figure is
// behind until the next one drawn or the end of the file (block_notice_behind).
bool block_notice_due();
// Restarts the notice's timing for a new file.
void restart_block_notice();
// Whether the last figure was not drawn, for the caller to draw it; asking clears it.
bool block_notice_behind();

// The file a receiver is writing, so that a program ended in the middle of a receive (a
// signal, the driver gone) deletes it instead of leaving it looking whole. The receiver owns the
// file; this is where it keeps it.
struct PartialReceive {
  platform::UniqueFile* owner = nullptr;
  char path[kPathSize] = {};
};
PartialReceive& partial_receive();
void receiving_into(platform::UniqueFile& file, const char* path);
void receive_ended();
// Closes (through its owner) and deletes the file being received; false when none is. `path`
// gets its name.
bool discard_partial_receive(char (&path)[kPathSize]);

// Closes a file left open and takes every field back to its start value.
void reset_transfer_state();

// The DOS search of the transfer commands and the file listing, into transfer_state().found.
bool find_file(const char* pattern, bool first, uint8_t attributes);

// The characters of `path` up to and including its last backslash, slash or colon.
size_t directory_prefix_length(const char* path);

}  // namespace quorin::transfer
