// A caller's bytes into the host's login and command prompt: a mode byte (bit 0 a direct
// connection, bit 1 a carrier that drops at the time the next byte gives), then timed chunks of
// what the caller types. QUORIN.SEC holds one level-0 user ANN/SECRET. Afterwards: the call ended
// within a bounded virtual time (every prompt gives up on a silent caller), the level, channels
// and remote flag are back to local, nobody is logged in, and QUORIN.SEC has its size and its
// one user, whose counts only grew.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_world.h"
#include "line_script.h"
#include "platform/pc.h"
#include "remote/host_state.h"
#include "remote/remote_host.h"
#include "remote/remote_login.h"
#include "security/login.h"
#include "serial/line.h"
#include "support/security_bytes.h"

namespace {

using namespace quorin;

constexpr uint8_t kModeDirect = 0x01;
constexpr uint8_t kModeCarrierDrop = 0x02;
constexpr uint64_t kTicksPerEventStep = 16;
// Prompts a run goes through at most; each gives up after at most ten minutes (under 12 100 ticks)
// of silence.
constexpr int kMaxPrompts = 6;
constexpr uint64_t kQuietEndTicks = (kMaxPrompts + 2) * 12100 + 3 * 2 * 1210;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t mode = in.take();
  const uint64_t drop_at = in.take() * kTicksPerEventStep;

  fuzz::LineProgram program('N');
  fuzz::ObservedLine& line = program.line;
  fuzz::fresh_receive_folder();
  const test::Bytes file = test::security_file({{"ANN", "SECRET"}});
  fuzz::write_file("QUORIN.SEC", file);

  core::ProgramState& ps = core::program_state();
  ps.host_running = true;
  ps.remote_active = true;
  ps.direct_connect = (mode & kModeDirect) != 0;
  ps.output_mask = ps.input_mask = core::kChannelLocal | core::kChannelRemote;
  const bool carrier = !ps.direct_connect;
  if (carrier) {
    line.carrier = 1;
    serial::line_state().carrier_state = 1;
    if (mode & kModeCarrierDrop) line.carrier_at(0, drop_at);
  }
  const uint64_t last_arrival = fuzz::schedule_chunks(in, line);

  if (remote::remote_login(false) == remote::LoginResult::LoggedIn) {
    FUZZ_CHECK(ps.security_level == 0);
    for (int i = 0; i < kMaxPrompts && ps.remote_active && (ps.direct_connect || serial::line_state().carrier_state != 0);
         ++i) {
      remote::remote_command_prompt();
    }
  }
  remote::end_call();
  ps.host_running = false;

  FUZZ_CHECK(fuzz::ticks_now() <= last_arrival + kQuietEndTicks);
  FUZZ_CHECK(!ps.remote_active);
  FUZZ_CHECK(ps.security_level == core::kSecurityNoRemoteUser);
  FUZZ_CHECK(ps.output_mask == core::kChannelLocal && ps.input_mask == core::kChannelLocal);
  FUZZ_CHECK(security::security_state().current_user.user_id[0] == '\0');
  const std::string path = fuzz::scratch_folder() + "QUORIN.SEC";
  std::vector<uint8_t> after(file.size() + 1, 0);
  FILE* f = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(f != nullptr);
  const size_t read = std::fread(after.data(), 1, after.size(), f);
  std::fclose(f);
  FUZZ_CHECK(read == file.size());
  after.resize(read);
  const size_t user = test::sec_user_at(0);
  // Name, ID and password kept; no other user appeared.
  FUZZ_CHECK(std::memcmp(&after[user], &file[user], test::kSecLevel.offset) == 0);
  FUZZ_CHECK(std::all_of(after.begin() + test::sec_user_at(1), after.end(), [](uint8_t b) { return b == 0; }));
  FUZZ_CHECK(test::number_at(after, user, test::kSecAccesses) <= 1);  // at most the one login
  FUZZ_CHECK(test::number_at(after, user, test::kSecMissed) <= 3);    // at most three misses
  std::filesystem::remove_all(fuzz::scratch_folder() + "IN");
  return 0;
}
