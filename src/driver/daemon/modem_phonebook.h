// The modem's phone book: telephone numbers that reach hosts. A text file, one entry a line,
// "DIGITS HOST[:PORT] [telnet|raw]", '#' starting a comment; digits compare with everything but
// the digits removed, so "555-1234" in the file answers ATDT555,1234.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "driver/daemon/modem_dial.h"

namespace quorin::driver::modem {

struct PhoneEntry {
  std::string digits;
  HostPort host;
  Protocol protocol = Protocol::Auto;
};

class PhoneBook {
 public:
  // Reads `path`; false with `error` naming the file and line when it cannot be used.
  bool load(const std::string& path, std::string& error);
  // Reads the file again when it changed since; a file that became unusable keeps the old entries.
  void refresh();
  const PhoneEntry* find(const std::string& digits) const;
  size_t size() const { return entries_.size(); }
  const std::string& path() const { return path_; }

  // The entries of a phone book's text; false with `error` ("line 3: ...") on the first bad line.
  static bool parse(const std::string& text, std::vector<PhoneEntry>& entries, std::string& error);

 private:
  std::string path_;
  std::vector<PhoneEntry> entries_;
  timespec mtime_{};
  off_t size_ = -1;
};

}  // namespace quorin::driver::modem
