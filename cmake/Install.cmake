# What `cmake --install` puts under the prefix, and the Debian package `cpack -G DEB` makes of it:
# both programs, their manual pages, and for the desktop program its menu entry (opening MIDI
# files) and its icon at the icon theme's usual sizes, drawn from the program's own icon.
include(GNUInstallDirs)

install(TARGETS sorivanta-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The preview's drawing, which sorivanta-cli looks for in LIBDIR/sorivanta (app/CMakeLists.txt).
if(TARGET sorivanta_preview_plugin)
  install(TARGETS sorivanta_preview_plugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/sorivanta)
endif()

# Manual pages, compressed as Debian installs them.
find_program(SORIVANTA_GZIP gzip)
set(man_pages "${PROJECT_SOURCE_DIR}/app/desktop/sorivanta-cli.1")
if(TARGET sorivanta)
  list(APPEND man_pages "${PROJECT_SOURCE_DIR}/app/desktop/sorivanta.1")
endif()
set(man_outputs "")
foreach(page ${man_pages})
  get_filename_component(name "${page}" NAME)
  set(out "${PROJECT_BINARY_DIR}/man/${name}")
  if(SORIVANTA_GZIP)
    add_custom_command(OUTPUT "${out}.gz"
      COMMAND ${CMAKE_COMMAND} -E copy "${page}" "${out}"
      COMMAND "${SORIVANTA_GZIP}" -9nf "${out}"
      DEPENDS "${page}" VERBATIM)
    list(APPEND man_outputs "${out}.gz")
  else()
    configure_file("${page}" "${out}" COPYONLY)
    list(APPEND man_outputs "${out}")
  endif()
endforeach()
add_custom_target(sorivanta_man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET sorivanta)
  install(TARGETS sorivanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${PROJECT_SOURCE_DIR}/app/desktop/sorivanta.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(icon_theme "${PROJECT_BINARY_DIR}/icons/hicolor")
  set(icon_sizes 16 22 24 32 48 64 128 256)
  set(icon_files "")
  foreach(size ${icon_sizes})
    list(APPEND icon_files "${icon_theme}/${size}x${size}/apps/sorivanta.png")
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:sorivanta_draw_icon> --hicolor "${icon_theme}" ${icon_sizes}
    DEPENDS sorivanta_draw_icon
    COMMENT "Drawing the icon at the icon theme's sizes"
    VERBATIM)
  add_custom_target(sorivanta_icons ALL DEPENDS ${icon_files})
  install(DIRECTORY "${icon_theme}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

# The Debian package: dpkg-shlibdeps finds the libraries the programs link; FluidSynth, which
# they load on the first render, its SoundFont and a Chinese font are recommended.
set(CPACK_PACKAGE_NAME "sorivanta")
set(CPACK_PACKAGE_VENDOR "Sorivanta")
set(CPACK_PACKAGE_CONTACT "Sorivanta <sorivanta@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a track of a MIDI file into a keysounded BMS chart")
set(CPACK_PACKAGE_DESCRIPTION "Sorivanta reads a Standard MIDI File and turns one track into a
BMS chart in which every distinct note is a keysound of its own. It writes
K-Midi.mid, renders the keysounds with FluidSynth, cuts them and encodes
them to Ogg Vorbis: a desktop application, and the command line
sorivanta-cli.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfluidsynth3, fluid-soundfont-gm, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
include(CPack)
