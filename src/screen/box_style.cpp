/*
 * Assigns each of the five box styles from its constant of like name.
 */
#include "screen/box_style.h"

namespace quorin::screen {

void reset_box_styles() {
  box_none = kBoxNone;
  box_double = kBoxDouble;
  box_single = kBoxSingle;
  box_double_reverse = kBoxDoubleReverse;
  box_key_help = kBoxKeyHelp;
}

}  // namespace quorin::screen
