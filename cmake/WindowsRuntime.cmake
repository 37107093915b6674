# The DLLs the Windows programs load besides their own: SDL3, fmt and the mingw-w64 runtime
# (libstdc++, libgcc, winpthread). They go beside the programs, in the build's bin/ and in an
# install's bin/, since Windows looks for a program's DLLs in its own folder.
set(KIV_WINDOWS_RUNTIME_DLLS $<TARGET_FILE:SDL3::SDL3> $<TARGET_FILE:fmt::fmt>)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "the mingw-w64 runtime has no ${_dll}")
  endif()
  list(APPEND KIV_WINDOWS_RUNTIME_DLLS ${_path})
endforeach()
