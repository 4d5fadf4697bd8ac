// Scenes for comparing compiled exports with the player, covering the operation families:
// drawing and state, registers and arithmetic, conditional blocks and loops, resume labels and
// yields over several passes, display lists, raw and btpc textures; vertex data mixed with all of
// these, and imported meshes (generated, and a real-world fixture).
#pragma once

#include <string>

#include "core/graphic_interface.h"

namespace kavelo::test {

struct Scene {
  const char* name;
  void (*build)(GraphicInterface& target);
};

extern const Scene kScenes[];
extern const int kSceneCount;

// The scene of that name, or null.
const Scene* findScene(const std::string& name);

}  // namespace kavelo::test
