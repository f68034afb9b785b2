# Run first by `cmake --install`: notes which of the install's folders (VS_INSTALL_DIRS, relative to
# the prefix) and of their parents are missing, so that the manifest written last
# (InstallManifest.cmake) lists them as made by the install. Folders an earlier install made stay
# listed when it is installed over.
set(VS_CREATED_DIRS)
set(vs_old_manifest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/vorntsaffel/install-manifest.txt")
if(EXISTS "${vs_old_manifest}")
  file(STRINGS "${vs_old_manifest}" vs_old_lines REGEX "^dir ")
  foreach(line IN LISTS vs_old_lines)
    string(SUBSTRING "${line}" 4 -1 dir)
    list(APPEND VS_CREATED_DIRS "${dir}")
  endforeach()
endif()
foreach(relative IN LISTS VS_INSTALL_DIRS)
  set(dir "${CMAKE_INSTALL_PREFIX}/${relative}")
  while(NOT dir STREQUAL CMAKE_INSTALL_PREFIX AND NOT dir STREQUAL "/" AND NOT dir STREQUAL "")
    if(NOT IS_DIRECTORY "$ENV{DESTDIR}${dir}")
      list(APPEND VS_CREATED_DIRS "${dir}")
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES VS_CREATED_DIRS)
