# Run last by `cmake --install`: writes share/vorntsaffel/install-manifest.txt, the list that the
# installed `uninstall` removes: the prefix, every file this install put in place (the manifest
# itself included) and the folders it made (InstallBegin.cmake).
set(vs_manifest "${CMAKE_INSTALL_PREFIX}/share/vorntsaffel/install-manifest.txt")
set(vs_text "prefix ${CMAKE_INSTALL_PREFIX}\n")
set(vs_files ${CMAKE_INSTALL_MANIFEST_FILES} "$ENV{DESTDIR}${vs_manifest}")
list(REMOVE_DUPLICATES vs_files)
foreach(path IN LISTS vs_files)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    string(LENGTH "$ENV{DESTDIR}" vs_destdir_length)
    string(SUBSTRING "${path}" ${vs_destdir_length} -1 path)
  endif()
  string(APPEND vs_text "file ${path}\n")
endforeach()
foreach(dir IN LISTS VS_CREATED_DIRS)
  string(APPEND vs_text "dir ${dir}\n")
endforeach()
file(WRITE "$ENV{DESTDIR}${vs_manifest}" "${vs_text}")
message(STATUS "Installing: $ENV{DESTDIR}${vs_manifest}")
