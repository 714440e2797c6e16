# Release packages, made by `cmake --build <build dir> --target package`:
# - the Windows build: zidura-<version>-win64.zip, a folder holding zidura.exe, the README, the
#   licence and the manual as a text page, to unzip anywhere and run from there;
# - elsewhere: a .deb with the program, its man page and the licence, depending on the runtime
#   libraries the program was linked with.
include(GNUInstallDirs)

# The manual, from the man page: plain text for Windows, where there is no man; compressed, as
# Debian keeps man pages, elsewhere. The Windows text is the page rendered for Windows (-rW1:
# its examples first, what dropping a disc onto the program does), in ASCII with CR LF line
# ends, so that any editor on any Windows shows it as it is.
find_program(ZIDURA_GROFF groff)
find_program(ZIDURA_GZIP gzip)
set(manual_source ${PROJECT_SOURCE_DIR}/docs/zidura.1)
if(WIN32)
    if(ZIDURA_GROFF)
        # Without terminal bold or underline (-P-cbou), which an editor would show as bytes.
        add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zidura.txt
            COMMAND ${ZIDURA_GROFF} -k -man -Tascii -rW1 -P-cbou ${manual_source}
                    > ${PROJECT_BINARY_DIR}/zidura.lf.txt
            COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_BINARY_DIR}/zidura.lf.txt
                    -DOUTPUT=${PROJECT_BINARY_DIR}/zidura.txt
                    -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
            DEPENDS ${manual_source} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake VERBATIM)
        add_custom_target(zidura_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/zidura.txt)
        install(FILES ${PROJECT_BINARY_DIR}/zidura.txt DESTINATION .)
    else()
        message(WARNING "groff not found (Debian: groff-base): the package holds no manual")
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
    if(ZIDURA_GZIP)
        add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zidura.1.gz
            COMMAND ${ZIDURA_GZIP} -9 -n -c ${manual_source} > ${PROJECT_BINARY_DIR}/zidura.1.gz
            DEPENDS ${manual_source} VERBATIM)
        add_custom_target(zidura_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/zidura.1.gz)
        install(FILES ${PROJECT_BINARY_DIR}/zidura.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
        install(FILES ${manual_source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
            RENAME copyright)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME zidura)
set(CPACK_PACKAGE_VENDOR zidura)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copies the pictures of a Tawn Hollow Rain disc into image files")
set(CPACK_PACKAGE_DESCRIPTION
    "zidura walks the picture archive ROZURE.DEZ of one disc of the four-disc game Tawn Hollow \
Rain and writes every picture in it as a BMP, PIC or PNG file. It reads a mounted disc, a \
folder holding a copy of one, a disc image or an optical drive.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME zidura-${PROJECT_VERSION}-win64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zidura developers <zidura@users.noreply.github.com>")
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    # The libraries the program links (libpng, libcdio, the C library) found by dpkg-shlibdeps.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
