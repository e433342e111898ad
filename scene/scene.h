// A scene: made once, from a file or from the built-in tables, and handed
// to whatever renders it.  It holds its records as they stand before any
// clock, in its own coordinates; how each sphere moves with the
// animation's clock; and the camera it is seen from.  Every frame shows one
// pose of it (scene/posed_scene.h), made by pose().
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "scene/animation.h"
#include "scene/camera.h"
#include "scene/posed_scene.h"

class Scene {
 public:
  // `motions` is empty (nothing moves) or holds one entry per sphere, none
  // for a sphere that stays where it stands.  Without a camera the scene is
  // seen by the trace's own eye (at the origin, looking down -z, +y up).
  // Throws std::invalid_argument for motions of another count, or for a
  // camera with a fault (camera_fault).
  explicit Scene(PosedScene records, std::vector<std::optional<SphereMotion>> motions = {},
                 std::optional<SceneCamera> camera = std::nullopt);

  // The records before any clock, in the scene's own coordinates.
  const PosedScene& records() const { return records_; }
  // One per sphere.
  std::span<const std::optional<SphereMotion>> motions() const { return motions_; }
  const std::optional<SceneCamera>& camera() const { return camera_; }

  // The records one frame shows: at `clock`, every sphere that has a motion
  // where the motion places it (center_at_clock), and without a clock every
  // sphere as it stands; then, when the scene has a camera, every sphere's
  // centre and every light's position as the camera sees them
  // (seen_from_camera).  Nothing else of a record changes.
  PosedScene pose(std::optional<float> clock) const;

 private:
  PosedScene records_;
  std::vector<std::optional<SphereMotion>> motions_;
  std::optional<SceneCamera> camera_;
};
