# The Windows test programs: the Qt-free suites that apply to Windows, built
# with mingw and run under Wine (CMAKE_CROSSCOMPILING_EMULATOR), one ctest
# entry per suite since every Wine process costs a start of its own.
enable_testing()
set(gtest_disable_pthreads OFF)
set(INSTALL_GTEST OFF)
set(BUILD_GMOCK OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_property(DIRECTORY /usr/src/googletest PROPERTY COMPILE_OPTIONS "")

add_library(velmora_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/temp_folder.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/support/loopback_servers.cpp)
target_include_directories(velmora_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
# Wine shows the host's root as drive Z:.
target_compile_definitions(velmora_test_support PUBLIC
  VELMORA_FIXTURES="Z:${CMAKE_SOURCE_DIR}/tests/fixtures")
target_link_libraries(velmora_test_support PUBLIC velmora_core gtest ws2_32)

set(VELMORA_WINDOWS_SUITES
  app/app_settings_test app/feature_settings_test app/first_run_test app/settings_test
  data/json_document_test data/program_text_test data/regex_matcher_test data/text_extract_test
  history/history_database_test history/history_time_test history/history_writer_test
  history/trend_queries_test
  hotlist/hot_row_test
  net/encodings_test net/endpoints_test net/header_ops_test net/http_forms_test
  platform/file_digest_test platform/file_io_win32_test platform/ini_file_test
  platform/registry_store_test platform/registry_store_win32_test platform/worker_threads_test
  update/cipher_routine_test update/config_signature_test update/install_step_test
  update/release_signature_fixture_test update/remote_config_test update/safe_unpack_test
  windows/age_text_test windows/dock_rules_test windows/main_window_layout_test
  windows/trend_chart_scale_test windows/trend_reading_test)
# Cases about the Linux side of a seam, whose Windows side has a suite of its
# own (*_win32_test).
set(VELMORA_WINDOWS_SKIP_registry_store_test --gtest_filter=-RegistryStoreDefaultFile.*)
# Windows refuses to delete a file another handle holds open, so a history
# file cannot vanish under the running writer there.
set(VELMORA_WINDOWS_SKIP_history_writer_test
    --gtest_filter=-HistoryWriterTest.AFileDeletedWhileRunningIsStartedAgain)
# Wire details that are WinHTTP's own, not the forms': it places Host and the
# session's User-Agent after the caller's lines, writes "Name: value" with a
# space and an empty "Cookie: " line, and sends proxy credentials only when
# the proxy asks. Wine 8 also fails a POST answered by a redirect.
set(VELMORA_WINDOWS_SKIP_http_forms_test
    --gtest_filter=-HttpForms.DefaultHeaderBlocksOnTheWire:HttpForms.CallerHeadersReplaceDefaultsAndAreCapitalised:HttpForms.CookiesSentPerForm:HttpForms.RedirectedPostFollowsThePlatformRules:HttpForms.ProxySeesAbsoluteFormAndCredentials)
# Unix modes: Windows keeps none.
set(VELMORA_WINDOWS_SKIP_safe_unpack_test
    --gtest_filter=-SafeUnpack.TheProgramIsExecutableAndNoFileIsWritableByOthers)
foreach(suite ${VELMORA_WINDOWS_SUITES})
  get_filename_component(name ${suite} NAME)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/${suite}.cpp)
  target_link_libraries(${name} PRIVATE velmora_test_support velmora_cli_commands gtest_main)
  add_test(NAME ${name} COMMAND ${name} ${VELMORA_WINDOWS_SKIP_${name}})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
endforeach()

# The install step replaces a running stand-in of the program.
add_executable(install_step_helper ${CMAKE_SOURCE_DIR}/tests/support/install_step_helper.cpp)
target_link_libraries(install_step_helper PRIVATE velmora_core)
target_compile_definitions(install_step_test PRIVATE
  VELMORA_INSTALL_HELPER="Z:$<TARGET_FILE:install_step_helper>")
add_dependencies(install_step_test install_step_helper)
target_link_libraries(install_step_test PRIVATE velmora_minizip_zip)

# The unpack suite archives with zip.c; no Windows program can make a link
# under Wine, so a run folder with host links in it (Wine shows them as
# reparse points) is made afresh before each run.
target_link_libraries(safe_unpack_test PRIVATE velmora_minizip_zip)
set(velmora_linked_run ${CMAKE_BINARY_DIR}/unpack-linked-run)
add_test(NAME unpack_linked_run_setup
         COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1/run\" \"$1/elsewhere\" && printf %s \"the user's\" >\"$1/elsewhere/settings.ini\" && ln -s \"$1/elsewhere\" \"$1/run/plugins\" && ln -s \"$1/elsewhere/settings.ini\" \"$1/run/settings.ini\""
                 sh ${velmora_linked_run})
set_tests_properties(unpack_linked_run_setup PROPERTIES FIXTURES_SETUP unpack_linked_run)
set_tests_properties(safe_unpack_test PROPERTIES FIXTURES_REQUIRED "wine;unpack_linked_run"
                     ENVIRONMENT "VELMORA_LINKED_RUN=Z:${velmora_linked_run}")

# Nothing of Wine stays running after the suites: its server is waited for.
add_test(NAME wine_prefix_down COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --wait-server)
set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine)

# velmora-cli.exe against loopback servers that a Linux build of the same
# tree runs (Debian has no OpenSSL for mingw, so no HTTPS server can live in
# a Windows test program).
set(VELMORA_LINUX_BUILD "" CACHE PATH
    "A Linux build of this tree (sample-sources, velmora-cli) for the Wine suites' servers")
if(VELMORA_LINUX_BUILD)
  # The suites that script HTTPS sample sources ask the Linux build's
  # sample-sources to run them (tests/support/remote_sample_server.cpp).
  set(control_file ${CMAKE_BINARY_DIR}/sample-control.port)
  add_library(velmora_remote_samples STATIC
    ${CMAKE_SOURCE_DIR}/tests/support/remote_sample_server.cpp
    ${CMAKE_SOURCE_DIR}/tools/sample-sources/sample_source_addresses.cpp)
  target_include_directories(velmora_remote_samples PUBLIC ${CMAKE_SOURCE_DIR}/tools/sample-sources)
  target_compile_definitions(velmora_remote_samples PRIVATE
    VELMORA_SAMPLE_CONTROL_FILE="Z:${control_file}")
  target_link_libraries(velmora_remote_samples PUBLIC velmora_test_support)
  add_test(NAME sample_control_up
           COMMAND ${CMAKE_SOURCE_DIR}/tests/support/sample_control.sh start
                   ${VELMORA_LINUX_BUILD}/tools/sample-sources/sample-sources ${control_file})
  set_tests_properties(sample_control_up PROPERTIES FIXTURES_SETUP sample_control)
  add_test(NAME sample_control_down
           COMMAND ${CMAKE_SOURCE_DIR}/tests/support/sample_control.sh stop ${control_file})
  set_tests_properties(sample_control_down PROPERTIES FIXTURES_CLEANUP sample_control)
  foreach(suite alerts/keyword_alerts_test hotlist/hot_sources_test update/downloader_test)
    get_filename_component(name ${suite} NAME)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/${suite}.cpp)
    target_link_libraries(${name} PRIVATE velmora_remote_samples velmora_cli_commands gtest_main)
    add_test(NAME ${name} COMMAND ${name} ${VELMORA_WINDOWS_SKIP_${name}})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "wine;sample_control")
  endforeach()

  add_test(NAME velmora_cli_wine_test
           COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/velmora_cli_wine_test.sh ${VELMORA_LINUX_BUILD}
                   ${CMAKE_BINARY_DIR}/wine-run.sh $<TARGET_FILE:velmora-cli>)
  set_tests_properties(velmora_cli_wine_test PROPERTIES FIXTURES_REQUIRED wine)
endif()
