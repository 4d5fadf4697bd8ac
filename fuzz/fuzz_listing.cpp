// A listing of any content given to asm: parse it, and list the program that came out.
#include <cstdint>
#include <string_view>

#include "core/gra_recorder.h"
#include "core/listing.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::fuzz::QuietMessages quiet;
  GraRecorder program;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kavelo::parseListing(text, program)) {
    kavelo::ListingWriter listing(nullptr);
    program.play(listing);
  }
  return 0;
}
