/*
 * Defines the viewer's shared state: the scene arrays, built at a fixed static-initialisation
 * priority, the frame buffer pointer and its allocator, and the animation and frame rate that
 * animate_scene uses to re-pose the spheres each frame.
 */
#include "app/viewer_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

__attribute__((init_priority(kSceneStorageInitPriority))) Sphere spheres[kInitialSphereCount];
__attribute__((init_priority(kSceneStorageInitPriority))) PointLight lights[kInitialLightCount];

unsigned int* pixel_buffer = nullptr;

unsigned int* allocate_pixel_buffer(std::size_t bytes, void* (*allocate)(std::size_t)) {
  void* block = allocate(bytes);
  if (block == nullptr) {
    std::fprintf(stderr, "Cannot allocate the %zu-byte frame buffer.\n", bytes);
    std::exit(1);
  }
  return static_cast<unsigned int*>(block);
}

Animation animation;
float fps = kStartFrameRate;

void animate_scene() {
  // Steps the clock by one frame at fps, poses the built-in scene there, and overwrites the
  // leading entries of spheres with its spheres, in order.
  const PosedScene posed = built_in_scene().pose(animation.step(fps));
  std::ranges::copy(posed.spheres(), spheres);
}
