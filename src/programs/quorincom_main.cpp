// quorincom: the resident serial driver. Starts in the background and stays until --unload.
#include <string>
#include <vector>

#include "driver/daemon/resident.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  return quorin::driver::run_resident(quorin::driver::parse_resident_options(words));
}
