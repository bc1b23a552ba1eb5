// Names for the rows of parameterised tests, so that a test's name says which row it runs and
// stays the same from build to build (gtest otherwise prints a row as its raw bytes, pointers
// included). A file brings them in with `using test::PrintTo;` beside its row type.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quorin::test {

template <typename Row>
concept NamedRow = requires(const Row& row) { std::string_view(row.name); };

template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* os) {
  *os << std::string_view(row.name);
}

// A row without a name of its own: its index and the text it is about, made a test name.
inline std::string text_name(size_t index, std::string_view text) {
  std::string name = std::to_string(index) + "_";
  for (const char c : text) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return name;
}

// A row's own name made a test name, for INSTANTIATE_TEST_SUITE_P: each run of characters that
// are neither letters nor digits becomes one '_'.
struct RowName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string name;
    bool gap = false;
    for (const char c : std::string_view(info.param.name)) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        if (gap && !name.empty()) name.push_back('_');
        name.push_back(c);
        gap = false;
      } else {
        gap = true;
      }
    }
    return name;
  }
};

}  // namespace quorin::test
