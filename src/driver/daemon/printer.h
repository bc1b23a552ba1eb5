// The printer the daemon owns: a file appended to, or a command whose input is the printer.
// None given means the printer is not ready.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace quorin::driver {

class Printer {
 public:
  // `target` is a file name, "|COMMAND", or empty for none.
  explicit Printer(std::string target = {});
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  bool ready();
  bool put(uint8_t byte);
  std::string describe() const;

 private:
  bool open();
  void close();
  std::string target_;
  platform::UniqueFd fd_;
  pid_t child_ = -1;
};

}  // namespace quorin::driver
