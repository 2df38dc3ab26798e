# Warnings, sanitizers and Windows link options shared by every target.

add_library(zvx_warnings INTERFACE)
target_compile_options(zvx_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wformat=2 -Wshadow -Wnon-virtual-dtor -Wcast-align)

if(ZVX_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # The module must run on machines without the MinGW runtime: everything but the
  # Windows system DLLs (and the game's SDK) is linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
