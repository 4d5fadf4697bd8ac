// A .gra file of any content: load it, list it, record it and play the recording; and list it
// read a piece at a time, which must give the loaded file's listing and outcome.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  const PassOutcome outcome = program.playPass(listing);
  GraFileWords words(input.path(), kavelo::fuzz::answerYes);
  if (words.failure().has_value() != program.failure().has_value()) std::abort();
  if (!words.failure()) {
    kavelo::ListingWriter pieces(nullptr);
    const kavelo::FileListing read = kavelo::playFile(words, pieces);
    if (!read.uncut && (read.outcome.stop != outcome.stop || pieces.view() != listing.view() ||
                        read.stopWord != (outcome.at ? program.wordOffset(outcome.at) : -1)))
      std::abort();
  }
  kavelo::NullTarget none;
  program.playPass(none, 100000);
  // Saving goes through the same encoder as recording; replay what was recorded.
  GraRecorder copy;
  if (program.playPass(copy).ok()) copy.playPass(listing);
  return 0;
}
