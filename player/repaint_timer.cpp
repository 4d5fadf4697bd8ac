/*
 * Forwards repaint intervals to one process-wide handler, passing back the context stored with it.
 */
#include "player/repaint_timer.h"

namespace {
kavelo::RepaintTimerHandler handler = nullptr;
void* handlerContext = nullptr;
}  // namespace

void SetTimer(int interval) {
  if (handler) handler(interval, handlerContext);
}

namespace kavelo {

void setRepaintTimerHandler(RepaintTimerHandler h, void* context) {
  handler = h;
  handlerContext = context;
}

// Handing out both values lets a caller reinstall the pair later.
RepaintTimerHandler repaintTimerHandler(void** context) {
  if (context) *context = handlerContext;
  return handler;
}

}  // namespace kavelo
