// A line on the virtual clock: a FakeDriver installed as the program's driver, fresh line,
// timer and settings state, empty UI hooks, and a fixed wall-clock moment for call stamps.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "platform/pc.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/test_world.h"

namespace quorin::serial {

class LineTest : public quorin::test::PcWorld {
 protected:
  LineTest() : PcWorld(1000) {}

  void SetUp() override {
    PcWorld::SetUp();
    platform::set_wall_clock_source([] {
      // Friday 1987-03-13 14:15:16 local time.
      std::tm tm{};
      tm.tm_year = 87;
      tm.tm_mon = 2;
      tm.tm_mday = 13;
      tm.tm_hour = 14;
      tm.tm_min = 15;
      tm.tm_sec = 16;
      tm.tm_isdst = -1;
      return timespec{std::mktime(&tm), 0};
    });
  }
  void TearDown() override {
    platform::reset_wall_clock_source();
    PcWorld::TearDown();
  }

  uint64_t now_ticks() const {
    const platform::TickTime t = clock_->now();
    return static_cast<uint64_t>(t.day) * platform::kTicksPerDay + t.ticks;
  }
  std::string sent() const { return std::string(fake_.sent.begin(), fake_.sent.end()); }
  static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

  platform::VirtualClock* clock_ = &clock;
  test::FakeDriver& fake_ = fake_line;
};

}  // namespace quorin::serial
