// The end of a ZMODEM receive: our ZFIN answers the sender's and its "OO" closes the session;
// where the "OO" never comes (a telnet host drops it when sz flushes its terminal) the host's text
// that follows is not swallowed but handed to the terminal, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_state.h"
#include "support/param_names.h"
#include "transfer/transfer_fixture.h"
#include "transfer/zmodem_frame.h"
#include "transfer/zmodem_receive.h"

namespace quorin::transfer::test {
namespace {

struct FinishRow {
  const char* name;
  std::string after_zfin;   // what the sender's side sends after its ZFIN
  std::string to_terminal;  // what the terminal is to show of it
};

using quorin::test::PrintTo;

const std::vector<FinishRow>& finish_rows() {
  static const std::vector<FinishRow> rows = {
      {"over and out", "OO", ""},
      {"over and out then the prompt", "OOREADY$ ", "READY$ "},
      {"the shell at once", "SZ-0-END\r\nREADY$ ", "SZ-0-END\r\nREADY$ "},
      {"a look-alike of a header first", "**x\r\nREADY$ ", "**x\r\nREADY$ "},
  };
  return rows;
}

class ZmodemFinish : public TransferTest, public ::testing::WithParamInterface<FinishRow> {};

TEST_P(ZmodemFinish, TheHostsTextAfterTheSessionReachesTheTerminal) {
  const FinishRow& row = GetParam();
  std::vector<uint8_t> incoming;
  zmodem::put_hex_header(incoming, zmodem::kFin, {});
  incoming.insert(incoming.end(), row.after_zfin.begin(), row.after_zfin.end());
  fake_line.arrive(incoming, 2);

  EXPECT_EQ(zmodem_receive_batch(), core::kStatusDone);
  const std::vector<uint8_t>& returned = core::program_state().returned_to_terminal;
  std::string shown(returned.begin(), returned.end());
  for (const auto& a : fake_line.arrivals) shown.push_back(static_cast<char>(a.byte));
  EXPECT_EQ(shown, row.to_terminal) << "what the terminal reads: the handed-back text, then the line";
}

INSTANTIATE_TEST_SUITE_P(TransferTest, ZmodemFinish, ::testing::ValuesIn(finish_rows()), quorin::test::RowName());

}  // namespace
}  // namespace quorin::transfer::test
