# Installs the widget as a Linux desktop program (cmake --install, and the
# .deb that CPack builds from the same rules):
#   bin/velmora, bin/velmora-cli
#   share/velmora/             the skin's pictures and the agreement text;
#                              their presence beside bin/ marks an installed
#                              copy (platform/program_places.h)
#   share/applications/, share/metainfo/, share/icons/hicolor/, share/man/man1/
include(GNUInstallDirs)

set(VELMORA_APP_ID app.velmora.Velmora)
set(VELMORA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(assets ${CMAKE_SOURCE_DIR}/assets)
set(staged ${CMAKE_BINARY_DIR}/install-staged)

install(TARGETS velmora velmora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB velmora_skin_pictures ${assets}/*.svg)
install(FILES ${velmora_skin_pictures} ${assets}/agreement.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)

install(FILES ${assets}/${VELMORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${assets}/${VELMORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${assets}/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The theme's bitmap sizes, rendered from the SVG by the renderer the
# program itself draws it with.
set(velmora_icon_files)
foreach(size ${VELMORA_ICON_SIZES})
  set(png ${staged}/icons/${size}x${size}/velmora.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/${size}x${size}
    COMMAND velmora-icon-render ${assets}/velmora.svg ${png} ${size}
    DEPENDS velmora-icon-render ${assets}/velmora.svg
    VERBATIM)
  list(APPEND velmora_icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the package's changelog, compressed as Debian wants them
# (-n: no name or time stamp, so builds are reproducible).
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${staged}/changelog @ONLY)
set(velmora_compressed)
foreach(source ${CMAKE_SOURCE_DIR}/docs/man/velmora.1 ${CMAKE_SOURCE_DIR}/docs/man/velmora-cli.1
               ${staged}/changelog)
  get_filename_component(name ${source} NAME)
  set(gz ${staged}/${name}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND gzip -9n -c ${source} > ${gz}
    DEPENDS ${source})
  list(APPEND velmora_compressed ${gz})
endforeach()
install(FILES ${staged}/velmora.1.gz ${staged}/velmora-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${staged}/changelog.gz ${CMAKE_SOURCE_DIR}/cmake/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

add_custom_target(velmora_install_files ALL DEPENDS ${velmora_icon_files} ${velmora_compressed})

# The Debian package: cpack -G DEB in a release build.
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_CONTACT "Velmora developers <dev@velmora.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trending lists of four Chinese services in one small window")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora is a small, fast desktop widget that shows the trending lists of\n"
    "Weibo, Baidu, Toutiao and Douyin in one compact skinned window. It opens\n"
    "entries in the browser, refreshes itself, highlights watched keywords,\n"
    "archives the list to .xls workbooks and docks at the screen edge.\n"
    "velmora-cli prints the same lists for scripts.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the Wayland plugin
# for sessions without XWayland, a CJK font, Qt's Chinese texts and the
# browser opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
