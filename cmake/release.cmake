# What a release needs: version resources for zonkel-vx.dll and vextra-local.exe from the project
# version, the release zip (`--target package`: zonkel-vx-<version>-win32-<abi>-<sdk>.zip), and the
# switch from the stand-in SDK to the game's own SDK for a build for the real game (msvc-x86
# preset).

# Empty: the module links the project's stand-in SDK (what this project builds and tests).
# Set: the folder of the game's own SDK, with include/ and lib/trelvo-sdk.lib.
set(ZVX_SDK_DIR "" CACHE PATH "Folder of the game's own SDK (include/, lib/trelvo-sdk.lib); empty: the stand-in SDK")

if(NOT WIN32)
  return()
endif()

enable_language(RC)

# zvx_version_resource(<target> <file name> <description> VFT_DLL|VFT_APP)
function(zvx_version_resource target filename description filetype)
  set(ZVX_RC_NAME ${target})
  set(ZVX_RC_FILENAME ${filename})
  set(ZVX_RC_DESCRIPTION ${description})
  set(ZVX_RC_FILETYPE ${filetype})
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

zvx_version_resource(zonkel-vx zonkel-vx.dll "Vextra effects for Zonkel" VFT_DLL)
zvx_version_resource(vextra-local vextra-local.exe "Local stand-in for the Vextra desktop client" VFT_APP)

if(ZVX_SDK_DIR)
  find_library(ZVX_SDK_IMPORT_LIBRARY trelvo-sdk PATHS ${ZVX_SDK_DIR}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ZVX_SDK_IMPORT_LIBRARY)
    message(FATAL_ERROR "ZVX_SDK_DIR is ${ZVX_SDK_DIR}, but it holds no lib/trelvo-sdk.lib")
  endif()
  add_library(zvx_sdk_game UNKNOWN IMPORTED)
  set_target_properties(zvx_sdk_game PROPERTIES IMPORTED_LOCATION ${ZVX_SDK_IMPORT_LIBRARY}
                                                INTERFACE_INCLUDE_DIRECTORIES ${ZVX_SDK_DIR}/include)
  target_link_libraries(zvx_logic PUBLIC zvx_sdk_game)
endif()

# The zip holds exactly the module, vextra-local, the user guide and the licence, at its top;
# the programs without their debug information (the import library of the DLL stays out).
install(TARGETS zonkel-vx vextra-local RUNTIME DESTINATION . ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zonkel-vx)
set(CPACK_PACKAGE_VENDOR "zonkel-vx contributors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The name says which game's SDK the module loads against, for the streamer who picks a zip: a
# C++ SDK ties its plug-ins to its compiler's ABI. The GCC build against the stand-in SDK is
# for the simulated game (what this project builds and tests); the Visual C++ build against
# the game's own SDK is for the real game.
if(MSVC)
  set(zvx_abi msvc-abi)
else()
  set(zvx_abi mingw-abi)
endif()
if(ZVX_SDK_DIR)
  set(zvx_sdk game-sdk)
else()
  set(zvx_sdk standin-sdk-zonkel-sim)
endif()
set(CPACK_PACKAGE_FILE_NAME zonkel-vx-${PROJECT_VERSION}-win32-${zvx_abi}-${zvx_sdk})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
