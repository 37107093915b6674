# The build identity: the four numbers of the project version, "-dev.g", then eight hex digits
# of the source revision, read at configure time. Outside a git checkout the revision is the
# placeholder 00000000.
set(KIV_REVISION "00000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --short=8 HEAD
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    OUTPUT_VARIABLE _rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _rev MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${_rev}" 0 8 KIV_REVISION)
  endif()
endif()
set(KIV_BUILD_IDENTITY
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}-dev.g${KIV_REVISION}")
message(STATUS "kivui-sdl3 build identity: ${KIV_BUILD_IDENTITY}")
