#include "rawtools/raw_program.h"

int main(int argc, char** argv) { return quorin::rawtools::run_raw_program(argc, argv, quorin::rawtools::rawgive); }
