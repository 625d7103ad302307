# Warnings are errors in both compilers (native g++/clang++ and mingw-w64).
add_compile_options(-Wall -Wextra -Werror)
# GCC 12 at -O3 reports overlapping copies inside std::string::insert that
# cannot happen (a known false positive of its -Wrestrict in libstdc++).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
