# Debian packages made by cpack -G DEB (scripts/package.sh):
#   kavelo           the viewer, kavelo-cli, desktop entry, MIME type, icons, AppStream metainfo,
#                    manual pages, bash completion, example scenes and documents
#   kavelo-host-dev  the host kit: headers, library and CMake package for compiled exports
# Everything installed without a component goes into kavelo; the kit's rules name KaveloHost.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kavelo developers")
set(CPACK_PACKAGE_CONTACT "Kavelo developers <kavelo@kavelo.io>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified KaveloHost)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KAVELO_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the libraries the binaries link (dpkg-shlibdeps), not from a list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME kavelo)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "viewer and converter for recorded OpenGL scenes
Kavelo views, plays and converts recorded OpenGL scenes (.gra files): programs
of OpenGL 1.1 and GLU calls with a small virtual machine for animation.
.
The viewer animates a scene and moves, turns and zooms its camera; it saves
scenes, exports them as C++ source and imports STL and OBJ meshes. kavelo-cli
lists, assembles, converts and renders scenes without a display, and decodes
and encodes btpc texture images.")

set(CPACK_DEBIAN_KAVELOHOST_PACKAGE_NAME kavelo-host-dev)
set(CPACK_DEBIAN_KAVELOHOST_PACKAGE_SECTION libdevel)
# A static library: nothing to compute; what its CMake package finds is named here.
set(CPACK_DEBIAN_KAVELOHOST_PACKAGE_DEPENDS "libgl-dev, libglu1-mesa-dev")
set(CPACK_COMPONENT_KAVELOHOST_DESCRIPTION "host kit for C++ code exported by Kavelo
The headers, the static library and the CMake package (KaveloHost) that C++
source exported from a Kavelo scene compiles and links against: the btpc
texture decoder, the byte stream textures are read through, the repaint
timer, the playback clock and the OpenGL context set-up.")

# The copyright and change log every Debian package carries, one set per package.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
foreach(package kavelo kavelo-host-dev)
  if(package STREQUAL "kavelo")
    set(component Unspecified)
  else()
    set(component KaveloHost)
  endif()
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/${package}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging/${package}
    COMMAND sh -c "gzip -9n < '${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog' > '${changelog}'"
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(changelog_${package} ALL DEPENDS ${changelog})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/host/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavelo-host-dev COMPONENT KaveloHost)

include(CPack)
