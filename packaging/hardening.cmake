# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags from dpkg-buildflags (every hardening feature, so relocations are
# also bound at start: -z now), in the interface target kalvor_hardening. The programs of the
# package and every library of ours they link take it (packaging/CMakeLists.txt); tests and
# benchmarks are not shipped and build as before. Optimisation, debug information and path
# mapping stay with the build type and the compiler launcher. Not with the sanitizers or the
# fuzzers, which instrument the same functions themselves.
add_library(kalvor_hardening INTERFACE)

# Hardens `target` and every library of this project it links, however deep (a no-op while
# kalvor_hardening is empty).
function(kalvor_harden target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_property(done GLOBAL PROPERTY KALVOR_HARDENED)
  if(target IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KALVOR_HARDENED ${target})
  target_link_libraries(${target} PRIVATE kalvor_hardening)
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(TARGET ${lib})
      kalvor_harden(${lib})
    endif()
  endforeach()
endfunction()

if(NOT KALVOR_HARDENING OR KALVOR_SANITIZE OR KALVOR_FUZZ)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()

function(kalvor_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-g|^-O|^-f(file|debug|macro)-prefix-map=")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

kalvor_buildflags(CPPFLAGS KALVOR_HARDENING_CPPFLAGS)
kalvor_buildflags(CXXFLAGS KALVOR_HARDENING_CXXFLAGS)
kalvor_buildflags(LDFLAGS KALVOR_HARDENING_LDFLAGS)
# _FORTIFY_SOURCE works only on optimised code (and warns without it): not in Debug builds.
target_compile_options(kalvor_hardening INTERFACE ${KALVOR_HARDENING_CXXFLAGS}
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${KALVOR_HARDENING_CPPFLAGS}>")
target_link_options(kalvor_hardening INTERFACE ${KALVOR_HARDENING_LDFLAGS})
message(STATUS "Hardening: ${KALVOR_HARDENING_CPPFLAGS} ${KALVOR_HARDENING_CXXFLAGS} ${KALVOR_HARDENING_LDFLAGS}")
