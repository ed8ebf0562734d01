# Read by cpack as it starts: a Debian package without a maintainer would state one it cannot know.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  message(FATAL_ERROR "The package needs its maintainer: configure with -DNAVUL_DEB_MAINTAINER=\"Name <address>\"")
endif()
