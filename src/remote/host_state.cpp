/*
 * Holds one host state for the whole program; resetting restores the member defaults.
 */
#include "remote/host_state.h"

namespace quorin::remote {

namespace {
HostState g_state;
}

HostState& host_state() { return g_state; }
void reset_host_state() { g_state = HostState{}; }

}  // namespace quorin::remote
