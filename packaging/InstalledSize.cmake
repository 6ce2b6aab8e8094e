# CPack step after the package is made: sets its Installed-Size as dpkg-gencontrol computes it, the
# size apt announces and checks the disk for. CPack's DEB generator adds up the sizes of the files
# through their links, so each link counted its target once more (usr/bin/Tallyway the whole
# application, and the libraries' soname links): 12267 KiB for 6296 KiB of files. Here each regular
# file counts its size in whole KiB, and a link, a folder or anything else 1 KiB. The package is then
# put together again by dpkg-deb from what CPack made: the same files, modes, control fields and
# md5sums, owned by root.
foreach(package ${CPACK_PACKAGE_FILES})
    if(NOT package MATCHES "\\.deb$")
        continue() # another generator's package
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

    set(kib 0)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
    foreach(entry ${entries})
        file(RELATIVE_PATH path "${tree}" "${entry}")
        if(path STREQUAL "DEBIAN" OR path MATCHES "^DEBIAN/")
            continue()
        endif()
        if(IS_SYMLINK "${entry}" OR IS_DIRECTORY "${entry}")
            math(EXPR kib "${kib} + 1")
        else()
            file(SIZE "${entry}" bytes)
            math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()

    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" fixed "${control}")
    if(fixed STREQUAL control AND NOT control MATCHES "\nInstalled-Size: ${kib}\n")
        message(FATAL_ERROR "${package}: no Installed-Size field in its control file")
    endif()
    file(WRITE "${tree}/DEBIAN/control" "${fixed}")
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
