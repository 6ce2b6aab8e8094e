# The checks of app/'s layers, run by CTest as a script (cmake -D... -P layers.cmake).
#
# CHECK=includes: no include of any file under APP names a path with "..", which would step out of
# its folder and past the include root (#include "../time/x.h", "sync/../time/x.h"); then the
# target HEADERS of the build folder BUILD is built: every header compiled on its own within its
# layer's include root.
#
# CHECK=root: the include root ROOT of one layer shows exactly the folders SEES, and including any
# of HIDDEN (one header of every other folder of app/) stops at that include; both lists are given
# with commas between their items.
cmake_minimum_required(VERSION 3.25)

if(CHECK STREQUAL "includes")
    file(GLOB_RECURSE files ${APP}/*.h ${APP}/*.cpp)
    set(found 0)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "\\.\\.")
                file(RELATIVE_PATH shown ${APP} ${file})
                message("${shown}: ${line}")
                math(EXPR found "${found} + 1")
            endif()
        endforeach()
    endforeach()
    if(found GREATER 0)
        message(FATAL_ERROR "${found} includes name a path with \"..\": includes name their folder from the layer's root")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${HEADERS} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "a header of app/ does not compile within its own layer's include root")
    endif()
elseif(CHECK STREQUAL "root")
    string(REPLACE "," ";" SEES "${SEES}")
    string(REPLACE "," ";" HIDDEN "${HIDDEN}")
    file(GLOB shown RELATIVE ${ROOT} LIST_DIRECTORIES true ${ROOT}/*)
    list(SORT shown)
    set(wanted ${SEES})
    list(SORT wanted)
    if(NOT shown STREQUAL wanted)
        message(FATAL_ERROR "${ROOT} shows \"${shown}\" instead of \"${wanted}\"")
    endif()
    foreach(header IN LISTS HIDDEN)
        # Beside the root, named after the layer: the layers are checked side by side.
        get_filename_component(layer ${ROOT} NAME)
        set(probe ${ROOT}/../${layer}-probe.cpp)
        file(WRITE ${probe} "#include \"${header}\"\n")
        execute_process(COMMAND ${COMPILER} -E -I${ROOT} -x c++ ${probe} -o /dev/null
            RESULT_VARIABLE failed ERROR_VARIABLE said)
        file(REMOVE ${probe})
        if(NOT failed OR NOT said MATCHES "${header}: No such file or directory")
            message(FATAL_ERROR "${ROOT} lets \"${header}\" be included: ${said}")
        endif()
    endforeach()
else()
    message(FATAL_ERROR "CHECK must be includes or root")
endif()
