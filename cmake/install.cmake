# What `cmake --install` puts under the prefix, and the packages that cpack
# makes of the same files in a build folder: `cpack -G DEB` and
# `cpack -G TGZ`. scripts/package configures the build that a distribution
# ships (linked dynamically, with dpkg-buildflags) and makes both.

set(TAV_MAINTAINER "the tav authors <tav@example.org>")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(doc_out ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc_out})

install(TARGETS tavcmp tavfs tavdisk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped installation (cpack strips, as does `cmake --install --strip`)
# also loses the .comment sections: the names and versions of the
# compilers that made the objects, which no program reads.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program tavcmp tavfs tavdisk)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
elseif(TAV_PACKAGE)
  message(FATAL_ERROR "objcopy not found: the packages' programs are stripped of their "
                      ".comment sections with it. Install binutils and configure again.")
endif()

# The changes stand once, in CHANGELOG.md; the package's changelog, in the
# format that Debian's tools read, is made of it here and installed beside
# it (as changelog: the package is its own upstream).
include(cmake/debian-changelog.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc_out}/changelog ${PROJECT_NAME} ${TAV_MAINTAINER})

# The manual pages and the changelogs are installed compressed by gzip -9n,
# which writes neither the file's name nor its time: each build gives the
# same bytes.
find_program(TAV_GZIP gzip)
set(man_pages ${PROJECT_SOURCE_DIR}/man/tavcmp.1 ${PROJECT_SOURCE_DIR}/man/tavfs.1
              ${PROJECT_SOURCE_DIR}/man/tavdisk.1)
set(changelogs ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc_out}/changelog)
if(TAV_GZIP)
  set(compressed "")
  foreach(file ${man_pages} ${changelogs})
    get_filename_component(name ${file} NAME)
    add_custom_command(
      OUTPUT ${doc_out}/${name}.gz
      COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${TAV_GZIP} ${file} ${doc_out}/${name}.gz
      DEPENDS ${file}
      VERBATIM)
    list(APPEND compressed ${doc_out}/${name}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  list(TRANSFORM man_pages REPLACE "^.*/(.*)$" "${doc_out}/\\1.gz")
  list(TRANSFORM changelogs REPLACE "^.*/(.*)$" "${doc_out}/\\1.gz")
elseif(TAV_PACKAGE)
  message(FATAL_ERROR "gzip not found: the packages hold the manual pages and the changelogs "
                      "compressed by it. Install gzip and configure again.")
else()
  message(WARNING "gzip not found: the manual pages and the changelogs are installed uncompressed")
endif()
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# share/doc/tav: the README, the changelog, and the license as the
# machine-readable copyright file that Debian reads, made from LICENSE so
# that the text stands once: its paragraphs indented, an empty line as ".".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(FIND "${license}" "Permission is hereby granted" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " TAV_LICENSE_TEXT " ${license}")
configure_file(cmake/copyright.in ${doc_out}/copyright @ONLY)
install(FILES README.md ${doc_out}/copyright ${changelogs} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cmake --build BUILD --target uninstall: removes what `cmake --install`
# put in place from this build folder (cmake/uninstall.cmake says how).
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DTAV_MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# The packages.
set(CPACK_PACKAGE_NAME tav)
set(CPACK_PACKAGE_VENDOR "the tav authors")
set(CPACK_PACKAGE_CONTACT ${TAV_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "toolchain of a small Forth-style system for a 16-bit x86 PC")
set(CPACK_PACKAGE_DESCRIPTION
"Three programs make and read the 1.44 MB boot floppy of a small
Forth-style target system: tavcmp, a metacompiler, compiles one program
text in its source language into the target's 16 KiB memory image, with a
map of the headers, a listing of every byte and warnings of suspect
source; tavfs builds the floppy from a boot file, the image and text files
kept as linked blocks of 16 lines of 64 characters; tavdisk lists, reads,
extracts and checks such a floppy without mounting it.

The example target system, a Forth that boots to a prompt in a PC
emulator, is installed with its boot file, compiled image and source in
/usr/share/tav/example, where tavfs makes its floppy.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAV_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_TAV_STATIC ${TAV_STATIC})
if(TARGET example_floppy)
  set(CPACK_TAV_EXAMPLE ON)
else()
  set(CPACK_TAV_EXAMPLE OFF)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake)
include(CPack)
