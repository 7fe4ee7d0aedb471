# What an installation adds for the desktop (menu entry, icon, AppStream
# data, manual pages) and the Debian package built from the install rules
# with `cpack -G DEB` in the build tree.

set(QV_APP_ID org.example.quorvel)
set(QV_HOMEPAGE https://quorvel.example.org/)
# The date of the release named by project(VERSION).
set(QV_RELEASE_DATE 2026-12-20)

set(QV_DIST ${PROJECT_SOURCE_DIR}/dist)
set(QV_DIST_OUT ${PROJECT_BINARY_DIR}/dist)

if(QV_BUILD_APP)
  install(FILES ${QV_DIST}/${QV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${QV_DIST}/${QV_APP_ID}.metainfo.xml.in ${QV_DIST_OUT}/${QV_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${QV_DIST_OUT}/${QV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 48 128 256)
    install(FILES ${QV_DIST}/icons/${QV_APP_ID}-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${QV_APP_ID}.png)
  endforeach()
  install(FILES ${QV_DIST}/icons/${QV_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  set(QV_MAN_PAGES quorvel qvbattery qvbattery-sim)
else()
  set(QV_MAN_PAGES qvbattery qvbattery-sim)
endif()

# The pages carry the version and release date; they are installed
# compressed with gzip -9n, as Debian's policy asks, and so is the
# changelog.  The copyright file is Debian's machine-readable one.
find_program(QV_GZIP gzip REQUIRED)
set(QV_GZIPPED)
function(qv_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${QV_GZIP} -9n -c ${source} > ${target}
    DEPENDS ${source} VERBATIM)
  set(QV_GZIPPED ${QV_GZIPPED} ${target} PARENT_SCOPE)
endfunction()
set(QV_MAN_FILES)
foreach(page ${QV_MAN_PAGES})
  configure_file(${QV_DIST}/man/${page}.1.in ${QV_DIST_OUT}/man/${page}.1 @ONLY)
  qv_gzip(${QV_DIST_OUT}/man/${page}.1 ${QV_DIST_OUT}/man/${page}.1.gz)
  list(APPEND QV_MAN_FILES ${QV_DIST_OUT}/man/${page}.1.gz)
endforeach()
configure_file(${QV_DIST}/changelog.in ${QV_DIST_OUT}/changelog @ONLY)
qv_gzip(${QV_DIST_OUT}/changelog ${QV_DIST_OUT}/changelog.gz)
add_custom_target(qv_dist_gzipped ALL DEPENDS ${QV_GZIPPED})
install(FILES ${QV_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QV_DIST}/copyright ${QV_DIST_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)

# One package, quorvel, with the programs, the library and its development
# files.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_CONTACT "The Quorvel developers <quorvel@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QV_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "battery-life benchmark for Linux notebooks")
set(CPACK_PACKAGE_DESCRIPTION "\
Unplug the notebook and Quorvel keeps it under a steady heavy load (a 3D
scene rendered without pause, floating-point work, memory churn, repeated
disk writes), measures how long the battery lasts, estimates the total run
time as it goes, and leaves a log, a discharge graph and an HTML report in
a run folder.

The package also holds qvbattery and qvbattery-sim, which show what the
battery library reads and keep a simulated battery going, and the QVbattery
library with its header, pkg-config and CMake files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link, found by dpkg-shlibdeps, and the font
# the windows, textures and report are drawn with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# With the web profile: Qt WebEngine's libraries come from shlibdeps, its
# render and GPU processes' program (QtWebEngineProcess) does not.
if(QV_HAVE_WEB)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, libqt6webenginecore6-bin")
endif()
# Qt's Wayland platform plugin, for a Wayland session (without it Qt falls
# back to X11 through XWayland where that is there), and what the video
# profile plays its clip with: playbin3 and the app sink, the demuxers and
# parsers, libav's software decoders, va's hardware ones, the older vaapi
# plugin and the VA drivers (GStreamer's libraries themselves come from
# shlibdeps).  Recommended, not required: the other profiles run without
# them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, \
gstreamer1.0-plugins-bad, gstreamer1.0-libav, gstreamer1.0-vaapi, va-driver-all")
# A shlibs file for libQVbattery.so.1 and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared library: ldconfig runs through dpkg's trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QV_DIST}/debian/triggers)
include(CPack)
