# The base library's sources, said once: base/CMakeLists.txt builds kivbase from them, and the
# fuzz project compiles them in.
set(KIV_BASE_SOURCES log.cpp memory.cpp settings.cpp text.cpp)
list(TRANSFORM KIV_BASE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
