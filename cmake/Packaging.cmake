# Installation and the Debian package.
#
# `cmake --install build --prefix DIR` lays out a self-contained tree:
#   DIR/bin/corvale-studio, DIR/bin/corvale      the programs
#   DIR/share/corvale/VERSION, .../legal/*.md    what they read at run time
#   DIR/share/applications/corvale-studio.desktop
#   DIR/share/icons/hicolor/NxN/apps/corvale-studio.png
#   DIR/share/doc/corvale-studio/copyright       product and CoolProp notices
#   DIR/share/doc/corvale-studio/changelog.gz    the package's changelog
#   DIR/share/man/man1/corvale{,-studio}.1.gz     the manual pages
# CoolProp is linked statically with its fluid data compiled in: it reads no
# file at run time. A program started from such a tree is the packaged build
# (installed_prefix() in src/core/common/version.h).
#
# `cpack --config build/CPackConfig.cmake` (run in build/) makes
# corvale-studio_<version>_<arch>.deb with the same tree under /usr.

include(GNUInstallDirs)

install(FILES VERSION DESTINATION share/corvale)
install(DIRECTORY legal DESTINATION share/corvale)

if(CORVALE_PREVIEW_BUILD)
  set(CORVALE_DESKTOP_NAME "Corvale Studio Preview")
else()
  set(CORVALE_DESKTOP_NAME "Corvale Studio")
endif()
if(CORVALE_BUILD_UI)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/corvale-studio.desktop.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/corvale-studio.desktop @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/corvale-studio.desktop DESTINATION share/applications)
  # Project files open in the program from a file manager; software centres
  # describe it from the metainfo (its release date is the last commit's, so
  # two builds of one tree are the same).
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/corvale-studio-mime.xml
          DESTINATION share/mime/packages RENAME corvale-studio.xml)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(corvale_epoch $ENV{SOURCE_DATE_EPOCH})
  else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE corvale_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(corvale_epoch MATCHES "^[0-9]+$")
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${corvale_epoch})
    string(TIMESTAMP CORVALE_RELEASE_DATE "%Y-%m-%d" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  else()
    set(CORVALE_RELEASE_DATE "2026-12-18")
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/corvale-studio.metainfo.xml.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/example.corvale.studio.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/example.corvale.studio.metainfo.xml
          DESTINATION share/metainfo)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/src/ui/theme/assets/corvale_${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME corvale-studio.png)
  endforeach()
endif()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/corvale-studio)

# The manual pages and the changelog, compressed as Debian wants them: gzip at
# its best, without a name or time stamp, so that every build is the same.
if(UNIX AND NOT APPLE)
  find_program(CORVALE_GZIP gzip REQUIRED)
  set(corvale_docs packaging/man/corvale.1 packaging/changelog)
  if(CORVALE_BUILD_UI)
    list(APPEND corvale_docs packaging/man/corvale-studio.1)
  endif()
  set(corvale_compressed_docs)
  foreach(doc ${corvale_docs})
    get_filename_component(name ${doc} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name})
    add_custom_command(OUTPUT ${copy}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${doc} ${copy}
                       COMMAND ${CORVALE_GZIP} -9nf ${copy}
                       DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${doc}
                       VERBATIM)
    list(APPEND corvale_compressed_docs ${copy}.gz)
    if(name STREQUAL "changelog")
      install(FILES ${copy}.gz DESTINATION share/doc/corvale-studio)
    else()
      install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  add_custom_target(corvale_packaging_docs ALL DEPENDS ${corvale_compressed_docs})
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvale-studio")
set(CPACK_PACKAGE_VENDOR "Corvale Studio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Thermodynamic cycle and fluid network modeller with real-fluid properties")
# Lines of at most 80 characters, as Debian's control files want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Corvale Studio draws steady-state thermodynamic cycles and fluid-flow"
       "networks on a schematic canvas and solves the pressure, enthalpy and mass"
       "flow of every stream with real-fluid properties (CoolProp, linked in). It"
       "reports states, heat and work, efficiency and COP, draws T-s, P-v, P-h and"
       "h-s diagrams with the saturation dome and runs parametric sweeps."
       ""
       "It includes corvale, a command-line tool for checking, solving, sweeping"
       "and drawing project files without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Corvale Studio <support@corvale.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvale Studio <support@corvale.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # corvale-studio_<version>_<arch>.deb
# The shared libraries the programs link (Qt, Ceres and its dependencies)
# become Depends through dpkg-shlibdeps; the Qt plug-ins and the font the
# program loads at run time are named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The archives' dates are the last commit's, so that two packages built from
# one tree are the same byte for byte (an exported SOURCE_DATE_EPOCH wins).
if(NOT corvale_epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  OUTPUT_VARIABLE corvale_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(corvale_epoch MATCHES "^[0-9]+$")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/cpack_dates.cmake
       "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${corvale_epoch})\nendif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/cpack_dates.cmake)
endif()
include(CPack)
