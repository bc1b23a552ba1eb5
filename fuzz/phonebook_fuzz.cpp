// The modem's phone book, read from a file as quorincom reads it. Either the whole file is taken,
// every entry a telephone number of digits alone that finds an entry with those digits, on a host
// and port that can be dialled; or it is refused with a message naming the file and the line.
#include <cstdint>
#include <span>
#include <string>

#include "driver/daemon/modem_phonebook.h"
#include "fuzz_support.h"
#include "modem_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorin;
  using namespace quorin::driver::modem;
  const std::string name = "phonebook.txt";
  fuzz::write_file(name, std::span(data, size));
  const std::string path = fuzz::scratch_folder() + name;

  PhoneBook book;
  std::string error;
  if (!book.load(path, error)) {
    FUZZ_CHECK(book.size() == 0);
    FUZZ_CHECK(error.starts_with("phone book '" + path + "', line "));
    return 0;
  }
  FUZZ_CHECK(error.empty());
  std::vector<PhoneEntry> entries;
  FUZZ_CHECK(PhoneBook::parse(std::string(reinterpret_cast<const char*>(data), size), entries, error));
  FUZZ_CHECK(entries.size() == book.size());
  for (const PhoneEntry& e : entries) {
    DialTarget t;
    t.kind = DialTarget::Kind::Number;
    t.digits = e.digits;
    fuzz::check_dial(t);
    t.kind = DialTarget::Kind::Host;
    t.host = e.host;
    fuzz::check_dial(t);
    FUZZ_CHECK(e.protocol == Protocol::Auto || e.protocol == Protocol::Telnet || e.protocol == Protocol::Raw);
    const PhoneEntry* found = book.find(e.digits);
    FUZZ_CHECK(found != nullptr && found->digits == e.digits);
  }
  return 0;
}
