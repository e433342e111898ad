/*
 * Places a moving sphere's centre at a clock. At t = 0, s is 0 and c is 1, so the centre is base +
 * cosine, and w is always set to 1 whatever base's w holds.
 */
#include "scene/animation.h"

#include <cmath>

Vec4 center_at_clock(const SphereMotion& motion, float t) {
  const float s = static_cast<float>(std::sin(static_cast<double>(t)));
  const float c = static_cast<float>(std::cos(static_cast<double>(t)));
  const auto along = [&](float base, float sine, float cosine) { return (base + s * sine) + c * cosine; };
  return Vec4(along(motion.base.x, motion.sine.x, motion.cosine.x), along(motion.base.y, motion.sine.y, motion.cosine.y),
              along(motion.base.z, motion.sine.z, motion.cosine.z), 1.0f);
}
