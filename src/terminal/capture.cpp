#include "terminal/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/own_settings.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "platform/dos_clock.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"
#include "serial/line.h"

namespace quorin::terminal {

namespace {

using core::CommandStatus;
using core::kStatusDone;
using core::kStatusFailed;

using platform::ascii::kLf;
constexpr uint16_t kClosingPause = 3;

constexpr const char* kNamePrompt = "Enter terminal filename:\n";
constexpr const char* kFileExists = "File exists, select disposition.";
constexpr const char* kDispositions[] = {" DELETE\n", " APPEND\n", " CANCEL\n", nullptr};
constexpr int kDispositionCount = 3;
constexpr int kDispositionAppend = 2;
constexpr int kDispositionListTop = 1;
constexpr int kDispositionListLeft = 0;
constexpr int kDispositionBarWidth = 12;
constexpr const char* kInvalidDisposition = "\r\nERROR: Invalid parameter: %s\r\nCannot OPEN save file.\r\n";
constexpr const char* kCantOpenWhat = "Terminal Save";
constexpr const char* kNotOpen = "\n\rERROR: Save file was not open!\n\r";
constexpr const char* kClosing = "Closing terminal save file.";

CaptureState& st() { return capture_state(); }

size_t next(size_t p) { return p + 1 == kRingSize ? 0 : p + 1; }

// Slots from `from` forwards to `to`.
size_t distance(size_t from, size_t to) { return to >= from ? to - from : kRingSize - from + to; }

// The bytes not yet in the file.
size_t pending() {
  const CaptureState& s = st();
  return distance(s.synced, s.write);
}



std::string file_error_of(const std::string& name, int error) { return name + ": " + std::strerror(error); }
// "NAME: reason" for the messages.
std::string file_error(int error) { return file_error_of(capture_state().name, error); }

// Ring bytes from `synced` up to `end` into the file, `synced` following every byte that was
// taken. False, with errno, when the file took fewer. The stream is unbuffered, so what fwrite
// reports is what the file holds.
bool write_synced_to(size_t end) {
  CaptureState& s = st();
  while (s.synced != end) {
    const size_t stop = end > s.synced ? end : kRingSize;
    const size_t want = stop - s.synced;
    errno = 0;
    const size_t done = std::fwrite(&s.ring[s.synced], 1, want, s.file.get());
    s.synced = (s.synced + done) % kRingSize;
    if (done != want) {
      if (errno == 0) errno = EIO;
      std::clearerr(s.file.get());
      return false;
    }
  }
  s.unsynced_since_ns.reset();
  s.write_failed = false;
  return true;
}

// The ring gives up its bytes up to `end`, which must all be in the file first. On a failed
// write the ring keeps what did not reach the file.
bool write_ring_to(size_t end) {
  CaptureState& s = st();
  if (distance(s.head, end) > distance(s.head, s.synced) && !write_synced_to(end)) {
    s.head = s.synced;
    return false;
  }
  s.head = end;
  return true;
}

// Capturing stops, the unwritten bytes stay in the ring and the user is told.
void report_write_failure(int error) {
  st().write_failed = true;
  core::active_settings().save_file = 0;
  core::draw_status_line();
  const std::string text = "\r\nERROR: Can't write Terminal Save:\r\n" + file_error(error) + "\r\nSave is OFF. " +
                           std::to_string(pending()) + " bytes not written\r\nstay in the buffer (ALT-L).\r\n";
  // The terminal may be drawing: its cursor is put back after the box.
  platform::VideoMemory* video = platform::pc().video;
  const int row = video != nullptr ? video->cursor_row() : 0;
  const int col = video != nullptr ? video->cursor_col() : 0;
  core::show_message(text.c_str());
  if (video != nullptr) video->set_cursor(row, col);
}

// The oldest 14 lines (or everything, when the ring holds fewer) into the file.
void flush_lines() {
  const CaptureState& s = st();
  size_t end = s.head;
  size_t lines = 0;
  // `end` stops just past the fourteenth line feed. A ring with fewer line feeds is written whole,
  // so room is made even for text without line ends.
  while (end != s.write && lines < kFlushLines) {
    if (s.ring[end] == kLf) ++lines;
    end = next(end);
  }
  if (!write_ring_to(end)) report_write_failure(errno);
}

void stop_syncing();

// The file closed and the ring freed; false, with errno, when the close failed.
bool release() {
  CaptureState& s = st();
  const bool closed = platform::close_checked(s.file);
  const int error = errno;
  s.ring.reset();
  s.open = false;
  s.head = s.synced = s.write = s.review = 0;
  s.write_failed = false;
  s.unsynced_since_ns.reset();
  stop_syncing();
  core::active_settings().save_file = 0;
  errno = error;
  return closed;
}

// Run by the idle gate's poll hooks: bytes that have waited two seconds go to the file, and a
// program with nothing else to do wakes for them.
void sync_when_due() {
  CaptureState& s = st();
  if (!s.open || s.write_failed || pending() == 0) return;
  platform::IdleGate& gate = *platform::pc().idle;
  const uint64_t now = gate.clock().monotonic_ns();
  if (!s.unsynced_since_ns) s.unsynced_since_ns = now;
  if (now - *s.unsynced_since_ns >= kSyncIntervalNs) {
    sync_capture_file();
    return;
  }
  gate.wake_at(platform::WakeSlot::Capture, *s.unsynced_since_ns + kSyncIntervalNs);
}

// A busy program runs the gate's poll hooks; an idle one looks before each time it blocks.
void start_syncing() {
  CaptureState& s = st();
  platform::IdleGate* gate = platform::pc().idle;
  if (gate == nullptr || s.sync_hook != 0) return;
  s.sync_hook = gate->add_poll_hook(sync_when_due);
  s.sync_source = gate->add_source(platform::IdleSource{-1, nullptr, sync_when_due});
}

void stop_syncing() {
  CaptureState& s = st();
  platform::IdleGate* gate = platform::pc().idle;
  if (gate != nullptr && s.sync_hook != 0) {
    gate->remove_poll_hook(s.sync_hook);
    gate->remove_source(s.sync_source);
  }
  s.sync_hook = s.sync_source = 0;
}

// One of the pick list's dispositions, or 'C' for anything that is no choice.
char ask_disposition() {
  screen::show_notice(kFileExists);
  if (core::active_settings().bell != 0) screen::beep();
  int selection = kDispositionAppend;
  const int chosen = screen::pick_list(st().disposition_list, kDispositions, kDispositionListTop,
                                       kDispositionListLeft, kDispositionBarWidth, kDispositionCount,
                                       selection, {}, false);
  static constexpr char kLetters[] = {'D', 'A', 'C'};
  return chosen >= 1 && chosen <= kDispositionCount ? kLetters[chosen - 1] : 'C';
}

}  // namespace

void reset_capture() {
  CaptureState& s = st();
  s.file.reset();
  s.ring.reset();
  s.open = false;
  s.head = s.synced = s.write = s.review = 0;
  s.write_failed = false;
  s.unsynced_since_ns.reset();
  stop_syncing();
  s.name[0] = '\0';
  s.stamp_lines = false;
  s.at_line_start = true;
  s.disposition_list = screen::Window{};
  s.review_window = screen::Window{};
}

int open_capture(const char* name, const char* disposition) {
  CaptureState& s = st();
  // A capture whose text could not be written stays open rather than lose that text.
  if (s.open && close_capture() != kStatusDone) return 0;
  core::active_settings().save_file = 0;
  core::draw_status_line();

  // The name is edited in a copy of its own: the caller's text (a command's words) stays as it is.
  char file_name[kCaptureNameMax + 1] = {};
  std::strncpy(file_name, name != nullptr ? name : "", kCaptureNameMax);
  const char* how = disposition != nullptr ? disposition : "";
  if (how[0] == '\0' &&
      screen::edit_with_prompt(kNamePrompt, file_name, kCaptureNameMax, screen::dialog_state().filename_box) !=
          screen::kKeyEnter)
    return 0;

  const char* mode = "wb";
  if (platform::dos_exists(file_name)) {
    char choice = static_cast<char>(screen::upper_case(static_cast<uint8_t>(how[0])));
    if (choice == '\0') {
      choice = core::program_state().command_file_active ? 'A' : ask_disposition();
    } else if (choice != 'D' && choice != 'A' && choice != 'C') {
      const std::string text = [&] {
        char buffer[160];
        std::snprintf(buffer, sizeof(buffer), kInvalidDisposition, how);
        return std::string(buffer);
      }();
      core::show_message(text.c_str());
      choice = 'C';
    }
    screen::close_notice();
    if (choice == 'C') return 0;
    if (choice == 'D') platform::dos_delete(file_name);
    if (choice == 'A') mode = "ab";
  }

  platform::UniqueFile file(platform::dos_fopen(file_name, mode));
  if (file == nullptr) {
    core::show_cant_open(kCantOpenWhat);
    return 0;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  s.ring.reset(new (std::nothrow) uint8_t[kRingSize]);
  if (!s.ring) {
    file.reset();
    core::out_of_memory();
    return 0;
  }
  s.file = std::move(file);
  std::memcpy(s.name, file_name, sizeof(s.name));
  s.head = s.synced = s.write = s.review = 0;
  s.write_failed = false;
  s.unsynced_since_ns.reset();
  s.stamp_lines = core::own_setting_bool(kTimestampsSetting, false);
  s.at_line_start = true;
  start_syncing();
  core::active_settings().save_file = 1;
  core::draw_status_line();
  s.open = true;
  return -1;
}

CommandStatus close_capture() {
  CaptureState& s = st();
  if (!s.open) {
    core::show_message(kNotOpen);
    return kStatusFailed;
  }
  screen::show_notice(kClosing);
  if (!write_ring_to(s.write)) {
    // Kept before close_notice can change errno. Returning without release is what leaves the file
    // and the unwritten bytes in place.
    const int error = errno;
    screen::close_notice();
    report_write_failure(error);
    return kStatusFailed;
  }
  const bool closed = release();
  const int error = errno;
  core::draw_status_line();
  serial::pause(kClosingPause);
  screen::close_notice();
  if (!closed) {
    core::show_message(("\r\nERROR: Closing Terminal Save:\r\n" + file_error(error) + "\r\n").c_str());
    return kStatusFailed;
  }
  return kStatusDone;
}

void sync_capture() {
  if (core::program_state().host_running) return;
  core::CommSettings& settings = core::active_settings();
  // A capture stopped by a failed write is still open, so switching the setting ON again carries
  // on with its ring instead of opening a second file. The empty disposition lets the user edit
  // the default name.
  if (settings.save_file != 0 && !st().open)
    settings.save_file = open_capture(kDefaultCaptureName, "") == -1 ? 1 : 0;
  core::draw_status_line();
}

void detail::stamp_line() {
  const timespec now = platform::wall_clock_now();
  const time_t seconds = now.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  const unsigned milliseconds = static_cast<unsigned>(now.tv_nsec / 1'000'000) % 1000;
  char stamp[32];
  const int length = std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u ", static_cast<unsigned>(local.tm_hour) % 24,
                                   static_cast<unsigned>(local.tm_min) % 60, static_cast<unsigned>(local.tm_sec) % 61,
                                   milliseconds);
  for (int i = 0; i < length; ++i) store(static_cast<uint8_t>(stamp[i]));
}

void detail::capture_into_full_ring(uint8_t byte) {
  CaptureState& s = st();
  flush_lines();
  // Nothing could be written: capturing has stopped, and the user was told.
  if (next(s.write) == s.head) return;
  // The flush has moved `head` on, so there is now a free place for the byte that found the ring
  // full.
  s.ring[s.write] = byte;
  s.write = next(s.write);
}

void flush_capture_on_exit(bool quiet) {
  CaptureState& s = st();
  if (!s.open) return;
  if (!quiet) screen::show_notice(kClosing);
  const bool written = write_ring_to(s.write);
  int error = errno;
  // This must be counted before release, which sets head and write to 0.
  const size_t lost = pending();
  const bool closed = release();
  // A write failure keeps its own reason; after a good write the reason is the one release left in
  // errno.
  if (written) error = errno;
  if (!quiet) {
    serial::pause(kClosingPause);
    screen::close_notice();
  }
  if (written && closed) return;
  const std::string text =
      written ? "\nERROR: Closing Terminal Save:\n" + file_error(error)
              : "\nERROR: Can't write Terminal Save:\n" + file_error(error) + "\n" + std::to_string(lost) +
                    " bytes could not be written.";
  core::ask(text.c_str());
}

bool sync_capture_file() {
  CaptureState& s = st();
  if (!s.open || pending() == 0) return true;
  if (write_synced_to(s.write)) return true;
  s.unsynced_since_ns.reset();
  report_write_failure(errno);
  return false;
}

std::string close_capture_unattended() {
  CaptureState& s = st();
  if (!s.open) return {};
  const bool written = write_ring_to(s.write);
  int error = errno;
  const size_t lost = pending();
  const std::string name = s.name;
  const bool closed = release();
  if (written) error = errno;
  if (written && closed) return {};
  return written ? "ERROR: Closing Terminal Save: " + file_error_of(name, error)
                 : "ERROR: Can't write Terminal Save: " + file_error_of(name, error) + "; " + std::to_string(lost) +
                       " bytes could not be written.";
}

CommandStatus open_command(const core::CommandWords& w) {
  const char* name = w.count > 1 && w.words[1] != nullptr ? w.words[1] : kDefaultCaptureName;
  const char* disposition = w.count > 2 && w.words[2] != nullptr ? w.words[2] : "";
  return open_capture(name, disposition) == -1 ? kStatusDone : kStatusFailed;
}

CommandStatus close_command(const core::CommandWords&) { return close_capture(); }

}  // namespace quorin::terminal
