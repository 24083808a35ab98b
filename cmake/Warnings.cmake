# Warnings for the project's own code; third-party headers are included as system headers.
add_library(pendra_warnings INTERFACE)
target_compile_options(pendra_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                 -Wold-style-cast -Wcast-align -Woverloaded-virtual)
if(PENDRA_WARNINGS_AS_ERRORS)
  target_compile_options(pendra_warnings INTERFACE -Werror)
endif()

set(PENDRA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
