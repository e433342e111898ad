// The viewer's state: the scene storage and the frame buffer that its
// start-up writes and every frame reads, and the animation and frame rate
// that the frame loop carries from one frame to the next.  Only the viewer
// sees them: the tools and the libraries below app/ hold their scenes as
// values.
#pragma once

#include <cstddef>

#include "frame/frame_size.h"
#include "scene/animation.h"
#include "scene/built_in_scene.h"
#include "scene/records.h"

// The scene storage below is constructed during static initialisation at
// this priority (lower numbers are constructed first and destroyed last), so
// that the program can place its own static objects before or after it.
inline constexpr int kSceneStorageInitPriority = 1001;

// The spheres and lights, default-constructed before main; only init_scene
// (app/frame_step.h) and animate_scene change them.
extern Sphere spheres[kInitialSphereCount];
extern PointLight lights[kInitialLightCount];

// The frame read back from the device: kFrameWidth x kFrameHeight words,
// row 0 at the bottom.
extern unsigned int* pixel_buffer;

// Takes `bytes` from `allocate` for the frame buffer; on failure prints one
// line on standard error and ends the process with exit code 1.
unsigned int* allocate_pixel_buffer(std::size_t bytes, void* (*allocate)(std::size_t));

// The viewer's animation, and the frame rate its frame loop measured last
// (kStartFrameRate before the first measure).
extern Animation animation;
extern float fps;

// One frame's step of the viewer: steps `animation` at `fps` and writes the
// built-in scene's spheres, posed at the new clock, into `spheres` (only
// spheres 1 and 3 move).
void animate_scene();
