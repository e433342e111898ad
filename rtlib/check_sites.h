// Where the host layer's checks stand, as its failure messages name them:
// the source file's name and one fixed line number per checked statement.
// The numbers belong to the messages' format (they are not where the
// statements stand in the file); both halves of a check that also
// synchronises print the same one.
#pragma once

// The file name every message prints, whatever the build calls the source;
// also the name under which the kernel module is registered.
inline constexpr const char* kHostLayerSourceName = "rtlib.cu";

namespace check_site {

// gpu_init
inline constexpr int kAllocateFrame = 37;
inline constexpr int kAllocateSpheres = 39;
inline constexpr int kBindSphereTexture = 40;
// the uploads
inline constexpr int kUploadSpheres = 52;
inline constexpr int kUploadSphereCount = 53;
inline constexpr int kUploadMaterials = 62;
inline constexpr int kUploadLights = 72;
// gpu_release
inline constexpr int kUnbindSphereTexture = 80;
inline constexpr int kFreeFrame = 81;
// render_frame
inline constexpr int kSelectDevice = 88;
inline constexpr int kCreateTimer = 100;
inline constexpr int kStartTimer = 101;
inline constexpr int kLaunch = 111;
inline constexpr int kReadBack = 114;
inline constexpr int kStopTimer = 117;
inline constexpr int kDeleteTimer = 119;

}  // namespace check_site
