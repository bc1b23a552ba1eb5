/*
 * Lists the subfolders and then the files that match a pattern, adding up sizes and estimated
 * sending times on the way. The command first settles the pattern, then opens a window and passes
 * one running record through both passes, which the user can stop after an entry. The folder test
 * and both passes read the single search result kept in the transfer state, so one search must be
 * finished with before the next begins.
 */
#include "transfer/file_list.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "commands/console.h"
#include "commands/program_files.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "core/settings_tables.h"
#include "platform/dos_files.h"
#include "screen/dialogs.h"
#include "screen/pick_list.h"
#include "serial/line.h"
#include "transfer/messages.h"
#include "transfer/show_file.h"
#include "transfer/text_window.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

constexpr const char* kAllFiles = "*.*";
constexpr const char* kInDirectory = "\\*.*";
constexpr const char* kNotice = "Directory of: %s";
constexpr const char* kHeading = "filename.typ  size  mm:ss    ";
constexpr const char* kDirectoryEntry = "%-12s    <DIR>    ";
// An entry takes 25 columns and the separator 4, which matches the 29 columns of the heading as
// long as the size has at most four digits and the minutes two. Change these formats together.
constexpr const char* kFileEntry = "%-12s %4luk  %02lu:%02lu";
constexpr const char* kTotal = "\r\nTotal of %luk in %d files.\r\n";
constexpr const char* kTotalTime = "Total Transmisson time is %02lu:%02lu at %4s";
constexpr const char* kStopped = "^C";

// Characters per second a transfer is taken to achieve, by bit-rate setting.
constexpr uint32_t kCharactersPerSecond[] = {11, 15, 30, 45, 60, 120, 180, 360, 480, 960, 1920};
constexpr uint32_t kBlockBytes = 128;
constexpr uint32_t kSecondsFactor = 140;  // a block of 128 and its overhead, in characters

constexpr int kTop = 2;
constexpr int kBottom = 22;
constexpr int kLeft = 10;
constexpr int kRight = 69;

// Settings past the end of the table count as the fastest one, so the result can index the rate
// table.
uint16_t rate_index(uint16_t bit_rate) {
  constexpr auto last = static_cast<uint16_t>(std::size(kCharactersPerSecond) - 1);
  return bit_rate > last ? last : bit_rate;
}

bool has_wildcard(const char* pattern) { return std::strpbrk(pattern, "*?") != nullptr; }

// A name that is itself a folder ("\DOS", "..") lists what the folder holds.
bool names_directory(const char* pattern) {
  // A pattern with a wildcard already says what to list, and an empty one names no folder.
  if (pattern[0] == '\0' || has_wildcard(pattern)) return false;
  const char* last = pattern + directory_prefix_length(pattern);
  // These two are accepted without a search; other names must be found on disk with the directory
  // bit set.
  if (std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0) return true;
  return find_file(pattern, true, platform::kAttrDirectory) &&
         (transfer_state().found.attribute & platform::kAttrDirectory) != 0;
}

struct Listing {
  uint8_t out;
  screen::Window& w;
  int entries = 0;
  int files = 0;
  uint32_t kilobytes = 0;
  uint32_t seconds = 0;

  // False when the user stopped the listing.
  bool next_entry() {
    ++entries;
    // The count runs on from folders to files, so a file can share a row with the last folder. The
    // first entry is followed by the bar, the second by a new row.
    commands::console_puts(out, w, entries % 2 == 0 ? "\r\n" : "  | ");
    output_progressed();
    return check_pause_stop();
  }
};

// False when the listing was stopped.
bool list_entries(const char* pattern, Listing& list) {
  // A reference, not a copy: each find_file call below changes what it shows.
  const platform::FoundFile& found = transfer_state().found;
  for (bool first = true; find_file(pattern, first, platform::kAttrDirectory); first = false) {
    if (found.attribute != platform::kAttrDirectory) continue;
    commands::console_printf(list.out, list.w, kDirectoryEntry, found.name);
    if (!list.next_entry()) return false;
  }
  const uint16_t bit_rate = core::active_settings().bit_rate;
  // Starting with first set begins a new search, this time without the directory attribute.
  for (bool first = true; find_file(pattern, first, 0); first = false) {
    const FileFigures f = file_figures(found.size, bit_rate);
    ++list.files;
    list.kilobytes += f.kilobytes;
    list.seconds += f.seconds;
    commands::console_printf(list.out, list.w, kFileEntry, found.name, static_cast<unsigned long>(f.kilobytes),
                             static_cast<unsigned long>(f.seconds / 60), static_cast<unsigned long>(f.seconds % 60));
    if (!list.next_entry()) return false;
  }
  return true;
}

// The first four characters of the bit rate's label: 19.2k shows as 19.2.
void rate_label(uint16_t bit_rate, char* label) {
  const char* text = core::kBitRateTexts[rate_index(bit_rate)];
  size_t n = 0;
  // Stops at a line end as well, since a label may be shorter than four characters. The caller's
  // buffer needs five bytes.
  while (n < 4 && text[n] != '\0' && text[n] != '\n') {
    label[n] = text[n];
    ++n;
  }
  label[n] = '\0';
}

}  // namespace

FileFigures file_figures(uint32_t size, uint16_t bit_rate) {
  // Only whole blocks count. A file of 10000 bytes at setting 5 has 78 blocks, and 78 * 140 / 120
  // gives 91 seconds, shown as 01:31, with a size of 10k. The product is taken in 64 bits because
  // the largest 32-bit sizes would overflow 32 bits.
  const uint64_t blocks = size / kBlockBytes;
  const uint64_t seconds = blocks * kSecondsFactor / kCharactersPerSecond[rate_index(bit_rate)];
  return {size / 1024 + 1, seconds == 0 ? 1u : static_cast<uint32_t>(seconds)};
}

core::CommandStatus files_command(const core::CommandWords& words) {
  char pattern[kPathSize + 8];
  std::snprintf(pattern, sizeof pattern, "%s", words.count > 1 ? words.words[1] : kAllFiles);
  if (commands::refused_to_caller(pattern)) return core::kStatusFailed;
  const size_t length = std::strlen(pattern);
  // A trailing separator or drive colon means everything in that place: C: becomes C:*.*. The
  // wildcard added here also makes names_directory return false later, so the pattern is not
  // extended twice. The length test keeps an empty pattern from being read before its start.
  if (length > 0 && std::strchr("\\/:", pattern[length - 1]) != nullptr) std::strcat(pattern, kAllFiles);

  const core::ProgramState& program = core::program_state();
  show_noticef(kNotice, pattern);
  bool listed = false;
  int files = 0;
  {
    TextWindow text(kTop, kBottom, kLeft, kRight, screen::highlight_attr(), true);
    const uint8_t out = program.output_mask;
    if ((out & core::kChannelRemote) != 0) commands::console_puts(core::kChannelRemote, text.window(), "\r\n");
    // Printed twice because a row holds two entries.
    commands::console_puts(out, text.window(), kHeading);
    commands::console_puts(out, text.window(), kHeading);
    commands::console_puts(out, text.window(), "\r\n");
    serial::LineState& line = serial::line_state();
    line.carrier_at_start = line.carrier_state;
    if (names_directory(pattern)) std::strcat(pattern, kInDirectory);

    // Holds a reference to the window, so it must not outlive this block; the result and the file
    // count are copied out for the return value.
    Listing list{out, text.window()};
    listed = list_entries(pattern, list);
    files = list.files;
    if (listed) {
      char label[5];
      rate_label(core::active_settings().bit_rate, label);
      commands::console_printf(out, text.window(), kTotal, static_cast<unsigned long>(list.kilobytes), list.files);
      commands::console_printf(out, text.window(), kTotalTime, static_cast<unsigned long>(list.seconds / 60),
                               static_cast<unsigned long>(list.seconds % 60), label);
    } else {
      commands::console_puts(out, text.window(), kStopped);
    }
    if (program.remote_active) commands::console_puts(out, text.window(), "\r\n");
    screen::hit_any_key();
    screen::close_notice();
  }
  // A listing that found only subfolders reports failure, as does one the user stopped.
  return listed && files > 0 ? core::kStatusDone : core::kStatusFailed;
}

}  // namespace quorin::transfer
