// What every OpenGL context that plays programs gets: the pixel unpacking that program textures
// need, and the projection that a view of width × height gives a new program.
#pragma once

namespace kavelo {

// Call once, right after the context is made current for the first time. Texture rows in
// programs are tightly packed (width × 3 bytes), so the unpack alignment becomes 1.
void prepareFreshContext();

// glViewport(0, 0, width, height) and the orthographic projection glOrtho(-a, a, -1, 1, -10, 10)
// with a = width / height, leaving the model-view matrix current (and untouched). Sizes that
// are not positive change nothing. A depth centre c shifts the depth range to eye-space depths
// c + 10 (nearest) to c - 10 (farthest), for a camera that moved the scene toward or away.
void setViewProjection(int width, int height, double depthCentre = 0);

}  // namespace kavelo
