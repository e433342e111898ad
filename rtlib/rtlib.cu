// The GPU host layer: the device frame and sphere buffers, the texture over
// the spheres, the uploads into the kernel's stores, and the per-frame
// launch and read-back.  The kernel module (kernel/ray_trace.cu) is a unit
// of its own; its stores and its kernel are reached here by name, as the
// module's registration makes them known to the runtime.
//
// Every checked call reports a failure with one line on standard error that
// names this file and the check's fixed line number (rtlib/check_sites.h),
// then ends the process with exit(1).  Every check but the two device
// queries also synchronises, so no device work is ever pending when a
// function returns.  The kernel module's registration is a unit of its own
// (module_registration.cu).

#include "rtlib/rtlib.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "cutil/cutil.h"
#include "kernel/launch_shape.h"
#include "kernel/ray_trace.h"
#include "rtlib/check_sites.h"
#include "rtlib/sphere_texture.h"
#include "runtime/runtime.h"
#include "scene/records.h"

constinit const SphereTextureSettings spheres_texture_settings = {
    0,
    cudaFilterModePoint,
    {cudaAddressModeClamp, cudaAddressModeClamp},
    {32, 32, 32, 32, cudaChannelFormatKindUnsigned},
};

namespace {

[[noreturn]] void report_cuda_error(cudaError_t error, int line) {
  std::fprintf(stderr, "Cuda error in file '%s' in line %i : %s.\n", kHostLayerSourceName, line,
               cudaGetErrorString(error));
  std::exit(1);
}

[[noreturn]] void report_kernel_error(const char* text, cudaError_t error, int line) {
  std::fprintf(stderr, "Cuda error: %s in file '%s' in line %i : %s.\n", text, kHostLayerSourceName, line,
               cudaGetErrorString(error));
  std::exit(1);
}

[[noreturn]] void report_timer_error(int line) {
  std::fprintf(stderr, "Cut error in file '%s' in line %i.\n", kHostLayerSourceName, line);
  std::exit(1);
}

[[noreturn]] void report_no_device(const char* message) {
  std::fputs(message, stderr);
  std::exit(1);
}

}  // namespace

// The runtime call's result, without a synchronise.
#define CHECK_CUDA_NO_SYNC(call, line)                                      \
  do {                                                                      \
    const cudaError_t check_error_ = (call);                                \
    if (check_error_ != cudaSuccess) report_cuda_error(check_error_, line); \
  } while (0)

// The runtime call's result, then the synchronise's, under the same line.
#define CHECK_CUDA(call, line)                           \
  do {                                                   \
    CHECK_CUDA_NO_SYNC(call, line);                      \
    CHECK_CUDA_NO_SYNC(cudaDeviceSynchronize(), line);   \
  } while (0)

// After a launch: the launch's own error, then the kernel run's.
#define CHECK_KERNEL(text, line)                                                  \
  do {                                                                            \
    cudaError_t check_error_ = cudaGetLastError();                                \
    if (check_error_ != cudaSuccess) report_kernel_error(text, check_error_, line); \
    check_error_ = cudaDeviceSynchronize();                                       \
    if (check_error_ != cudaSuccess) report_kernel_error(text, check_error_, line); \
  } while (0)

// The timer calls return 1 on success.
#define CHECK_TIMER(call, line)                \
  do {                                         \
    if ((call) != 1) report_timer_error(line); \
  } while (0)

namespace {

unsigned int* device_pixels = nullptr;  // frame_width x frame_height words
void* device_spheres = nullptr;         // kSphereBufferBytes: 32 Sphere records
int stored_sphere_count = -1;           // the count store's value, -1 before gpu_init's first upload
int frame_width = 0;
int frame_height = 0;
cudaTextureObject_t sphere_texture_object = 0;  // what spheres_texture holds

// A texture over the whole sphere buffer, with the settings above; its
// handle goes into the kernel's spheres_texture.
void bind_sphere_texture() {
  const SphereTextureSettings& settings = spheres_texture_settings;
  cudaResourceDesc resource{};
  resource.resType = cudaResourceTypeLinear;
  resource.res.linear.devPtr = device_spheres;
  resource.res.linear.desc = settings.channel;
  resource.res.linear.sizeInBytes = kSphereBufferBytes;
  cudaTextureDesc texture{};
  texture.addressMode[0] = settings.address_mode[0];
  texture.addressMode[1] = settings.address_mode[1];
  texture.filterMode = settings.filter_mode;
  texture.readMode = cudaReadModeElementType;
  texture.normalizedCoords = settings.normalized;
  CHECK_CUDA(cudaCreateTextureObject(&sphere_texture_object, &resource, &texture, nullptr),
             check_site::kBindSphereTexture);
  CHECK_CUDA(cudaMemcpyToSymbol(spheres_texture, &sphere_texture_object,
                                sizeof(sphere_texture_object)),
             check_site::kBindSphereTexture);
}

// Selects the first device of major compute capability 1 or more.
void select_device() {
  int device_count = 0;
  CHECK_CUDA_NO_SYNC(cudaGetDeviceCount(&device_count), check_site::kSelectDevice);
  if (device_count == 0) report_no_device("There is no device.\n");
  int device = 0;
  for (; device < device_count; ++device) {
    cudaDeviceProp properties;
    CHECK_CUDA_NO_SYNC(cudaGetDeviceProperties(&properties, device), check_site::kSelectDevice);
    if (properties.major >= 1) break;
  }
  if (device == device_count) report_no_device("There is no device supporting CUDA.\n");
  CHECK_CUDA(cudaSetDevice(device), check_site::kSelectDevice);
}

float milliseconds_between(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<float, std::milli>(to - from).count();
}

// Rows first_row to first_row + rows - 1 of a frame_width x full_height
// frame: launch over them in blocks of kBlockSide x
// kBlockSide threads, wait, copy back.  The whole
// frame is first_row 0 and rows = full_height.  With `times` null the
// time is printed; otherwise it is returned.
//
// The kernel numbers the rows it traces from 0 and aims the camera ray of
// row y along y - height/2, so the strip is a frame of its own whose
// centre row lies first_row rows lower: a frame of height
// full_height - 2 * first_row (which is even, as full_height is, and may be
// zero or negative for a strip above the centre; only its half is read).
int render(unsigned int* pixel_buffer, int first_row, int rows, int full_height, LaunchTimes* times) {
  select_device();

  unsigned int* pixels = device_pixels;
  int width = frame_width;
  int height = full_height - 2 * first_row;
  const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 4;

  unsigned int timer = 0;
  CHECK_TIMER(cutCreateTimer(&timer), check_site::kCreateTimer);
  CHECK_TIMER(cutStartTimer(timer), check_site::kStartTimer);
  const auto launched = std::chrono::steady_clock::now();

  // Only whole blocks: columns and rows past the last multiple of the block
  // side are not written.  A failed launch is reported by the check that
  // follows.
  const dim3 threads(kBlockSide, kBlockSide, 1);
  const dim3 grid(static_cast<unsigned int>(width / kBlockSide), static_cast<unsigned int>(rows / kBlockSide), 1);
  void* args[] = {&pixels, &width, &height};
  (void)cudaLaunchKernel(ray_trace, grid, threads, args, 0, nullptr);
  CHECK_KERNEL("Kernel execution failed", check_site::kLaunch);
  const auto finished = std::chrono::steady_clock::now();

  CHECK_CUDA(cudaMemcpy(pixel_buffer, pixels, bytes, cudaMemcpyDeviceToHost), check_site::kReadBack);
  const auto copied = std::chrono::steady_clock::now();
  CHECK_TIMER(cutStopTimer(timer), check_site::kStopTimer);

  const float total_ms = cutGetTimerValue(timer);
  if (times == nullptr) {
    std::printf("Processing time: %f (ms) \n", static_cast<double>(total_ms));
  } else {
    times->kernel_ms = milliseconds_between(launched, finished);
    times->readback_ms = milliseconds_between(finished, copied);
  }
  CHECK_TIMER(cutDeleteTimer(timer), check_site::kDeleteTimer);
  return 0;
}

}  // namespace

int gpu_init(int width, int height) {
  CHECK_CUDA(cudaMalloc(&device_pixels, static_cast<std::size_t>(width * height * 4)), check_site::kAllocateFrame);
  CHECK_CUDA(cudaMalloc(&device_spheres, kSphereBufferBytes), check_site::kAllocateSpheres);
  bind_sphere_texture();
  stored_sphere_count = -1;
  frame_width = width;
  frame_height = height;
  return 0;
}

// The sphere buffer stays allocated until the process ends.
int gpu_release() {
  CHECK_CUDA(cudaDestroyTextureObject(sphere_texture_object), check_site::kUnbindSphereTexture);
  CHECK_CUDA(cudaFree(device_pixels), check_site::kFreeFrame);
  return 0;
}

// The frame buffer made again for a new size, with the checks of the
// release and the allocation it stands for; the sphere buffer, its texture
// and the stores stay as they are.
int gpu_resize(int width, int height) {
  CHECK_CUDA(cudaFree(device_pixels), check_site::kFreeFrame);
  CHECK_CUDA(cudaMalloc(&device_pixels, static_cast<std::size_t>(width * height * 4)), check_site::kAllocateFrame);
  frame_width = width;
  frame_height = height;
  return 0;
}

// More than 32 spheres would run past the 1024-byte buffer: refused like
// the other two uploads' excess.  The count goes with the records, since
// the trace tests as many spheres as the last upload wrote; it is copied
// only when it changes, as the viewer uploads the same four every frame
// and each copy waits for the device.
int upload_spheres(const Sphere* records, int count) {
  if (count > kMaxSpheres) return -1;
  CHECK_CUDA(cudaMemcpy(device_spheres, records, static_cast<std::size_t>(count) * sizeof(Sphere),
                        cudaMemcpyHostToDevice),
             check_site::kUploadSpheres);
  if (count != stored_sphere_count) {
    CHECK_CUDA(cudaMemcpyToSymbol(sphere_count, &count, sizeof(count)), check_site::kUploadSphereCount);
    stored_sphere_count = count;
  }
  return 0;
}

int upload_materials(const Material* records, int count) {
  if (count > kMaxMaterials) return -1;
  CHECK_CUDA(cudaMemcpyToSymbol(materials_dump, records,
                                static_cast<std::size_t>(count) * sizeof(Material)),
             check_site::kUploadMaterials);
  return 0;
}

int upload_lights(const PointLight* records, int count) {
  if (count > kMaxLights) return -1;
  CHECK_CUDA(cudaMemcpyToSymbol(point_lights_dump, records,
                                static_cast<std::size_t>(count) * sizeof(PointLight)),
             check_site::kUploadLights);
  return 0;
}

void upload_scene(const PosedScene& scene) {
  upload_spheres(scene.spheres().data(), static_cast<int>(scene.spheres().size()));
  upload_lights(scene.lights().data(), static_cast<int>(scene.lights().size()));
  upload_materials(scene.materials().data(), static_cast<int>(scene.materials().size()));
}

int render_frame(unsigned int* pixel_buffer) { return render(pixel_buffer, 0, frame_height, frame_height, nullptr); }

int render_frame_timed(unsigned int* pixel_buffer, LaunchTimes* times) {
  LaunchTimes ignored;
  return render(pixel_buffer, 0, frame_height, frame_height, times != nullptr ? times : &ignored);
}

int render_rows_timed(unsigned int* pixel_buffer, int first_row, int rows, int full_height, LaunchTimes* times) {
  if (rows <= 0 || rows % kBlockSide != 0 || rows > frame_height || first_row < 0 || full_height % 2 != 0 ||
      first_row > full_height - rows) {
    return -1;
  }
  LaunchTimes ignored;
  return render(pixel_buffer, first_row, rows, full_height, times != nullptr ? times : &ignored);
}
