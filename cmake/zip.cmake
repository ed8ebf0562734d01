# navul-3.10-win32.zip: the stripped navul.exe, the guide with its pictures, a read-me, the licence and the news
# (the changes of each release), made by the
# target navul_zip. The pictures are the Windows program's windows, taken under Wine (navul_guide_pictures);
# NAVUL_ZIP_PICTURES names a folder of other pictures (main.png, errors.png, about.png) to take instead.
set(NAVUL_ZIP_PICTURES "" CACHE PATH "A folder of the guide's pictures for the zip; empty: taken under Wine")
if(NAVUL_ZIP_PICTURES)
  set(NAVUL_GUIDE_IMAGES ${NAVUL_ZIP_PICTURES})
else()
  set(NAVUL_GUIDE_IMAGES ${NAVUL_GUIDE_DIR}/images)
endif()
set(NAVUL_ZIP ${PROJECT_BINARY_DIR}/navul-${PROJECT_VERSION}-win32.zip CACHE INTERNAL "")
set(_top navul-${PROJECT_VERSION}-win32)
set(_images)
foreach(_image main.png errors.png about.png)
  list(APPEND _images ${NAVUL_GUIDE_IMAGES}/${_image})
endforeach()
add_custom_target(navul_zip
  COMMAND ${NAVUL_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/make-zip.py ${NAVUL_ZIP} ${_top}
          $<TARGET_FILE_DIR:navul>/navul-stripped.exe ${NAVUL_GUIDE_DIR}/navul.html ${NAVUL_GUIDE_IMAGES}
          ${PROJECT_SOURCE_DIR}/res/win32/readme.txt ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS
  BYPRODUCTS ${NAVUL_ZIP}
  COMMENT "Packing ${NAVUL_ZIP}"
  VERBATIM)
add_dependencies(navul_zip navul navul_guide)
if(NOT NAVUL_ZIP_PICTURES)
  add_dependencies(navul_zip navul_guide_pictures)
endif()

if(NAVUL_BUILD_TESTS)
  # The zip is made for the test (its pictures need Wine and the tests' display), then its contents are checked.
  add_test(NAME navul_zip_build COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target navul_zip)
  # Alone: the pictures are taken from windows on the tests' display.
  set_tests_properties(navul_zip_build PROPERTIES FIXTURES_SETUP navul_zip RUN_SERIAL TRUE)
  add_test(NAME navul_zip_contents
    COMMAND ${NAVUL_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/package/check_zip.py ${NAVUL_ZIP} $<TARGET_FILE:navul>
            $<TARGET_FILE_DIR:navul>/navul-stripped.exe ${NAVUL_GUIDE_DIR}/navul.html ${NAVUL_GUIDE_IMAGES}
            ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS)
  set_tests_properties(navul_zip_contents PROPERTIES FIXTURES_REQUIRED navul_zip)
endif()
