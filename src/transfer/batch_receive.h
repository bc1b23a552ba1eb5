// What the ZMODEM and YMODEM receivers do with the name and length a sender announced: the DOS
// name made from it, its place in the receive path, the caller's protection of the program's own
// files, and the file that is there already (erased, renamed, or resumed when it is shorter).
#pragma once

#include <cstdint>
#include "platform/unique_file.h"

namespace quorin::transfer {

enum class BatchFile : uint8_t {
  Open,    // `file` is open for writing at `offset`
  Skip,    // the user kept the file that is there: the sender may go on with its next one
  Refuse,  // the name cannot be received (message shown): the batch ends
};

struct BatchTarget {
  char path[128] = {};
  platform::UniqueFile file;
  uint32_t offset = 0;  // where the received data starts: the length kept of a resumed file
};

// `sent` is the name as the sender gave it (a path, any case); `length` its announced length or
// -1 when unknown. `may_resume` lets a shorter file of the same name be continued: asked locally
// unless `resume_asked` (the sender asked for it), taken unasked when nobody can be asked.
BatchFile open_batch_target(const char* sent, int64_t length, bool may_resume, bool resume_asked,
                            BatchTarget& target);

// The DOS 8.3 name for a name a sender passed: its last path part, upper case, cut to 8.3 and
// the characters a DOS name may hold. False when nothing usable or a device name is left.
bool dos_name_for(const char* sent, char* out);

}  // namespace quorin::transfer
