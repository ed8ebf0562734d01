# The Debian package of the Linux program: `cpack -G DEB` in the build tree makes navul_3.10-1_amd64.deb.
include(GNUInstallDirs)

# What Debian wants beside the program: a manual page, the changelog and the copyright file (gzip -9n:
# no name or time in the header, so the package is the same every time).
set(_debian ${PROJECT_BINARY_DIR}/debian-files)
set(_compressed)
foreach(_pair "navul.1;navul.1.gz" "changelog.Debian;changelog.Debian.gz")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  add_custom_command(OUTPUT ${_debian}/${_to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_debian}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/res/linux/${_from} > ${_debian}/${_to}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/linux/${_from}
    VERBATIM)
  list(APPEND _compressed ${_debian}/${_to})
endforeach()
add_custom_target(navul_debian_files ALL DEPENDS ${_compressed})

install(FILES ${_debian}/navul.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_debian}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/res/linux/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/linux/org.example.navul.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME navul)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "NAVUL")
set(CPACK_PACKAGE_CONTACT "NAVUL developers <${NAVUL_MAIL_ADDRESS}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extracts the archives dropped on it in one gesture")
set(CPACK_PACKAGE_DESCRIPTION
  "Drop archive files on NAVUL, pick a destination folder (typed, from the\n"
  "history or browsed for) and press OK: every archive is extracted in turn.\n"
  "LZH, ZIP, CAB, tar.gz and gzip archives are handled through libarchive,\n"
  "ARJ archives when arj or 7z is installed. Nothing is written outside the\n"
  "destination, and existing files are never overwritten. The windows and the\n"
  "user guide are in Japanese.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NAVUL_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows and the guide name IPA P Gothic and IPA P Mincho (the program maps the Windows fonts to them);
# without them every Japanese text is a row of boxes. dpkg-shlibdeps adds the libraries to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
# HELP and the opening of the destination go through xdg-open where the desktop offers no portal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "arj | p7zip-full")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
