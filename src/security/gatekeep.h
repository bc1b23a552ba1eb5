// GATEKEEP, the editor of QUORIN.SEC: the administrator's start on the plain terminal, then the
// full-screen list of users ten to a page with its edit form, deleting, printing and leaving.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorin::security {

inline constexpr int kGatekeepDone = 0;    // a normal end, and the refusals of the start
inline constexpr int kGatekeepFailed = 1;  // the file could not be read or written, or the terminal went away

// Where the printed user list goes; put returns false when the printer fails.
class PrinterSink {
 public:
  virtual ~PrinterSink() = default;
  virtual bool put(std::string_view text) = 0;
};

struct GatekeepIo {
  // Text on the plain terminal, before the full screen and after it.
  std::function<void(std::string_view)> console;
  // From the plain terminal to the full screen (video memory and keyboard in pc()); false when it
  // cannot be had, with a reason for the console.
  std::function<bool(std::string& why)> start_screen;
  // Back to the plain terminal.
  std::function<void()> leave_screen;
  // The printer, or null when there is none ready.
  std::function<std::unique_ptr<PrinterSink>()> open_printer;
};

// HomeDirectory as QUORIN finds it ($QUORIN, else the current directory) followed by the file's
// name as GATEKEEP writes it.
std::string gatekeep_file_path(const char* quorin_variable);

// The whole program on the file at `path`, keys from pc().keyboard; returns the exit status.
int run_gatekeep(const std::string& path, GatekeepIo& io);

}  // namespace quorin::security
