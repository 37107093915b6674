# The SDL seam's list (tests/support/sdl_seam_functions.inc), read in one place for everything
# that needs it: the test binaries' --wrap options, the Windows tests' too, and the check that
# the driver calls no SDL function the list lacks.
set(KIV_SEAM_LIST ${CMAKE_CURRENT_LIST_DIR}/../tests/support/sdl_seam_functions.inc)
get_filename_component(KIV_SEAM_LIST ${KIV_SEAM_LIST} ABSOLUTE)
set(KIV_SEAM_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckSeam.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIV_SEAM_LIST})

# kiv_seam_functions(<var>): the SDL functions the seam wraps, in the list's order.
function(kiv_seam_functions var)
  file(STRINGS ${KIV_SEAM_LIST} lines REGEX "^KIV_SEAM\\(")
  set(names "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^KIV_SEAM\\([^,]+, (SDL_[A-Za-z0-9_]+),")
      message(FATAL_ERROR "${KIV_SEAM_LIST}: cannot read the function's name in: ${line}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# kiv_seam_wrap_options(<var>): the linker options that put the seam in front of each of them.
function(kiv_seam_wrap_options var)
  kiv_seam_functions(names)
  list(TRANSFORM names PREPEND "-Wl,--wrap=")
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# kiv_seam_check(<library>): once <library> (a static library) is built, the SDL functions its
# objects call (their undefined SDL_ symbols) are compared with the list; a build step fails,
# naming each one the list lacks. A call that bypassed the seam would reach the real SDL in
# every seamed test, where a test meant to fake it would silently not. The stamp is written only
# when the check passes, so a failed check runs again on the next build.
function(kiv_seam_check library)
  if(NOT CMAKE_NM)
    message(FATAL_ERROR "the seam check needs nm (CMAKE_NM)")
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${library}.seam-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${library}> -DSEAM_LIST=${KIV_SEAM_LIST}
            -DSTAMP=${stamp} -P ${KIV_SEAM_CHECK_SCRIPT}
    DEPENDS ${library} $<TARGET_FILE:${library}> ${KIV_SEAM_LIST} ${KIV_SEAM_CHECK_SCRIPT}
    COMMENT "Checking that every SDL function ${library} calls is in the seam's list"
    VERBATIM)
  add_custom_target(${library}_seam_check ALL DEPENDS ${stamp})
endfunction()
