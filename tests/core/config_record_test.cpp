#include "core/config_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorin::core {
namespace {

TEST(ConfigRecord, BuiltInRecordLiesAsTheFileHoldsIt) {
  const ConfigRecord r = default_config_record();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 310);
  EXPECT_EQ(bytes[3], 15);   // c0: border foreground
  EXPECT_EQ(bytes[11], 7);   // c8: menu bar background
  EXPECT_EQ(bytes[12], 5);   // default bit rate 1200
  EXPECT_EQ(bytes[12 + 38], 30);  // wait_cd_seconds
  EXPECT_EQ(std::memcmp(bytes + 487, "\rATS0=0E1V1Q0X1\r", 17), 0);
  EXPECT_EQ(bytes[528], 1);  // key help on
  EXPECT_EQ(bytes[530], 0);  // no receive path
}

TEST(ConfigRecord, ResetMakesTheDefaultsActive) {
  reset_settings_state();
  active_settings().bit_rate = 8;
  reset_settings_state();
  EXPECT_EQ(active_settings().bit_rate, 5);
  EXPECT_EQ(active_settings().wait_cd, 2);
  EXPECT_EQ(config().default_settings.redial, 1);
}

}  // namespace
}  // namespace quorin::core
