// Exported code includes its OpenGL header under this name.
#pragma once

#include <GL/gl.h>
