// The kernel module's registration with the runtime, before main, and its
// unregistration, after every other exit step.
//
// The module is registered with the other static objects that carry no
// construction priority, after the program's own (the error logs and the
// scene storage), and must be unregistered only after every exit handler and
// static destructor has run, including those of an exit(1) from a failed
// check.  Exit handlers run in the reverse order of their registration, so
// the unregistration belongs to an object constructed before all others.
//
// Nothing calls into this unit: each back-end's link options name
// velmora_kernel_module_registration, so that the linker takes it from the
// back-end's library into every program.

#include "kernel/ray_trace.h"
#include "rtlib/check_sites.h"
#include "runtime/runtime.h"

namespace {

#if VELMORA_CUDA_BUILD

// nvcc's generated registration (constructor functions of the module's
// units and of their device link) registers the module and then, with
// atexit, a handler that unregisters it: registered after the program's
// static objects, that handler would run before their destructors.  The
// build links with --wrap=__cudaUnregisterFatBinary, so the handler's call
// lands here and is only remembered; the object below makes the real call
// last.  Relocatable device code registers one binary, but a few are kept
// in case a toolchain registers more.
constexpr int kMaxRegisteredModules = 4;
void** registered_modules[kMaxRegisteredModules] = {};
int registered_module_count = 0;

}  // namespace

extern "C" void __real___cudaUnregisterFatBinary(void** module);
extern "C" void __wrap___cudaUnregisterFatBinary(void** module) {
  if (registered_module_count == kMaxRegisteredModules) {
    __real___cudaUnregisterFatBinary(module);
    return;
  }
  registered_modules[registered_module_count++] = module;
}

namespace {

void unregister_kernel_module() {
  while (registered_module_count > 0) __real___cudaUnregisterFatBinary(registered_modules[--registered_module_count]);
}

#else

// The CPU runtime learns of the kernel module the way the GPU toolchain's
// generated code tells the CUDA runtime: the module, then the kernel by its
// host address and mangled name, then the constant stores (the materials,
// the lights, the sphere count) and the texture handle by their host
// objects.
cpurt::Module* kernel_module = nullptr;

void register_kernel_module() {
  kernel_module = cpurt::register_module(kHostLayerSourceName);
  cpurt::register_kernel(kernel_module, ray_trace, "_Z9ray_tracePjii");
  cpurt::register_variable(kernel_module, materials_dump, "materials_dump",
                           sizeof(materials_dump), true);
  cpurt::register_variable(kernel_module, point_lights_dump, "point_lights_dump",
                           sizeof(point_lights_dump), true);
  cpurt::register_variable(kernel_module, &sphere_count, "sphere_count", sizeof(sphere_count), true);
  cpurt::register_variable(kernel_module, &spheres_texture, "spheres_texture",
                           sizeof(spheres_texture), true);
}

void unregister_kernel_module() {
  cpurt::unregister_module(kernel_module);
  kernel_module = nullptr;
}

#endif

struct ModuleUnregistration {
  ~ModuleUnregistration() { unregister_kernel_module(); }
};

// 101 is the earliest priority open to programs.
__attribute__((init_priority(101))) ModuleUnregistration unregister_module_at_exit;

}  // namespace

// Registers the kernel module where the runtime leaves it to the program
// (the CPU runtime); nvcc's generated code registers it on the GPU.
struct KernelModuleRegistration {
  KernelModuleRegistration() {
#if !VELMORA_CUDA_BUILD
    register_kernel_module();
#endif
  }
};

// The name the back-ends' link options give the linker.
extern "C" {
KernelModuleRegistration velmora_kernel_module_registration;
}
