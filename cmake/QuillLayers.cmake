# Every folder under the source root is one static library that may use only the folders listed
# for it, all of them below it. The map lives in docs/architecture.md; this file enforces it:
#  - a folder's library links only the libraries it may use;
#  - before a folder's library compiles, every `#include "<folder>/..."` in its sources is
#    checked against the list, and a file that reaches a folder it may not use fails the build.

set(QUILL_FOLDERS base settings looks process net pictures engine engine_update queue ui app
    CACHE INTERNAL "The project's source folders, from the bottom up")

# quill_library(<folder> USES <folders below it>...)
# Builds <folder>/**.cpp into the static library <folder>.
function(quill_library folder)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "USES;EXCLUDE")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    add_library(${folder} STATIC ${sources})
    target_include_directories(${folder} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${folder} PUBLIC quill_options ${ARG_USES})
    quill_check_layer(${folder} ${folder} "${ARG_USES}")
endfunction()

# Adds the include check of <folder> (every file under it, whatever target builds it) to the
# build of <target>.
function(quill_check_layer target folder uses)
    file(GLOB_RECURSE checked CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${folder}_layer.checked)
    string(REPLACE ";" "," uses_text "${uses}")
    string(REPLACE ";" "," folders_text "${QUILL_FOLDERS}")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DUSES=${uses_text} -DFOLDERS=${folders_text}
                -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp}
                -P ${CMAKE_SOURCE_DIR}/cmake/check_layer.cmake
        DEPENDS ${checked} ${CMAKE_SOURCE_DIR}/cmake/check_layer.cmake
        COMMENT "Checking what ${folder}/ includes"
        VERBATIM)
    add_custom_target(${folder}_layer DEPENDS ${stamp})
    add_dependencies(${target} ${folder}_layer)
endfunction()
