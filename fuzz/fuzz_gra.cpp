// A .gra file of any content: load it, list it, record it and play the recording.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/listing.h"
#include "core/null_target.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::fuzz::QuietMessages quiet;
  kavelo::fuzz::InputFile input(data, size);
  GraFile program(input.path(), kavelo::fuzz::answerYes);
  kavelo::ListingWriter listing(nullptr);
  program.playPass(listing);
  kavelo::NullTarget none;
  program.playPass(none, 100000);
  // Saving goes through the same encoder as recording; replay what was recorded.
  GraRecorder copy;
  if (program.playPass(copy).ok()) copy.playPass(listing);
  return 0;
}
