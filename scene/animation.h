// The animation: one clock, advanced every frame by the animation rate
// divided by the measured frame rate, and the motions that place spheres
// at a clock (a scene gives each sphere one or none, scene/scene.h).
#pragma once

#include "scene/records.h"

// The animation state before the first frame.
inline constexpr float kStartClock = 1.0f;
inline constexpr float kAnimationSpeed = 0.5f;
inline constexpr float kStartFrameRate = 60.0f;

// The clock and its step.  Every frame advances the clock by
// speed / rate, the quotient first, summed in single precision: the
// viewer, the tools and the tests all step it here.
struct Animation {
  float clock = kStartClock;
  float speed = kAnimationSpeed;

  // The clock after one more frame at `rate` frames per second.
  float step(float rate) {
    clock = speed / rate + clock;
    return clock;
  }
};

// How one sphere moves: at clock t its centre is base + sin(t) sine +
// cos(t) cosine, coordinate by coordinate (w is not read).
struct SphereMotion {
  Vec4 base;
  Vec4 sine;
  Vec4 cosine;
};

// The centre of a sphere moving by `motion` at clock t: sine and cosine
// at double precision of the float clock, each rounded to a float, then
// (base + s sine) + c cosine in single precision.
Vec4 center_at_clock(const SphereMotion& motion, float t);
