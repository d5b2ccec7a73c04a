# Debian's usual hardening (what dpkg-buildflags gives with hardening=+all): stack protector,
# format checks, fortified libc calls, read-only relocations bound at start. The optimisation and
# debug flags stay the build type's, and the sanitizer build goes without (fortified calls hide
# what AddressSanitizer would report). They are flags for Debian's own compiler and linker, so a
# cross build for another system goes without them too.
option(TOVRI_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(TOVRI_HARDENING AND NOT TOVRI_SANITIZE AND DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map)")
    set(hardening_${kind} ${flags})
  endforeach()
  # _FORTIFY_SOURCE needs optimisation, and warns (an error here) without it.
  foreach(flag IN LISTS hardening_CPPFLAGS hardening_CXXFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${hardening_LDFLAGS})
endif()
