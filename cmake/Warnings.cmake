# Warnings are errors everywhere; sanitizers on request.
include(${CMAKE_CURRENT_LIST_DIR}/WarningFlags.cmake)
add_compile_options(${KIV_WARNING_FLAGS})
if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer, for the tests labelled "threads" (./x test runs them so). It cannot be
# combined with AddressSanitizer.
option(KIV_TSAN "Build with ThreadSanitizer" OFF)
if(KIV_TSAN)
  if(KIV_SANITIZE)
    message(FATAL_ERROR "KIV_TSAN and KIV_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The sanitizer trees are built to run the suite under a sanitizer: its reports need the line
# tables, which stay. The tracking of variables' locations through optimized code, which only a
# debugger reads, is about 40% of each instrumented compile with g++.
if((KIV_SANITIZE OR KIV_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-var-tracking-assignments)
endif()
