// The built-in scene: four spheres, five materials and two lights, with
// sphere 1 travelling an ellipse in the plane y = 0.5 and sphere 3 swinging
// along a slanted segment at z = -3.  The viewer shows it; the tools render
// it unless given a scene file.
#pragma once

#include "scene/scene.h"

// Its records, as many as the viewer's scene storage holds.
inline constexpr int kInitialSphereCount = 4;
inline constexpr int kInitialMaterialCount = 5;
inline constexpr int kInitialLightCount = 2;

// Before any clock its records are as start-up writes them: the spheres'
// centres, radii and materials, the five materials, light 0 at
// (-1.5, 2, -4); every other field as the records' defaults leave it.
// Sphere 1 moves to (2 sin t, 0.5, cos t - 5) at clock t, sphere 3 to
// (0.5 cos t, 0.5 + 0.5 cos t, -3).  No camera.
const Scene& built_in_scene();
