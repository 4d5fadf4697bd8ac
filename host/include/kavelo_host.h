// The host side of exported scenes: what a program that compiles and calls gra_function links.
//
//   SetTimer(interval)            exported code asks for a repaint every interval ms; it calls
//                                 the handler set with kavelo::setRepaintTimerHandler (none: no-op)
//   kavelo::prepareFreshContext() call once after the OpenGL context is first made current
//   kavelo::setViewProjection()   the viewport and projection that the viewer gives a program
//   kavelo::host::...             the playback clock that clock() reads in exported code
#pragma once

#include <cstdint>

#include "player/context_setup.h"
#include "player/repaint_timer.h"

namespace kavelo::host {

// The playback time in milliseconds. By default real time, counted from the first reading (or
// the last resetClock), so an exported animation runs at the viewer's speed.
std::int32_t playbackTime();
// Real time starts again at 0.
void resetClock();

// Replaces the time source (for pausing, scrubbing, or a fixed time in tests); null restores
// real time. The source receives context.
using ClockSource = std::int32_t (*)(void* context);
void setClockSource(ClockSource source, void* context = nullptr);

}  // namespace kavelo::host

// What clock() becomes in exported code (stdafx.h): playbackTime().
long kaveloPlaybackClock();
