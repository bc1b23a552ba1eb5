// A ZMODEM or YMODEM file offered under the name of a shorter file that is there: the user is asked
// whether to resume it, the sender's own resume request and an unattended receive take it unasked,
// and a no goes on to the existing-file question.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "support/param_names.h"
#include "transfer/batch_receive.h"
#include "transfer/transfer_fixture.h"

namespace quorin::transfer::test {
namespace {

struct ResumeRow {
  const char* name;
  int64_t offered;    // the length the sender announces
  bool resume_asked;  // the sender asked to resume (sz -r)
  bool command_file;  // nobody is there to ask
  bool answer_yes;    // what the user answers every question
  size_t questions;   // how many were asked
  BatchFile result;
  uint32_t offset;  // where the received data goes on
};

using quorin::test::PrintTo;

const ResumeRow kResumeRows[] = {
    {"asked and yes resumes where the file ends", 10, false, false, true, 1, BatchFile::Open, 3},
    {"asked and no goes on to the existing file question", 10, false, false, false, 2, BatchFile::Skip, 0},
    {"the sender asked for it", 10, true, false, false, 0, BatchFile::Open, 3},
    {"a command file resumes unasked", 10, false, true, false, 0, BatchFile::Open, 3},
    {"a file as long as the offer is not resumed", 3, false, false, false, 1, BatchFile::Skip, 0},
};

class ResumeQuestion : public TransferTest, public ::testing::WithParamInterface<ResumeRow> {};

TEST_P(ResumeQuestion, AShorterFileOfTheSameNameIsResumedOrLeftAsTheUserSays) {
  const ResumeRow& row = GetParam();
  std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s/", folder_.c_str());
  write("PART.BIN", {'O', 'L', 'D'});
  core::program_state().command_file_active = row.command_file;
  answer_yes_ = row.answer_yes;

  BatchTarget target;
  EXPECT_EQ(open_batch_target("/far/away/part.bin", row.offered, true, row.resume_asked, target), row.result);
  ASSERT_EQ(boxes_.size(), row.questions);
  if (row.questions > 0 && row.offered > 3) {
    EXPECT_NE(boxes_[0].find("has 3 of 10 bytes - resume?"), std::string::npos) << boxes_[0];
  }
  if (row.result == BatchFile::Skip) {
    EXPECT_NE(boxes_.back().find("exists - erase?"), std::string::npos) << boxes_.back();
  }
  EXPECT_EQ(target.offset, row.offset);
  if (target.file) {
    std::fputs("NEW", target.file.get());
    target.file.reset();
  }
  const std::vector<uint8_t> after = read("PART.BIN");
  const std::string text(after.begin(), after.end());
  EXPECT_EQ(text, row.result != BatchFile::Open ? "OLD" : row.offset == 3 ? "OLDNEW" : "NEW");
}

INSTANTIATE_TEST_SUITE_P(TransferTest, ResumeQuestion, ::testing::ValuesIn(kResumeRows), quorin::test::RowName());

}  // namespace
}  // namespace quorin::transfer::test
