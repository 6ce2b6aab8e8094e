# The distribution's hardening flags, for every target, as the distribution builds its own packages:
# on Debian those dpkg-buildflags gives with every hardening feature on (fortified libc calls, a
# strong stack protector, format-string checks, read-only relocations bound at start-up). The build
# type keeps choosing optimisation and debug information, so -O and -g are left out, and so is the
# file-prefix map, which would point the debugger away from the sources. Without optimisation
# (Debug) or with the sanitizers they are left out too: fortification needs optimisation and gets
# in the sanitizers' way.
option(TALLYWAY_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
set(TALLYWAY_HARDENED OFF)
find_program(TALLYWAY_DPKG_BUILDFLAGS dpkg-buildflags)
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(NOT TALLYWAY_HARDENING OR TALLYWAY_SANITIZE OR NOT build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
    return()
endif()
if(NOT TALLYWAY_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags (package dpkg-dev) was not found: built without hardening flags")
    return()
endif()

foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${TALLYWAY_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map=)")
    if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
    else()
        add_compile_options(${flags})
    endif()
    list(APPEND hardening_flags ${flags})
endforeach()
message(STATUS "Hardening flags: ${hardening_flags}")
set(TALLYWAY_HARDENED ON)
