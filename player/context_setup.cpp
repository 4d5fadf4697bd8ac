/*
 * Sets fixed-function OpenGL state on whichever context is current.
 */
#include "player/context_setup.h"

#include <GL/gl.h>

namespace kavelo {

void prepareFreshContext() { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }

void setViewProjection(int width, int height, double depthCentre) {
  if (width <= 0 || height <= 0) return;
  const double a = double(width) / double(height);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // For 800 × 600, a is 4/3; a depthCentre of -5 gives planes -5 and 15.
  glOrtho(-a, a, -1, 1, -10 - depthCentre, 10 - depthCentre);
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace kavelo
