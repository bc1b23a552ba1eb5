// GATEKEEP's full screen: the list of users ten to a page, the help box, the selected user's
// record, the edit form, the questions and the printed list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "security/gatekeep.h"
#include "security/gatekeep_file.h"

namespace quorin::security {

enum class EditorEnd : uint8_t {
  Exit,          // F10 and Y
  ReadFailed,    // the file could no longer be read
  WriteFailed,   // a change could not be written (shown in the message box)
  TerminalGone,  // the keyboard's input closed
};

// Runs on the screen and keyboard of pc() until the editor ends; the screen is cleared at the end.
EditorEnd run_editor(GatekeepFile& file, const std::function<std::unique_ptr<PrinterSink>()>& open_printer);

}  // namespace quorin::security
