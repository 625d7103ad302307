# Warnings are errors in both compilers (native g++/clang++ and mingw-w64).
add_compile_options(-Wall -Wextra -Werror)
