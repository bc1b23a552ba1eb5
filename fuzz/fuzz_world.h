// The program's PC world of the tests for the targets that run the program's layers: virtual
// clock, scripted keys, video memory, the fake line, every record reset.
#pragma once

#include <string>

#include "core/config_file.h"
#include "fuzz_support.h"
#include "support/test_world.h"

namespace quorin::fuzz {

// The tests' PC world for one input: built before the input runs and taken down after it, with
// HomeDirectory the scratch folder.
class World : public test::PcWorld {
 public:
  World() {
    const std::string& home = scratch_folder();
    SetUp();
    core::config_file_state().home_directory = home;
  }
  ~World() override { TearDown(); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  void TestBody() override {}

  using test::PcWorld::clock;
  using test::PcWorld::fake_line;
  using test::PcWorld::keyboard;
  using test::PcWorld::vm;
};

}  // namespace quorin::fuzz
