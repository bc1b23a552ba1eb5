#include "terminal/filter_editor.h"

#include <cstring>

#include "core/caret_notation.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"

namespace quorin::terminal {

namespace {

constexpr const char* kPrompt = "Enter Filter String:\n";
constexpr int kMaximum = 75;
constexpr int kTop = 20;
constexpr int kLeft = 0;
constexpr int kHeight = 4;
constexpr int kWidth = 80;
constexpr uint8_t kReverse = 0x70;

// Every byte of a full filter may double in caret notation.
constexpr size_t kEncodedSize = 2 * sizeof(core::ConfigRecord::filter_string);

}  // namespace

core::CommandStatus edit_filter() {
  screen::Window& w = screen::dialog_state().dialog_window;
  screen::window_define_size(w, kTop, kLeft, kHeight, kWidth, &screen::box_double);
  w.attr = kReverse;
  // Encoded in a copy large enough for any filter, so that leaving with ESC cannot cut it.
  char* filter = core::config().filter_string;
  constexpr size_t kFilterMax = sizeof(core::ConfigRecord::filter_string) - 1;
  char text[kEncodedSize + 1] = {};
  std::memcpy(text, filter, strnlen(filter, kFilterMax));
  core::encode_caret_notation(text);
  if (screen::edit_with_prompt(kPrompt, text, kMaximum, w) != screen::kKeyEnter) return core::kStatusDone;
  core::decode_caret_notation(text);
  const size_t length = strnlen(text, kFilterMax);
  std::memcpy(filter, text, length);
  filter[length] = '\0';
  core::save_config_query();
  return core::kStatusDone;
}

}  // namespace quorin::terminal
