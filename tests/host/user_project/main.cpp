// Links an exported gra_function and checks what the kit gives it, without an OpenGL context.
#include <cstdio>

#include "PseudoFile.h"
#include "btpc/btpc.h"
#include "kavelo_host.h"

// Only the address of gra_function is taken below, so a missing definition stops the link and no
// drawing runs.
void gra_function();
long readClockAsExportedCodeDoes();

namespace {
// Starts at -1 so that a handler that is never called cannot pass for the 25 set below.
int timerInterval = -1;
void recordTimer(int interval, void*) { timerInterval = interval; }
std::int32_t fixedTime(void* context) { return *static_cast<std::int32_t*>(context); }
}  // namespace

int main() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  check(&gra_function != nullptr, "gra_function links");

  kavelo::setRepaintTimerHandler(recordTimer, nullptr);
  SetTimer(25);
  check(timerInterval == 25, "SetTimer reaches the host's timer");

  std::int32_t now = 1234;
  // The source keeps a pointer to now, a local, and fixedTime reads it as an int32_t.
  kavelo::host::setClockSource(fixedTime, &now);
  check(readClockAsExportedCodeDoes() == 1234, "clock() reads the playback clock");
  kavelo::host::setClockSource(nullptr);
  // The count restarts here, so the next reading is near 0; the bound of 1000 leaves a slow
  // machine almost a second.
  kavelo::host::resetClock();
  const long realTime = readClockAsExportedCodeDoes();
  check(realTime >= 0 && realTime < 1000, "clock() counts real milliseconds from a reset");

  const bit8 notBtpc[] = {'b', 't', 'p', 'c', ' ', '5', '.', '\n'};
  PseudoReadSeekFile stream(CArrRef<bit8>(notBtpc, sizeof notBtpc));
  int nx = -1, ny = -1, bpp = -1;
  unsigned char* data = nullptr;
  // && runs dbtpc before data and nx are read, so their starting values show that the failed call
  // left both untouched.
  check(!dbtpc(stream, nx, ny, data, bpp) && data == nullptr && nx == -1, "dbtpc rejects a wrong magic");
  return failures == 0 ? 0 : 1;
}
