#include "scene/camera.h"

#include <cmath>

namespace {

struct Vector {
  double x, y, z;
};

Vector vector_of(const Vec4& v) { return {v.x, v.y, v.z}; }
Vector minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector cross(const Vector& a, const Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vector& v) { return std::sqrt(dot(v, v)); }
Vector scaled(const Vector& v, double s) { return {v.x * s, v.y * s, v.z * s}; }

// Below this sine of the angle between up and the view, up no longer
// decides which way is across: a rounding of its coordinates would turn
// the picture.
constexpr double kLeastSineOfUp = 1e-6;

// The eye frame's axes in the scene's coordinates: across (+x), up (+y)
// and back (+z, away from where the camera looks).
struct Axes {
  Vector across, up, back;
};

Axes axes_of(const SceneCamera& camera) {
  const Vector view = minus(vector_of(camera.look_at), vector_of(camera.position));
  const Vector forward = scaled(view, 1.0 / length(view));
  const Vector side = cross(forward, vector_of(camera.up));
  const Vector across = scaled(side, 1.0 / length(side));
  return {across, cross(across, forward), scaled(forward, -1.0)};
}

}  // namespace

CameraFault camera_fault(const SceneCamera& camera) {
  const Vector view = minus(vector_of(camera.look_at), vector_of(camera.position));
  if (view.x == 0.0 && view.y == 0.0 && view.z == 0.0) return CameraFault::look_at_is_position;
  const Vector up = vector_of(camera.up);
  const double up_length = length(up);
  if (up_length == 0.0) return CameraFault::up_is_zero;
  const double sine = length(cross(scaled(view, 1.0 / length(view)), scaled(up, 1.0 / up_length)));
  if (!(sine >= kLeastSineOfUp)) return CameraFault::up_along_view;
  return CameraFault::none;
}

Vec4 seen_from_camera(const SceneCamera& camera, const Vec4& point) {
  const Axes axes = axes_of(camera);
  const Vector from_eye = minus(vector_of(point), vector_of(camera.position));
  return Vec4(static_cast<float>(dot(from_eye, axes.across)), static_cast<float>(dot(from_eye, axes.up)),
              static_cast<float>(dot(from_eye, axes.back)), point.w);
}
