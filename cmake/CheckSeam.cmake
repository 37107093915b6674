# cmake -DNM=nm -DLIBRARY=lib.a -DSEAM_LIST=sdl_seam_functions.inc -DSTAMP=file -P CheckSeam.cmake
# Fails, naming them, when the library's objects call SDL functions the seam's list lacks.
execute_process(COMMAND ${NM} -u ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${LIBRARY} failed (${rc})")
endif()
string(REGEX MATCHALL "[ \t](__imp_)?SDL_[A-Za-z0-9_]+" called "${symbols}")
list(TRANSFORM called REPLACE "^[ \t](__imp_)?" "")
list(REMOVE_DUPLICATES called)
list(SORT called)

file(STRINGS ${SEAM_LIST} lines REGEX "^KIV_SEAM\\(")
set(listed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^KIV_SEAM\\([^,]+, (SDL_[A-Za-z0-9_]+),")
    list(APPEND listed ${CMAKE_MATCH_1})
  endif()
endforeach()

set(missing ${called})
list(REMOVE_ITEM missing ${listed})
if(missing)
  list(JOIN missing "\n  " text)
  file(REMOVE ${STAMP})
  message(FATAL_ERROR "the driver calls SDL functions that the seam does not wrap; add a KIV_SEAM line for each "
                      "to ${SEAM_LIST}:\n  ${text}")
endif()
file(WRITE ${STAMP} "")
