// Exported code includes its GLU header under this name.
#pragma once

#include <GL/glu.h>
