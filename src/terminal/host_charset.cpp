/*
 * Keeps one answer about the host's character set, shared by the three functions; setting it
 * replaces the kept answer and the stored setting together.
 */
#include "terminal/host_charset.h"

#include <vector>

#include "core/own_settings.h"

namespace quorin::terminal {

namespace {

struct CharsetState {
  bool known = false;
  bool utf8 = false;
};

CharsetState& charset_state() {
  static CharsetState state;
  return state;
}

}  // namespace

bool host_charset_utf8() {
  CharsetState& s = charset_state();
  if (!s.known) {
    // The choice comes back as its place in the list, so 1 is UTF-8.
    s.utf8 = core::own_setting_choice(kCharsetKey, {kCharsetCp437, kCharsetUtf8}, 0) == 1;
    s.known = true;
  }
  return s.utf8;
}

void set_host_charset_utf8(bool utf8) {
  charset_state() = CharsetState{true, utf8};
  core::set_own_setting(kCharsetKey, utf8 ? kCharsetUtf8 : kCharsetCp437);
}

void reset_host_charset() { charset_state() = CharsetState{}; }

}  // namespace quorin::terminal
