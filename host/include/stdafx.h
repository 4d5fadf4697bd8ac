// What exported code takes from the C library (math, time, local time, and memcpy, through
// which the compact form reads its vertex data), and its clock.
//
// Exported code reads its clock with clock(), meaning the playback time in milliseconds; the C
// library's clock() counts processor time in microseconds here. After this header, clock()
// reads the kit's playback clock instead (see kavelo_host.h), without a change to the code.
#pragma once

#include <math.h>
#include <string.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "kavelo_host.h"

#define clock() kaveloPlaybackClock()
