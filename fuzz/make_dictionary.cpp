// Prints a libFuzzer dictionary of the operation names, for the listing fuzzer.
#include <cstdio>

#include "core/operation_info.h"

int main() {
  for (const auto& op : kavelo::kOperations) std::printf("\"%s\"\n", op.name);
  std::printf("\"nan:0x\"\n\"inf\"\n\"-inf\"\n\"0x\"\n\"#\"\n\"-\"\n");
}
