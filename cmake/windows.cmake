# The Windows build of the host's core: what runs below the window, cross-built with mingw-w64 and
# tested under Wine (scripts/windows-test.sh). Libraries Debian has no mingw build of come from
# scripts/windows-deps.sh; the window (WebView2) and the installer are not built yet.
set(QEL_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH "What scripts/windows-deps.sh built")
if(NOT EXISTS "${QEL_WINDOWS_DEPS}/.built")
  message(FATAL_ERROR "run scripts/windows-deps.sh first (no libraries in ${QEL_WINDOWS_DEPS})")
endif()

add_compile_options(-Wall -Wextra)
# One self-contained executable: no libstdc++, libgcc or winpthread DLLs beside it.
add_link_options(-static)
# Unicode wide-character Windows APIs, and nothing of the legacy headers' min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

function(qel_windows_lib name)
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${QEL_WINDOWS_DEPS}/lib/${ARGV1}"
                                           INTERFACE_INCLUDE_DIRECTORIES "${QEL_WINDOWS_DEPS}/include")
endfunction()
qel_windows_lib(qel_win_sodium libsodium.a)
set_target_properties(qel_win_sodium PROPERTIES INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
qel_windows_lib(qel_win_brotlicommon libbrotlicommon-static.a)
qel_windows_lib(qel_win_brotlidec libbrotlidec-static.a)
qel_windows_lib(qel_win_brotlienc libbrotlienc-static.a)
set_target_properties(qel_win_brotlidec qel_win_brotlienc PROPERTIES INTERFACE_LINK_LIBRARIES qel_win_brotlicommon)
qel_windows_lib(qel_win_gtest libgtest.a)
qel_windows_lib(qel_win_gtest_main libgtest_main.a)
set_target_properties(qel_win_gtest_main PROPERTIES INTERFACE_LINK_LIBRARIES qel_win_gtest)
# curl with Schannel; zlib is Debian's mingw build.
qel_windows_lib(qel_win_curl libcurl.a)
set_target_properties(qel_win_curl PROPERTIES INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
                      INTERFACE_LINK_LIBRARIES "z;bcrypt;advapi32;crypt32;ws2_32")

# nlohmann-json is headers only and Debian's work as they are; only that folder of the system's
# headers is seen, never glibc's.
set(QEL_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${QEL_HOST_HEADERS}")
file(CREATE_LINK /usr/include/nlohmann "${QEL_HOST_HEADERS}/nlohmann" SYMBOLIC)

# The platform-neutral sources, and the Windows counterparts of the POSIX ones.
set(S "${CMAKE_CURRENT_SOURCE_DIR}/src")
add_library(qel_core STATIC
  ${S}/common/files.cpp ${S}/common/json.cpp ${S}/common/tasks.cpp ${S}/common/text.cpp ${S}/common/time.cpp
  ${S}/common/windows_text_win.cpp ${S}/common/process.cpp ${S}/common/process_win.cpp ${S}/common/process_identity_win.cpp
  ${S}/shell/bridge.cpp ${S}/shell/command_registry.cpp ${S}/shell/dispatcher.cpp ${S}/shell/permissions.cpp
  ${S}/shell/plugins.cpp ${S}/shell/router.cpp
  ${S}/host/assets.cpp ${S}/host/cli.cpp ${S}/host/startup_win.cpp
  ${S}/downloads/file_names.cpp ${S}/downloads/output_file_win.cpp
  ${S}/updater/feed.cpp ${S}/updater/minisign.cpp)
target_include_directories(qel_core PUBLIC "${S}" "${QEL_GENERATED}" SYSTEM PUBLIC "${QEL_HOST_HEADERS}")
target_link_libraries(qel_core PUBLIC qel_win_sodium qel_win_brotlidec)
# The executable's path and temporary files, the in-place install, the remembered password (DPAPI).
target_sources(qel_core PRIVATE ${S}/common/os_paths_win.cpp
  ${S}/updater/install.cpp ${S}/updater/install_win.cpp
  ${S}/secure_store/remembered_password.cpp ${S}/secure_store/dpapi/dpapi_store.cpp)
target_link_libraries(qel_core PUBLIC crypt32 shell32 ole32)

# Environment variables read wide.
target_sources(qel_core PRIVATE ${S}/common/environment_win.cpp)
# The local service manager, with the known folders of the path resolver.
set(L "${S}/local_agent")
add_library(qel_local_agent STATIC ${S}/shell/webview2/webview2_paths.cpp
  ${L}/health.cpp ${L}/install.cpp ${L}/layout.cpp ${L}/lifecycle.cpp ${L}/model_task.cpp ${L}/models.cpp
  ${L}/python_runtime.cpp ${L}/runtime_log.cpp ${L}/service_record.cpp ${L}/state.cpp ${L}/status.cpp
  ${L}/digest_win.cpp ${L}/local_file_win.cpp ${L}/probe_socket_win.cpp ${L}/python_places_win.cpp)
target_link_libraries(qel_local_agent PUBLIC qel_core bcrypt ws2_32 shell32 ole32 uuid)

# Downloads, data URLs and saved bytes, over the Schannel curl.
add_library(qel_downloads STATIC
  ${S}/downloads/downloads.cpp ${S}/downloads/http_transfer.cpp ${S}/downloads/write_bytes.cpp)
target_link_libraries(qel_downloads PUBLIC qel_core qel_win_curl)

# The self-updater's check, download and plug-in, over the transfers.
add_library(qel_updater STATIC ${S}/updater/updater.cpp ${S}/updater/plugin.cpp)
target_link_libraries(qel_updater PUBLIC qel_downloads)
# The shell's plug-ins as the host registers them.
add_library(qel_shell_plugins STATIC ${S}/host/shell_plugins.cpp)
target_link_libraries(qel_shell_plugins PUBLIC qel_updater)

# The front end, embedded by the tool built for this machine (it runs during the build).
set(QEL_ASSETS_CPP "${QEL_GENERATED}/embedded_assets.cpp")
set(QEL_EMBED_TOOL "${CMAKE_BINARY_DIR}/embed_assets_host")
add_custom_command(
  OUTPUT "${QEL_EMBED_TOOL}"
  COMMAND c++ -std=c++20 -O2 "${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_assets.cpp" -o "${QEL_EMBED_TOOL}" -lbrotlienc
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_assets.cpp"
  VERBATIM)
add_custom_command(
  OUTPUT "${QEL_ASSETS_CPP}"
  COMMAND "${QEL_EMBED_TOOL}" "${QEL_WEB_DIST}" "${QEL_ASSETS_CPP}"
  DEPENDS "${QEL_EMBED_TOOL}" "${QEL_WEB_DIST}/index.html"
  COMMENT "Embedding the front end from ${QEL_WEB_DIST}"
  VERBATIM)
file(WRITE "${QEL_GENERATED}/version.cpp"
     "#include \"host/assets.h\"\nnamespace qel::host {\nconst char* app_version() { return \"${QEL_VERSION}\"; }\n}\n")
add_library(qel_embedded_assets STATIC "${QEL_ASSETS_CPP}" "${QEL_GENERATED}/version.cpp")
target_include_directories(qel_embedded_assets PUBLIC "${S}" "${QEL_GENERATED}")

# The tests that need neither a window nor a POSIX tool, one executable each, run under Wine.
if(QEL_BUILD_TESTS)
  set(T "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  add_library(qel_test_support STATIC ${T}/support/temp_dir.cpp ${T}/support/temp_dir_win.cpp)
  target_include_directories(qel_test_support PUBLIC "${T}")
  target_link_libraries(qel_test_support PUBLIC qel_core qel_embedded_assets qel_win_gtest_main qel_win_brotlienc)
  target_compile_definitions(qel_test_support PUBLIC QEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(name host_assets_test shell_permissions_test downloads_names_test updater_feed_test host_startup_test)
    add_executable(${name} ${T}/${name}.cpp)
    target_link_libraries(${name} PRIVATE qel_test_support)
  endforeach()
  # Windows counterparts of tests whose POSIX form needs a keyring or POSIX tools.
  foreach(name secure_store_test process_test updater_test)
    add_executable(${name} ${T}/${name}_win.cpp)
    target_link_libraries(${name} PRIVATE qel_test_support)
  endforeach()
  # The process tests' own child and host programs, beside the test that starts them.
  add_executable(fake_child ${T}/support/fake_child_win.cpp)
  add_executable(process_host ${T}/support/process_host_win.cpp)
  target_link_libraries(process_host PRIVATE qel_core)
  target_link_options(fake_child PRIVATE -municode)
  target_link_options(process_host PRIVATE -municode)
  add_dependencies(process_test fake_child process_host)
  # The transfer tests' servers: cpp-httplib's whole header, over Winsock.
  target_sources(qel_test_support PRIVATE ${T}/support/http_server.cpp)
  target_link_libraries(qel_test_support PUBLIC ws2_32)
  # A <name>_win.cpp beside one holds the rows only Windows has.
  foreach(name downloads_transfer_test write_bytes_test)
    add_executable(${name} ${T}/${name}.cpp ${T}/${name}_win.cpp)
    target_link_libraries(${name} PRIVATE qel_test_support qel_downloads)
  endforeach()
  target_link_libraries(updater_test PRIVATE qel_updater)
  add_executable(shell_bridge_test ${T}/shell_bridge_test.cpp)
  target_link_libraries(shell_bridge_test PRIVATE qel_test_support qel_shell_plugins)
  target_sources(qel_test_support PRIVATE ${T}/support/loopback_listener_win.cpp ${T}/support/fake_python_copy_win.cpp)
  # The local service manager's, with their <name>_win.cpp rows where there are some.
  foreach(name local_agent_layout_test local_agent_runtime_log_test local_agent_health_test local_agent_models_test)
    file(GLOB win_rows CONFIGURE_DEPENDS "${T}/${name}_win.cpp")
    add_executable(${name} ${T}/${name}.cpp ${win_rows})
    target_link_libraries(${name} PRIVATE qel_test_support qel_local_agent)
  endforeach()
  # The dispatcher with the native commands registered: the local service manager's, the transfers'.
  add_executable(shell_dispatch_test ${T}/shell_dispatch_test.cpp ${S}/host/commands.cpp)
  target_link_libraries(shell_dispatch_test PRIVATE qel_test_support qel_local_agent qel_downloads)
  # Interpreters, the packaged runtime and the service against fake_python.exe, built beside them.
  add_executable(fake_python ${T}/support/fake_python_win.cpp)
  target_link_libraries(fake_python PRIVATE ws2_32)
  target_link_options(fake_python PRIVATE -municode)
  foreach(name local_agent_python_test local_agent_service_test)
    add_executable(${name} ${T}/${name}_win.cpp)
    target_link_libraries(${name} PRIVATE qel_test_support qel_local_agent)
    add_dependencies(${name} fake_python)
  endforeach()
endif()
