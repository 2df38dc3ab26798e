# nlohmann/json (header-only, from the system) and GoogleTest.

# Expose only the nlohmann header folder, never the host's whole /usr/include:
# the cross build must not pick up Linux headers.
find_path(ZVX_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ZVX_JSON_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${ZVX_JSON_INCLUDE})
if(NOT EXISTS ${ZVX_JSON_INCLUDE}/nlohmann)
  file(CREATE_LINK ${ZVX_NLOHMANN_DIR}/nlohmann ${ZVX_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(zvx_json INTERFACE)
target_include_directories(zvx_json SYSTEM INTERFACE ${ZVX_JSON_INCLUDE})

if(ZVX_TESTS)
  if(WIN32)
    # Debian's googletest package ships the sources; the cross build compiles them.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
