// QUORIN.SEC as both programs read it: the version check, a caller's login with a wrong and with
// the stored password, the end of the call, and GATEKEEP's page, save and delete. Every result is
// one of its values, the users never exceed the slots the file holds, a login changes at most one
// user's record, and every write leaves a file that reads back with the same slots.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "core/program_state.h"
#include "fuzz_world.h"
#include "security/gatekeep_file.h"
#include "security/login.h"
#include "security/security_file.h"

namespace {

using namespace quorin;
using namespace quorin::security;

std::vector<uint8_t> read_back() {
  std::ifstream in(fuzz::scratch_folder() + kSecurityFileName, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The files are of one size and differ in the bytes of one record at most (a login changes the
// first user with the typed ID, which need not be the record the ID was taken from).
bool at_most_one_record_changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  if (before.size() != after.size()) return false;
  std::optional<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (i < kHeaderSize) return false;
    const size_t record = (i - kHeaderSize) / kRecordSize;
    if (changed && *changed != record) return false;
    changed = record;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World world;
  const std::vector<uint8_t> input(data, data + size);
  fuzz::write_file(kSecurityFileName, std::span(data, size));
  const std::string path = fuzz::scratch_folder() + kSecurityFileName;

  const int status = check_security_file();
  FUZZ_CHECK(status == kSecurityFileOk || status == kSecurityFileWrongVersion);
  if (size < kHeaderSize) FUZZ_CHECK(status == kSecurityFileWrongVersion);
  const auto image = parse_security_file(input);
  if (!image) return 0;
  FUZZ_CHECK(image->users() <= image->slots.size());
  FUZZ_CHECK(image->bytes() == input);
  if (image->users() == 0) return 0;

  const UserRecord& first = image->slots[0];
  const std::string id = field_text(first.user_id);
  const std::string password = field_text(first.password);
  const std::string wrong = password + "X";
  const bool wrong_accepted = check_login(id, wrong);
  std::vector<uint8_t> now = read_back();
  const bool fits = id.size() < sizeof first.user_id && password.size() + 1 < sizeof first.password;
  if (fits) FUZZ_CHECK(!wrong_accepted);
  FUZZ_CHECK(at_most_one_record_changed(input, now));

  const std::vector<uint8_t> before_login = now;
  if (check_login(id, password)) {
    FUZZ_CHECK(at_most_one_record_changed(before_login, read_back()));
    FUZZ_CHECK(core::program_state().security_level <= 2);
    end_login(static_cast<uint32_t>(size) * 977);
    FUZZ_CHECK(at_most_one_record_changed(before_login, read_back()));
  }

  GatekeepFile file(path);
  Page page{};
  size_t count = 0;
  FUZZ_CHECK(file.read_page(0, page, count));
  FUZZ_CHECK(count == image->users());
  UserRecord user = new_user(platform::dos_now());
  set_field(user.user_id, "FUZZNEW");
  set_field(user.password, "PW");
  const SaveStatus saved = file.add_user(user);
  FUZZ_CHECK(saved == SaveStatus::Saved || saved == SaveStatus::Duplicate || saved == SaveStatus::WriteFailed);
  const auto after_save = parse_security_file(read_back());
  FUZZ_CHECK(after_save.has_value());
  if (saved == SaveStatus::Saved) {
    FUZZ_CHECK(after_save->users() == count + 1);
    FUZZ_CHECK(after_save->slots.size() % kPageUsers == 0 || after_save->slots.size() >= image->slots.size());
  }
  // An edit of the first user's name changes that record only, and the count not at all.
  UserRecord renamed = page[0];
  set_field(renamed.name, field_text(page[0].name) + "Z");
  const std::vector<uint8_t> before_edit = read_back();
  const SaveStatus edited = file.save_changes(0, page[0], renamed);
  FUZZ_CHECK(edited == SaveStatus::Saved || edited == SaveStatus::Duplicate || edited == SaveStatus::WriteFailed);
  FUZZ_CHECK(at_most_one_record_changed(before_edit, read_back()));
  FUZZ_CHECK(file.delete_user(0, page[0]));
  const auto after_delete = parse_security_file(read_back());
  FUZZ_CHECK(after_delete.has_value() && after_delete->users() == after_save->users() - 1);
  FUZZ_CHECK(after_delete->slots.size() == after_save->slots.size());
  return 0;
}
