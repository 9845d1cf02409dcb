# Removes what `cmake --install` put in place, by the list of files that
# it leaves in the build folder, then tav's own folders (share/tav/example,
# share/tav and share/doc/tav) where they are left empty: bin/ and the
# manual's folders stay. The target uninstall runs it:
#
#   cmake -DTAV_MANIFEST=BUILD/install_manifest.txt -P cmake/uninstall.cmake
if(NOT EXISTS "${TAV_MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${TAV_MANIFEST} does not exist "
                      "(cmake --install writes it in the build folder)")
endif()
file(STRINGS "${TAV_MANIFEST}" files)
set(folders "")
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  if(folder MATCHES "/share/tav/example$")
    get_filename_component(parent "${folder}" DIRECTORY)
    list(APPEND folders "${folder}" "${parent}")
  elseif(folder MATCHES "/share/(doc/)?tav$")
    list(APPEND folders "${folder}")
  endif()
endforeach()
# share/tav/example before share/tav: the longer name first.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing ${folder}/")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
