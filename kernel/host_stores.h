// The kernel's stores in host arrays, filled from a posed scene as the
// host layer's upload_scene fills the device's, and the scalar trace of a
// whole frame over them: what every back-end's frame must equal word for
// word (the independent check is reference/), and what the tools and the
// tests use to trace without a device.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/scene_view.h"
#include "kernel/trace.h"
#include "scene/posed_scene.h"
#include "scene/records.h"

class HostStores {
 public:
  // The stores as upload_scene(scene) leaves them: its records byte for
  // byte from record 0, its sphere count, and the position of its first
  // light.
  explicit HostStores(const PosedScene& scene) : sphere_count_(static_cast<int>(scene.spheres().size())) {
    // An empty span may have no data to copy from at all.
    if (!scene.spheres().empty()) std::memcpy(texels_, scene.spheres().data(), scene.spheres().size_bytes());
    if (!scene.materials().empty()) {
      std::memcpy(static_cast<void*>(materials_), scene.materials().data(), scene.materials().size_bytes());
    }
    if (!scene.lights().empty()) light_position_ = scene.lights()[0].position;
  }

  SceneView view() const {
    return SceneView{texels_, static_cast<int>(sizeof(texels_) / sizeof(texels_[0])), sphere_count_, materials_,
                     light_position_};
  }

 private:
  SphereTexel texels_[kSphereBufferBytes / sizeof(SphereTexel)] = {};
  Material materials_[kMaxMaterials];
  int sphere_count_;
  Vec4 light_position_;
};

// The frame as the kernel writes it: word y * width + x for every pixel,
// row 0 at the bottom of the picture.
inline void trace_frame_scalar(const SceneView& scene, int width, int height,
                               std::uint32_t* pixels) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[y * width + x] = trace_pixel<float>(scene, x, y, width, height);
    }
  }
}

// The frame of a posed scene as the kernel writes it, traced on the host
// from stores filled as upload_scene fills the device's: what the programs'
// frames are compared with.
inline std::vector<std::uint32_t> trace_frame_scalar(const PosedScene& scene, int width, int height) {
  const HostStores host(scene);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  trace_frame_scalar(host.view(), width, height, pixels.data());
  return pixels;
}
