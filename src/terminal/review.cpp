// The review window (ALT-L): pages of the captured text that has not reached the file yet,
// read out of the ring without changing it.
#include "platform/ascii.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "terminal/capture.h"

namespace quorin::terminal {

namespace {

using platform::ascii::kLf;
using platform::ascii::kCr;
constexpr uint8_t kSevenBits = 0x7F;
// Lies outside 0..255, so even a captured 0xFF byte is told apart from the end of the text.
constexpr int kNoByte = -1;

constexpr int kPageLines = 14;
constexpr int kLineBytes = 78;
constexpr const char* kKeysNotice = "DISPLAY: HOME = top, END = bottom, PAGE_UP = \x18, PAGE_DN = \x19, ESC exits.";
constexpr const char* kBeginning = "*** Beginning of Buffer ***\r\n";
constexpr const char* kEnd = "\r\n*** End of Buffer ***\r\n";
constexpr int kWindowTop = 1;
constexpr int kWindowBottom = 18;
constexpr int kWindowLeft = 0;
constexpr int kWindowRight = 79;

CaptureState& st() { return capture_state(); }

// Returns the byte at `review` and then steps past it, wrapping from kRingSize - 1 to 0. At
// `write` it returns kNoByte and stays put.
int read_forward() {
  CaptureState& s = st();
  if (s.review == s.write) return kNoByte;
  const uint8_t b = s.ring[s.review];
  s.review = s.review + 1 == kRingSize ? 0 : s.review + 1;
  return b;
}

// Steps back first and then reads, so `review` ends up on the byte returned and a following
// read_forward gives the same byte again. It stops at `head`, the oldest byte it may show.
int read_backward() {
  CaptureState& s = st();
  if (s.review == s.head) return kNoByte;
  s.review = s.review == 0 ? kRingSize - 1 : s.review - 1;
  return s.ring[s.review];
}

// Moves `review` back until `lines` lines are counted or `head` is reached. A line is counted at a
// CR, with bit 7 ignored (0x8D counts too), or after 78 bytes without one, so 156 such bytes make
// two lines. It stops on the counted CR itself, not after it.
void go_back(int lines) {
  int counted = 0, bytes = 0;
  while (counted < lines) {
    const int b = read_backward();
    if (b == kNoByte) return;
    if ((b & kSevenBits) == kCr || ++bytes >= kLineBytes) {
      ++counted;
      bytes = 0;
    }
  }
}

// The window is not cleared: the page scrolls in below what was shown before.
void show_page(screen::Window& w) {
  // With nothing captured `head` and `write` are equal, so both markers appear with no text
  // between them.
  if (st().review == st().head) screen::window_write_text(kBeginning, w);
  int lines = 0, bytes = 0;
  while (lines < kPageLines) {
    const int b = read_forward();
    if (b == kNoByte) break;
    screen::window_putc(static_cast<uint8_t>(b), w);
    // Going forward a line ends at its LF, so the CR before it is drawn as part of the same line.
    if ((b & kSevenBits) == kLf || ++bytes >= kLineBytes) {
      ++lines;
      bytes = 0;
    }
  }
  if (st().review == st().write) screen::window_write_text(kEnd, w);
}

}  // namespace

void review_capture() {
  CaptureState& s = st();
  if (!s.open) return;
  screen::show_notice(kKeysNotice);
  screen::Window& w = s.review_window;
  screen::window_define(w, kWindowTop, kWindowBottom, kWindowLeft, kWindowRight, &screen::box_double);
  // A captured line of 78 bytes fills the inside of the frame exactly.
  w.margin_left = 0;
  w.margin_right = 0;
  screen::window_open_saved(w);
  s.review = s.head;
  show_page(w);
  for (;;) {
    const int16_t key = screen::get_key();
    if (key == screen::kKeyEsc || key == screen::kKeyScrollLock) break;
    switch (key) {
      case screen::kKeyPgDn:
        show_page(w);
        break;
      case screen::kKeyPgUp:
        // `review` stands at the end of the page on show: 14 lines lead back over that page, 14
        // more to the one before it.
        go_back(2 * kPageLines);
        show_page(w);
        break;
      case screen::kKeyHome:
        s.review = s.head;
        show_page(w);
        break;
      case screen::kKeyEnd:
        s.review = s.write;
        go_back(kPageLines);
        show_page(w);
        break;
      default:
        break;
    }
  }
  screen::window_close_restored(w);
  screen::close_notice();
}

}  // namespace quorin::terminal
