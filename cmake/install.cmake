# Installing rastel and instaid for host programs.
#
#   cmake --install BUILD --prefix P     the libraries, headers, the tool and
#                                        (natively) its man pages, rastel.pc
#                                        and instaid.pc, the CMake package
#   cpack -G DEB   (native build)        a Debian package of the same tree
#   cpack -G ZIP   (Windows build)       the SDK archive: DLLs, import
#                                        libraries, .def files, headers,
#                                        rastel.exe, the README
#
# Hosts then use find_package(rastel CONFIG) and link rastel::rastel or
# rastel::instaid, or `pkg-config --cflags --libs rastel`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RASTEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rastel)

# Both libraries are used through their headers from the top of the include
# tree: #include "rastel/image/rlo_image.h", #include "instaid/instaid.h".
foreach(lib rastel instaid)
  if(TARGET ${lib})
    set_property(TARGET ${lib} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
                 "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
                 "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
    if(NOT WIN32)
      # librastel.so.1 -> librastel.so.1.0.0; the soname carries the major
      # version, which changes only when the exports do.
      set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION}
                                              SOVERSION ${PROJECT_VERSION_MAJOR})
    endif()
  endif()
endforeach()

set(_installed rastel)
if(TARGET instaid)
  list(APPEND _installed instaid)
endif()
install(TARGETS ${_installed} EXPORT rastelTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The chief header and what it includes; instaid's one header.
install(FILES ${PROJECT_SOURCE_DIR}/rastel/image/rlo_image.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastel/image)
install(FILES ${PROJECT_SOURCE_DIR}/rastel/platform/win32.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastel/platform)
if(NOT WIN32)
  # The decoder's report, exported by librastel.so only (rastel.dll keeps
  # exactly its seventeen exports).
  install(FILES ${PROJECT_SOURCE_DIR}/rastel/decode/decode_report.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastel/decode)
  # The page walk, likewise librastel.so's only.
  install(FILES ${PROJECT_SOURCE_DIR}/rastel/tiff/page_walk.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastel/tiff)
endif()
if(TARGET instaid)
  install(FILES ${PROJECT_SOURCE_DIR}/instaid/instaid.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/instaid)
endif()

if(TARGET rastel_tool)
  install(TARGETS rastel_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET rastel-view)
  install(TARGETS rastel-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(WIN32)
  # What a Windows developer links against besides the import libraries:
  # the .def files name every export.
  install(FILES ${PROJECT_SOURCE_DIR}/rastel/exports.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME rastel.def)
  if(TARGET instaid)
    install(FILES ${PROJECT_SOURCE_DIR}/instaid/instaid.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()

# The CMake package: relocatable, found under any prefix it is copied to.
install(EXPORT rastelTargets NAMESPACE rastel:: DESTINATION ${RASTEL_CMAKE_DIR})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/rastelConfig.cmake.in [=[
@PACKAGE_INIT@
# Imported targets: rastel::rastel (librastel / rastel.dll) and, where it
# was built, rastel::instaid.
include("${CMAKE_CURRENT_LIST_DIR}/rastelTargets.cmake")
check_required_components(rastel)
]=])
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/rastelConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/rastelConfig.cmake
                              INSTALL_DESTINATION ${RASTEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/rastelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rastelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/rastelConfigVersion.cmake
        DESTINATION ${RASTEL_CMAKE_DIR})

# pkg-config files, relocatable: the prefix is found from where the .pc
# file lies (lib/pkgconfig or lib/<triplet>/pkgconfig).
file(RELATIVE_PATH _pc_up ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
foreach(lib rastel instaid)
  if(NOT TARGET ${lib})
    continue()
  endif()
  if(lib STREQUAL rastel)
    set(_pc_desc "Bilevel page images as run lines: fax and TIFF decoding, clip, turns, scaling, drawing")
  else()
    set(_pc_desc "Installer support: INI merge and file chooser")
  endif()
  if(WIN32)
    set(_pc_libs "\${libdir}/${lib}.dll.a")
  else()
    set(_pc_libs "-L\${libdir} -l${lib}")
  endif()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc CONTENT
"prefix=\${pcfiledir}/${_pc_up}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${lib}
Description: ${_pc_desc}
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: ${_pc_libs}
")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Man pages of the tool and of each command, made from the tool's own help
# by help2man where the tool runs on the build machine.
if(TARGET rastel_tool AND NOT CMAKE_CROSSCOMPILING AND NOT RASTEL_SANITIZE AND NOT RASTEL_FUZZ)
  find_program(RASTEL_HELP2MAN help2man)
  if(RASTEL_HELP2MAN)
    set(_man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
    # One page per command of the tool's command table (its rows start
    # {"NAME", ...).
    set(_commands_cpp ${PROJECT_SOURCE_DIR}/tools/rastel/commands.cpp)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_commands_cpp})
    file(STRINGS ${_commands_cpp} _command_rows REGEX "^    {\"[a-z]+\", ")
    set(_man_pages ${_man_dir}/rastel.1)
    foreach(_row IN LISTS _command_rows)
      string(REGEX REPLACE "^    {\"([a-z]+)\".*" "\\1" _command "${_row}")
      list(APPEND _man_pages ${_man_dir}/rastel-${_command}.1)
    endforeach()
    add_custom_command(
      OUTPUT ${_man_pages}
      COMMAND ${CMAKE_COMMAND} -E env RASTEL_HELP2MAN=${RASTEL_HELP2MAN}
              bash ${PROJECT_SOURCE_DIR}/scripts/make-man.sh $<TARGET_FILE:rastel_tool> ${_man_dir}
      DEPENDS rastel_tool ${PROJECT_SOURCE_DIR}/scripts/make-man.sh
      COMMENT "man pages of the rastel tool")
    add_custom_target(rastel_man ALL DEPENDS ${_man_dir}/rastel.1)
    install(DIRECTORY ${_man_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1")
  endif()
endif()

# Packages.
set(CPACK_PACKAGE_NAME rastel)
set(CPACK_PACKAGE_VENDOR "rastel developers")
set(CPACK_PACKAGE_CONTACT "rastel developers <rastel@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bilevel page image library (rastel) and installer support library (instaid)")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME rastel-sdk-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  find_program(RASTEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(RASTEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libpng16-16")
  endif()
endif()
# The viewer's installer (installer/, made by the Windows build) goes
# beside the SDK archive wherever cpack puts it.
if(WIN32 AND TARGET rastel_view_setup)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copy-setup.cmake
"file(COPY \"${RASTEL_SETUP}\" DESTINATION \"\${CPACK_PACKAGE_DIRECTORY}\")
")
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/copy-setup.cmake)
endif()
include(CPack)

