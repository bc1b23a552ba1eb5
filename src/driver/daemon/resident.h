// quorincom's command line and how it becomes resident: the options read into what to do, then
// the daemon started in the foreground or detached once its socket is ready.
#pragma once

#include <string>
#include <vector>

#include "driver/daemon/daemon.h"

namespace quorin::driver {

enum class ResidentAction { Load, Status, Unload, Help, Version, UsageError };

struct ResidentRequest {
  ResidentAction action = ResidentAction::Load;
  DaemonOptions options;
  bool foreground = false;
  std::string error;  // for UsageError
};

extern const char* const kResidentUsage;

// The words after the program's name.
ResidentRequest parse_resident_options(const std::vector<std::string>& words);

// Carries the request out, printing what quorincom prints; the exit status.
int run_resident(const ResidentRequest& request);

}  // namespace quorin::driver
