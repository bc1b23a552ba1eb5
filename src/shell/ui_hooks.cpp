/*
 * Holds the one shared set of hooks, created on first use.
 */
#include "shell/ui_hooks.h"

namespace quorin::shell {

UiHooks& ui_hooks() {
  static UiHooks hooks;
  return hooks;
}

}  // namespace quorin::shell
