// SetTimer(interval): (re)starts the repaint timer of whatever shows the program, in
// milliseconds. Players and exported code call it; the owner of the timer (the viewer's view,
// the headless renderer) installs a handler. Without a handler the call does nothing.
#pragma once

void SetTimer(int interval);

namespace kavelo {

using RepaintTimerHandler = void (*)(int interval, void* context);

// Installs handler (null for none) with its context.
void setRepaintTimerHandler(RepaintTimerHandler handler, void* context);
// The handler in use (null for none); its context goes to *context when that is not null.
RepaintTimerHandler repaintTimerHandler(void** context = nullptr);

}  // namespace kavelo
