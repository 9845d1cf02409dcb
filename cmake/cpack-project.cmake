# Read by cpack for each generator. A .deb of a build that links the
# programs statically is not the one a distribution ships: lintian refuses
# static programs, and the hardening of a position-independent executable
# is missing.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TAV_STATIC)
  message(WARNING "this build links tavcmp and tavfs statically (TAV_STATIC): "
                  "scripts/package makes the package with the programs linked dynamically")
endif()
# A build without nasm has no example, which the packages' description
# promises: cpack stops rather than make them without it.
if(NOT CPACK_TAV_EXAMPLE)
  message(FATAL_ERROR "this build has no example (nasm was not found when it was configured): "
                      "the packages would lack it. Install nasm and configure again.")
endif()
