// A camera a scene may name: where the eye stands, the point it looks at,
// and which way is up.  The trace's own eye is fixed (at the origin,
// looking down -z, +y up); a scene with a camera is carried into that
// eye's frame instead, by one move and one rotation, which keep every
// distance, radius and angle the shading uses.
#pragma once

#include "scene/records.h"

struct SceneCamera {
  Vec4 position;
  Vec4 look_at;
  Vec4 up;
};

// What makes a camera unusable, if anything.
enum class CameraFault {
  none,
  look_at_is_position,  // no direction to look in
  up_is_zero,           // no way up
  up_along_view,        // up (nearly) parallel to the view: no way across
};
CameraFault camera_fault(const SceneCamera& camera);

// `point` as the camera sees it: in the trace's eye frame, where the
// camera's position is the origin, its view -z and its up (made square to
// the view) +y.  Worked in double precision and rounded once, so that a
// camera at the origin looking down -z with +y up returns every point as
// it is.  The camera must have no fault.
Vec4 seen_from_camera(const SceneCamera& camera, const Vec4& point);
