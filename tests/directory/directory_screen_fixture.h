// The directory screens on the emulated PC: a private HomeDirectory holding PHONE.DIR and
// PHONE.LGN, opened, with entry 0 "BBS" (COM2, 9600, a two-row logon), entry 1 "WORK" on the
// default port and the other eighteen free. The files are read back as bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "commands/settings_menu.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "directory/directory_file.h"
#include "screen/dialog_fixture.h"
#include "support/temp_folder.h"

namespace quorin::directory::test {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::pair<std::string, std::string>>;  // remote message, local response

inline constexpr size_t kEntryBytes = 104;
inline constexpr size_t kRecordBytes = 342;

// Where the screens put their text: the entry list from row 4, column 10; the logon box's
// row k on row 7 + k, remote at column 37 and local at column 49.
inline constexpr int kFirstEntryRow = 4;
inline constexpr int kEntryColumn = 10;
inline constexpr int kFirstLogonRow = 7;
inline constexpr int kRemoteColumn = 37;
inline constexpr int kLocalColumn = 49;

class DirectoryScreenTest : public screen::test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    folder_ = quorin::test::TempFolder("dirscreen");
    dir_ = folder_.string();
    core::reset_config_file_state();
    commands::reset_settings_menu_state();
    reset_directory_state();
    core::config_file_state().home_directory = dir_ + "/";
    // No bell: a beep passes virtual time, which would type the rest of a script at once.
    core::active_settings().bell = 0;
    core::set_command("CALL ");

    ASSERT_EQ(create_directory("PHONE"), -1);
    ASSERT_EQ(open_directory("PHONE"), -1);
    DirectoryEntry* e = directory_state().entries;
    std::strcpy(e[0].name, "BBS");
    std::strcpy(e[0].number, "555-1234");
    e[0].settings.bit_rate = 8;
    e[0].settings.comm_port = 1;
    std::strcpy(e[1].name, "WORK");
    std::strcpy(e[1].number, "bbs.example.org:23");
    set_logon(0, {{"name?", "JOE^M"}, {"word:", "secret^M"}});
    ASSERT_EQ(save_directory(), -1);
  }
  void TearDown() override {
    EXPECT_EQ(keyboard.scripted(), 0u) << "keys left over: the screen ended early";
    reset_directory_state();
    core::reset_config_file_state();
    commands::reset_settings_menu_state();
    DialogTest::TearDown();
  }

  // Writes `rows` as entry `index`'s logon record (has_logon set in memory).
  void set_logon(int index, const Rows& rows) {
    clear_logon();
    LogonRecord& r = directory_state().logon;
    for (size_t k = 0; k < rows.size(); ++k) {
      std::strcpy(r.remote_message[k], rows[k].first.c_str());
      std::strcpy(r.local_response[k], rows[k].second.c_str());
      if (!rows[k].first.empty() || !rows[k].second.empty()) r.last_row = static_cast<uint16_t>(k);
    }
    ASSERT_EQ(write_logon(index), -1);
    directory_state().entries[index].has_logon = 1;
  }

  // The script typed one key at a time, as the program asks for them (the type-ahead buffer
  // holds 32 keys; a yes/no box discards what was typed ahead).
  void keys(const std::string& script) { type_later(script); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  Bytes file(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Entry `index` of PHONE.DIR as the file holds it.
  DirectoryEntry stored_entry(int index) const {
    const Bytes b = file("PHONE.DIR");
    DirectoryEntry e{};
    if (b.size() >= (index + 1) * kEntryBytes) std::memcpy(&e, b.data() + index * kEntryBytes, sizeof e);
    return e;
  }
  // Record `index` of PHONE.LGN: its row indicator and its non-empty rows up to the last used.
  std::pair<int, Rows> stored_logon(int index) const {
    const Bytes b = file("PHONE.LGN");
    if (b.size() < (index + 1) * kRecordBytes) return {-99, {}};
    const uint8_t* r = b.data() + index * kRecordBytes;
    const int last = static_cast<int16_t>(r[0] | (r[1] << 8));
    Rows rows;
    for (int k = 0; k <= last && k < 10; ++k)
      rows.emplace_back(text_at(r + 2 + 8 * k, 8), text_at(r + 82 + 26 * k, 26));
    return {last, rows};
  }

  static std::string text_at(const uint8_t* p, size_t size) {
    const char* c = reinterpret_cast<const char*>(p);
    return {c, strnlen(c, size)};
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
};

}  // namespace quorin::directory::test
