# `cmake --install` lays out the module, the base library, the host runtime, the contract headers
# and a CMake package, so that an outside host does find_package(kivui-sdl3 CONFIG REQUIRED) and
# links kivui-sdl3::contract (the headers and kivbase) or kivui-sdl3::host (also the settings
# registry and the module loader). The module itself is loaded at run time: its path is in
# KIVUI_SDL3_MODULE (and the imported target kivui-sdl3::module).
#
#   Linux:   lib/libkivui-sdl3.so, lib/libkivbase.so, lib/libkivui_host.a, bin/kivhost
#   Windows: bin/kivui-sdl3.dll, bin/libkivbase.dll and every DLL the programs load (SDL3, fmt,
#            the mingw-w64 runtime), bin/kivhost.exe; lib/ the import and static libraries
#            and what a host is built with from the install alone: SDL3's and fmt's headers,
#            import libraries and CMake packages (include/SDL3, include/fmt, lib/cmake/{SDL3,fmt}),
#            and the toolchain file lib/cmake/kivui-sdl3/mingw64.cmake
#   both:    include/kivui-sdl3/{base,settings,ui,module,host}/, lib/cmake/kivui-sdl3/, and the
#            pkg-config files lib/pkgconfig/kivui-sdl3.pc (the contract: headers and kivbase) and
#            kivui-sdl3-host.pc (also the host runtime)
#
# A host finds the module beside its executable: kiv::host::DefaultModulePath() (on Linux also
# lib/ beside the executable's bin/), so that an installed or copied host needs no build path.
include(GNUInstallDirs)

include(CMakePackageConfigHelpers)

set(KIV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kivui-sdl3)
set(KIV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kivui-sdl3)

target_include_directories(kiv_contract INTERFACE $<INSTALL_INTERFACE:${KIV_INSTALL_INCLUDEDIR}>)
set_target_properties(kiv_contract PROPERTIES EXPORT_NAME contract_headers)
set_target_properties(kivbase PROPERTIES EXPORT_NAME kivbase)
set_target_properties(kivui_host PROPERTIES EXPORT_NAME host)

# The Xlib-safe header has no use on Windows.
set(_kiv_header_excludes)
if(WIN32)
  set(_kiv_header_excludes PATTERN "x11_native.h" EXCLUDE)
endif()
foreach(_dir base settings ui module)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${_dir}/ DESTINATION ${KIV_INSTALL_INCLUDEDIR}/${_dir}
    FILES_MATCHING PATTERN "*.h" PATTERN "sdl3" EXCLUDE PATTERN "provider.h" EXCLUDE ${_kiv_header_excludes})
endforeach()
# Of host/, only the runtime a host links: the demo's and the checker's headers stay here.
install(FILES ${PROJECT_SOURCE_DIR}/host/settings_registry.h ${PROJECT_SOURCE_DIR}/host/module_loader.h
  DESTINATION ${KIV_INSTALL_INCLUDEDIR}/host)

install(TARGETS kiv_contract kivbase kivui_host EXPORT kivui-sdl3-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  # A DLL is found beside the program that loads it: the module goes to bin/ with kivhost.exe,
  # where the package's KIVUI_SDL3_MODULE and kivhost's default look for it.
  set(KIV_MODULE_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
  set(KIV_MODULE_INSTALL_PATH ${CMAKE_INSTALL_BINDIR}/kivui-sdl3.dll)
  include(${PROJECT_SOURCE_DIR}/cmake/WindowsRuntime.cmake)
  install(FILES ${KIV_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Nothing on a Windows machine provides SDL3 or fmt for mingw-w64: a host built against this
  # install takes them from here (drawing needs SDL3's headers; kivui-sdl3::host uses fmt).
  foreach(_pkg SDL3 fmt)
    cmake_path(GET ${_pkg}_DIR PARENT_PATH _libcmake)
    cmake_path(GET _libcmake PARENT_PATH _lib)
    cmake_path(GET _lib PARENT_PATH _prefix)
    install(DIRECTORY ${${_pkg}_DIR}/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${_pkg}
      PATTERN "SDL3testTargets*" EXCLUDE)
    install(DIRECTORY ${_prefix}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    file(GLOB _implibs ${_lib}/lib${_pkg}.dll.a)
    install(FILES ${_implibs} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw64.cmake DESTINATION ${KIV_INSTALL_CMAKEDIR})
else()
  set(KIV_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR})
  set(KIV_MODULE_INSTALL_PATH ${CMAKE_INSTALL_LIBDIR}/libkivui-sdl3.so)
endif()
install(TARGETS kivui-sdl3
  LIBRARY DESTINATION ${KIV_MODULE_INSTALL_DIR}
  RUNTIME DESTINATION ${KIV_MODULE_INSTALL_DIR})
install(TARGETS kivhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT kivui-sdl3-targets NAMESPACE kivui-sdl3:: DESTINATION ${KIV_INSTALL_CMAKEDIR})

# For hosts built without CMake: pkg-config --cflags --libs kivui-sdl3-host (or kivui-sdl3).
cmake_path(GET KIV_MODULE_INSTALL_PATH FILENAME KIV_MODULE_FILE_NAME)
set(KIV_PC_DL_LIBS)
if(CMAKE_DL_LIBS)
  set(KIV_PC_DL_LIBS -l${CMAKE_DL_LIBS})
endif()
foreach(_pc kivui-sdl3 kivui-sdl3-host)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kivui-sdl3Config.cmake.in
  ${PROJECT_BINARY_DIR}/kivui-sdl3Config.cmake
  INSTALL_DESTINATION ${KIV_INSTALL_CMAKEDIR}
  PATH_VARS KIV_MODULE_INSTALL_PATH)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kivui-sdl3ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kivui-sdl3Config.cmake ${PROJECT_BINARY_DIR}/kivui-sdl3ConfigVersion.cmake
  DESTINATION ${KIV_INSTALL_CMAKEDIR})
