# Compiles the kernel module for sm_86 with the CUDA back-end's own flags and
# ptxas's report (-Xptxas -v), and checks the kernel `ray_trace`'s stack
# frame and spills against the most the back-end allows.  Every byte of them
# is thread-local memory, which each thread's search would read in place of
# its registers and the texture cache.  Without nvcc the check is skipped,
# with the reason.
#
#   -DNVCC=path  (empty: none found)  -DSOURCE_DIR=...  -DFLAGS="a;b;..."
#   -DMAX_STACK=bytes -DMAX_SPILL_STORES=bytes -DMAX_SPILL_LOADS=bytes
if(NVCC STREQUAL "" OR NOT EXISTS "${NVCC}")
  message(STATUS "skipped: no nvcc found, so the kernel cannot be compiled for the GPU here")
  return()
endif()
string(RANDOM LENGTH 12 suffix)
set(tmp_root "$ENV{TMPDIR}")
if(tmp_root STREQUAL "")
  set(tmp_root "/tmp")
endif()
set(work "${tmp_root}/velmora-kernel-frame-${suffix}")
file(MAKE_DIRECTORY "${work}")
execute_process(
  COMMAND "${NVCC}" ${FLAGS} -rdc=true -arch=sm_86 -Xptxas -v -I "${SOURCE_DIR}"
          -c "${SOURCE_DIR}/kernel/ray_trace.cu" -o "${work}/ray_trace.o"
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${work}")
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "nvcc failed (${code}):\n${out}${err}")
endif()

# ptxas names the entry function, then its properties on the lines after.
set(report "${out}${err}")
string(FIND "${report}" "Function properties for _Z9ray_tracePjii" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no report for ray_trace in nvcc's output:\n${report}")
endif()
string(SUBSTRING "${report}" ${at} -1 report)
if(NOT report MATCHES "([0-9]+) bytes stack frame, ([0-9]+) bytes spill stores, ([0-9]+) bytes spill loads")
  message(FATAL_ERROR "no stack frame figures for ray_trace in:\n${report}")
endif()
set(stack ${CMAKE_MATCH_1})
set(stores ${CMAKE_MATCH_2})
set(loads ${CMAKE_MATCH_3})
message(STATUS "ray_trace for sm_86: ${stack} bytes stack frame, ${stores} bytes spill stores, "
               "${loads} bytes spill loads (at most ${MAX_STACK}, ${MAX_SPILL_STORES}, ${MAX_SPILL_LOADS})")
if(stack GREATER MAX_STACK OR stores GREATER MAX_SPILL_STORES OR loads GREATER MAX_SPILL_LOADS)
  message(FATAL_ERROR "ray_trace's thread-local memory is above the back-end's limits")
endif()
