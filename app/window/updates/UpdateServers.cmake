# The addresses the program updates use are settings of the build. Each one
# can be replaced when ToneBench runs by the environment variable named in
# UpdateServers.h (docs/updates-and-local-servers.md).
set(TB_UPDATE_INFO_URL "http://update.kelvo.example" CACHE STRING
    "Base address of the update information (version and release notes)")
set(TB_RELEASE_PACKAGE_URL "https://download.kelvo.example" CACHE STRING
    "Base address of the release program packages (HTTPS)")
set(TB_TEST_PACKAGE_URL "https://download-test.kelvo.example" CACHE STRING
    "Base address of the test program packages (HTTPS)")
set(TB_PACKAGE_OPENER "" CACHE STRING
    "Absolute path of the program that hands a package to the installer; empty: /usr/bin/open on macOS, the program folder's 'open' elsewhere")

# Only the one source that reads them is rebuilt when they change.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/UpdateServers.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TB_UPDATE_INFO_URL="${TB_UPDATE_INFO_URL}"
  TB_RELEASE_PACKAGE_URL="${TB_RELEASE_PACKAGE_URL}"
  TB_TEST_PACKAGE_URL="${TB_TEST_PACKAGE_URL}"
  TB_PACKAGE_OPENER="${TB_PACKAGE_OPENER}")
