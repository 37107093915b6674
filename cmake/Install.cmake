# `cmake --install` lays out the module, the base library, the contract headers and a CMake
# package, so that an outside host does find_package(kivui-sdl3 CONFIG REQUIRED) and links
# kivui-sdl3::contract. The module itself is loaded at run time: its path is in
# KIVUI_SDL3_MODULE (and the imported target kivui-sdl3::module).
include(GNUInstallDirs)

include(CMakePackageConfigHelpers)

set(KIV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kivui-sdl3)
set(KIV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kivui-sdl3)

target_include_directories(kiv_contract INTERFACE $<INSTALL_INTERFACE:${KIV_INSTALL_INCLUDEDIR}>)
set_target_properties(kiv_contract PROPERTIES EXPORT_NAME contract_headers)
set_target_properties(kivbase PROPERTIES EXPORT_NAME kivbase)

foreach(_dir base settings ui module)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${_dir}/ DESTINATION ${KIV_INSTALL_INCLUDEDIR}/${_dir}
    FILES_MATCHING PATTERN "*.h" PATTERN "sdl3" EXCLUDE PATTERN "provider.h" EXCLUDE)
endforeach()

install(TARGETS kiv_contract kivbase EXPORT kivui-sdl3-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kivui-sdl3
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kivhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT kivui-sdl3-targets NAMESPACE kivui-sdl3:: DESTINATION ${KIV_INSTALL_CMAKEDIR})

if(WIN32)
  set(KIV_MODULE_INSTALL_PATH ${CMAKE_INSTALL_BINDIR}/kivui-sdl3.dll)
else()
  set(KIV_MODULE_INSTALL_PATH ${CMAKE_INSTALL_LIBDIR}/libkivui-sdl3.so)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kivui-sdl3Config.cmake.in
  ${PROJECT_BINARY_DIR}/kivui-sdl3Config.cmake
  INSTALL_DESTINATION ${KIV_INSTALL_CMAKEDIR}
  PATH_VARS KIV_MODULE_INSTALL_PATH)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kivui-sdl3ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kivui-sdl3Config.cmake ${PROJECT_BINARY_DIR}/kivui-sdl3ConfigVersion.cmake
  DESTINATION ${KIV_INSTALL_CMAKEDIR})
