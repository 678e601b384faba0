# Writes the installer's file lists from a staged folder:
#   cmake -DSTAGE_DIR=<staged files> -DLISTS_DIR=<output folder> -P write_file_lists.cmake
# install_files.nsh installs every file under STAGE_DIR; uninstall_files.nsh
# deletes exactly those files and then each of their folders that is left
# empty, deepest first.
if(NOT STAGE_DIR OR NOT LISTS_DIR)
    message(FATAL_ERROR "STAGE_DIR and LISTS_DIR are required")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE_DIR}" "${STAGE_DIR}/*")
list(SORT files)
if(NOT files)
    message(FATAL_ERROR "Nothing staged in ${STAGE_DIR}")
endif()

set(install "")
set(uninstall "")
set(folders "")
set(current_folder "<none>")
foreach(file IN LISTS files)
    if(file STREQUAL "Uninstall.exe")
        message(FATAL_ERROR "Uninstall.exe is the installer's own file")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    string(REPLACE "/" "\\" windows_file "${file}")
    string(REPLACE "/" "\\" windows_folder "${folder}")
    if(NOT folder STREQUAL current_folder)
        if(folder STREQUAL "")
            string(APPEND install "SetOutPath \"$INSTDIR\"\n")
        else()
            string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
        endif()
        set(current_folder "${folder}")
    endif()
    string(APPEND install "File \"${STAGE_DIR}/${file}\"\n")
    string(APPEND uninstall "Delete \"$INSTDIR\\${windows_file}\"\n")
    # every folder on the way up, so nested ones are removed as well
    while(NOT folder STREQUAL "")
        list(APPEND folders "${folder}")
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()

list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders) # a child sorts after its parent: reversed, children go first
foreach(folder IN LISTS folders)
    string(REPLACE "/" "\\" windows_folder "${folder}")
    string(APPEND uninstall "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()

file(WRITE "${LISTS_DIR}/install_files.nsh" "${install}")
file(WRITE "${LISTS_DIR}/uninstall_files.nsh" "${uninstall}")
