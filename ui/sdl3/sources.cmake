# The driver's sources, said once: ui/sdl3/CMakeLists.txt builds them into the driver library,
# and fuzz/CMakeLists.txt (a project of its own, built by clang) compiles them into its target.
#
# The platform file is chosen here and nowhere else (see platform.h). KIV_PLATFORM names it;
# left empty it is win32 on Windows, none on Apple systems and x11 elsewhere. A platform that
# was asked for, or is the default, but cannot be built stops the configuration: a driver
# without its platform's pieces would build and then misbehave on that platform.
set(KIV_PLATFORM "" CACHE STRING "The driver's platform file: win32, x11 or none (empty: the build's own)")
set_property(CACHE KIV_PLATFORM PROPERTY STRINGS "" win32 x11 none)

set(KIV_DRIVER_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

# kiv_driver_sources(<sources_var> <include_dirs_var>)
function(kiv_driver_sources sources_var include_dirs_var)
  set(platform "${KIV_PLATFORM}")
  if(platform STREQUAL "")
    if(WIN32)
      set(platform win32)
    elseif(APPLE)
      set(platform none)
    else()
      set(platform x11)
    endif()
  endif()

  set(include_dirs "")
  if(platform STREQUAL "win32")
    if(NOT WIN32)
      message(FATAL_ERROR "KIV_PLATFORM=win32 needs a Windows target (cmake/mingw64.cmake)")
    endif()
  elseif(platform STREQUAL "x11")
    # Only Xlib's and XInput2's headers: the guard and the button copy filter find libX11 in the
    # process at run time (SDL loads it).
    find_path(KIV_XLIB_INCLUDE_DIR X11/Xlib.h)
    if(NOT KIV_XLIB_INCLUDE_DIR OR NOT EXISTS ${KIV_XLIB_INCLUDE_DIR}/X11/Xproto.h
       OR NOT EXISTS ${KIV_XLIB_INCLUDE_DIR}/X11/extensions/XInput2.h)
      message(FATAL_ERROR "the x11 platform needs Xlib's and XInput2's headers (X11/Xlib.h, X11/Xproto.h: Debian's "
                          "libx11-dev; X11/extensions/XInput2.h: libxi-dev); "
                          "-DKIV_PLATFORM=none builds a driver without the x11 error guard")
    endif()
    list(APPEND include_dirs ${KIV_XLIB_INCLUDE_DIR})
  elseif(NOT platform STREQUAL "none")
    message(FATAL_ERROR "KIV_PLATFORM=${platform}: no ui/sdl3/platform_${platform}.cpp (win32, x11 or none)")
  endif()
  message(STATUS "kivui-sdl3 driver platform: ${platform}")

  set(sources
    driver.cpp
    video_scope.cpp
    window.cpp
    fullscreen.cpp
    events.cpp
    input.cpp
    mouse.cpp
    message_box.cpp
    file_dialog.cpp
    desktop.cpp
    platform.cpp
    platform_${platform}.cpp)
  if(NOT platform STREQUAL "x11")
    list(APPEND sources platform_no_x11.cpp)
  endif()
  list(TRANSFORM sources PREPEND ${KIV_DRIVER_SOURCE_DIR}/)
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${include_dirs_var} ${include_dirs} PARENT_SCOPE)
endfunction()
