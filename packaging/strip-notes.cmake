# Run by CPack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    execute_process(
        COMMAND "${CPACK_KORVEX_OBJCOPY}" --remove-section=.comment --remove-section=.note
                "${file}"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objcopy could not drop .comment from ${file}")
    endif()
endforeach()
