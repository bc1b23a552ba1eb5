/*
 * Arms and tests the one deadline, held as a day and a tick count so that comparisons still work
 * across midnight.
 */
#include "serial/timers.h"

#include "platform/pc.h"

namespace quorin::serial {

using platform::kTicksPerDay;
using platform::pc;
using platform::TickTime;

TimerState& timer_state() {
  static TimerState state;
  return state;
}

void reset_timers() { timer_state() = TimerState{}; }

void set_deadline(uint16_t units) {
  const TickTime now = pc().clock->now();
  // The current tick is already partly spent, so one more is added: 5 units armed at tick 100 end
  // at tick 111.
  TickTime target{now.day, now.ticks + kTicksPerUnit * units + 1};
  if (target.ticks >= kTicksPerDay) {
    target.ticks -= kTicksPerDay;
    ++target.day;
  }
  timer_state().target = target;
  pc().idle->wake_at(platform::WakeSlot::Deadline, pc().clock->ns_at(target));
}

int deadline_passed() {
  if (pc().clock->now() >= timer_state().target) {
    pc().idle->activity();
    return 1;
  }
  pc().idle->empty_poll(platform::PollSite::Deadline);
  return 0;
}

}  // namespace quorin::serial
