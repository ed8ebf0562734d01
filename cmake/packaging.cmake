# The Debian package of the Linux program: `cpack -G DEB` in the build tree makes navul_3.10-1_amd64.deb.
include(GNUInstallDirs)

# What a distributor states: each is left out of the package while unset, never invented. The maintainer
# cannot be left out: cpack refuses to make a package without one.
set(NAVUL_DEB_MAINTAINER "" CACHE STRING
    "The package's Maintainer and changelog signature, \"Name <address>\"; required to make the package")
set(NAVUL_HOMEPAGE "" CACHE STRING "The package's Homepage, the copyright file's Source and the AppStream homepage")
set(NAVUL_APPSTREAM_ID "" CACHE STRING
    "The AppStream component id (reverse DNS of a domain the distributor holds); no AppStream file while unset")

# What Debian wants beside the program: the manual pages (English and Japanese), the upstream changelog
# (NEWS), the Debian changelog and the copyright file (gzip -9n: no name or time in the header, so the
# package is the same every time).
set(_debian ${PROJECT_BINARY_DIR}/debian-files)
configure_file(${PROJECT_SOURCE_DIR}/res/linux/changelog.Debian.in ${_debian}/changelog.Debian @ONLY)
# The copyright file in the machine-readable form, its licence text taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
string(FIND "${_license}" "Permission is hereby granted" _grant)
string(SUBSTRING "${_license}" ${_grant} -1 _license)
string(STRIP "${_license}" _license)
string(REPLACE "\n\n" "\n.\n" _license "${_license}")
string(REPLACE "\n" "\n " _license "${_license}")
set(NAVUL_COPYRIGHT_LICENSE " ${_license}")
set(NAVUL_COPYRIGHT_SOURCE "")
if(NAVUL_HOMEPAGE)
  set(NAVUL_COPYRIGHT_SOURCE "Source: ${NAVUL_HOMEPAGE}\n")
endif()
configure_file(${PROJECT_SOURCE_DIR}/res/linux/copyright.in ${_debian}/copyright @ONLY)

set(_compressed)
foreach(_pair "${PROJECT_SOURCE_DIR}/res/linux/navul.1;navul.1.gz"
              "${PROJECT_SOURCE_DIR}/res/linux/navul.ja.1;navul.ja.1.gz"
              "${PROJECT_SOURCE_DIR}/NEWS;changelog.gz"
              "${_debian}/changelog.Debian;changelog.Debian.gz")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  add_custom_command(OUTPUT ${_debian}/${_to}
    COMMAND gzip -9n -c ${_from} > ${_debian}/${_to}
    DEPENDS ${_from}
    VERBATIM)
  list(APPEND _compressed ${_debian}/${_to})
endforeach()
add_custom_target(navul_debian_files ALL DEPENDS ${_compressed})

install(FILES ${_debian}/navul.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_debian}/navul.ja.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1 RENAME navul.1.gz)
install(FILES ${_debian}/changelog.gz ${_debian}/changelog.Debian.gz ${_debian}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(NAVUL_APPSTREAM_ID)
  set(NAVUL_METAINFO_HOMEPAGE "")
  if(NAVUL_HOMEPAGE)
    set(_url "${NAVUL_HOMEPAGE}")
    foreach(_escape "&;&amp;" "<;&lt;" ">;&gt;")
      list(GET _escape 0 _from)
      list(GET _escape 1 _to)
      string(REPLACE "${_from}" "${_to}" _url "${_url}")
    endforeach()
    set(NAVUL_METAINFO_HOMEPAGE "  <url type=\"homepage\">${_url}</url>\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/res/linux/navul.metainfo.xml.in
                 ${_debian}/${NAVUL_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${_debian}/${NAVUL_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME navul)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "NAVUL developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NAVUL_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extracts the archives dropped on it in one gesture")
set(CPACK_PACKAGE_DESCRIPTION
  "Drop archive files on NAVUL, pick a destination folder (typed, from the\n"
  "history or browsed for) and press OK: every archive is extracted in turn.\n"
  "LZH, ZIP, CAB, 7z, RAR and tar archives (plain or compressed with gzip,\n"
  "xz, bzip2 or zstd) are handled through libarchive,\n"
  "ARJ archives when arj or 7z is installed. Nothing is written outside the\n"
  "destination, and existing files are never overwritten. The windows and the\n"
  "user guide are in Japanese.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NAVUL_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NAVUL_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows and the guide name IPA P Gothic and IPA P Mincho (the program maps the Windows fonts to them);
# without them every Japanese text is a row of boxes. dpkg-shlibdeps adds the libraries to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
# HELP and the opening of the destination go through xdg-open where the desktop offers no portal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "arj | p7zip-full")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-settings.cmake)
include(CPack)
