# Install step: copies the shared libraries that ship_program loads from the folder ship_from into
# ship_to below the installation prefix, each under its soname (a link to the versioned file, as the
# library's own installation has it). Libraries are data to the system: 0644. An installation that
# strips (cpack's, `cmake --install --strip`) strips them with ship_strip as the distribution does
# (dh_strip): CMake strips only the targets it builds itself.
# The program in the build folder is read, whose build RPATH still names where the libraries are.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" ship_pattern "${ship_from}")
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${ship_program}"
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR missing
    POST_INCLUDE_REGEXES "^${ship_pattern}/"
    POST_EXCLUDE_REGEXES ".*")
if(missing)
    message(FATAL_ERROR "${ship_program} needs libraries that cannot be found: ${missing}")
endif()
if(NOT ship_from OR NOT found)
    message(FATAL_ERROR "${ship_program} loads no library from ${ship_from}")
endif()
file(INSTALL ${found} DESTINATION "${CMAKE_INSTALL_PREFIX}/${ship_to}" TYPE SHARED_LIBRARY FOLLOW_SYMLINK_CHAIN
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(CMAKE_INSTALL_DO_STRIP)
    foreach(library ${found})
        get_filename_component(library "${library}" REALPATH)
        get_filename_component(name "${library}" NAME)
        execute_process(COMMAND "${ship_strip}" --remove-section=.comment --remove-section=.note --strip-unneeded
            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ship_to}/${name}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
