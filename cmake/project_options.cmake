# Warnings, sanitizers and Windows link options shared by every target. GCC and clang get the
# first form of each; Visual C++ (the msvc-x86 preset) the second.

add_library(zvx_warnings INTERFACE)
if(MSVC)
  target_compile_options(zvx_warnings INTERFACE /W4 /WX /permissive-)
else()
  target_compile_options(zvx_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Werror -Wformat=2 -Wshadow -Wnon-virtual-dtor -Wcast-align)
endif()

# ZVX_UBSAN_SKIP names UndefinedBehaviorSanitizer checks to leave out (a comma-separated list);
# the fuzz preset leaves out the costly ones whose faults AddressSanitizer catches anyway.
set(ZVX_UBSAN_SKIP "" CACHE STRING "UndefinedBehaviorSanitizer checks to leave out, e.g. alignment,null")
if(ZVX_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(ZVX_UBSAN_SKIP)
    add_compile_options(-fno-sanitize=${ZVX_UBSAN_SKIP})
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # The module must run on machines without the compiler's runtime DLLs: everything but the
  # Windows system DLLs (and the game's SDK) is linked in.
  if(MSVC)
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    add_link_options(-static -static-libgcc -static-libstdc++)
  endif()
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
