# The Windows build's suites. They run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
add_executable(portable_tests ${VARNEL_PORTABLE_TEST_SOURCES})
target_link_libraries(portable_tests PRIVATE varnel_core GTest::gmock GTest::gtest_main)
varnel_add_test_program(portable_tests)

add_executable(win32_file_system_tests platform/win32/FileSystemTest.cpp platform/FileSystemContract.cpp)
target_link_libraries(win32_file_system_tests PRIVATE varnel_core_internals GTest::gmock GTest::gtest_main)
varnel_add_test_program(win32_file_system_tests)

# The test finds varnel-cli.exe from its own folder: under Wine the build tree's
# Linux paths mean nothing.
file(RELATIVE_PATH cli_from_tests ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_BINARY_DIR}/cli/varnel-cli.exe)
string(REPLACE "/" "\\\\" cli_from_tests "${cli_from_tests}")
add_executable(cli_win32_tests cli/CliWin32Test.cpp)
target_link_libraries(cli_win32_tests PRIVATE varnel_core GTest::gtest_main)
target_compile_definitions(cli_win32_tests PRIVATE VARNEL_CLI_FROM_TESTS="${cli_from_tests}")
add_dependencies(cli_win32_tests varnel-cli)
varnel_add_test_program(cli_win32_tests)

# varnel-cli.exe in a real console, which Wine gives a program run in a terminal: its
# every text must reach the terminal as written.
if(VARNEL_WINE_LOADER)
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_FOUND)
        add_test(NAME cli_console_under_wine
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cli/console-under-wine ${VARNEL_WINE_LOADER}
                         $<TARGET_FILE:varnel-cli> ${CMAKE_CURRENT_BINARY_DIR}/console-under-wine)
        set_tests_properties(cli_console_under_wine PROPERTIES TIMEOUT 300)
    endif()
endif()

# The Win32 window, made from its description and checked under Wine.
add_executable(win32_window_tests ui/win32/MainFormWin32Test.cpp core/FakeFileSystem.cpp ${VARNEL_WIN32_RESOURCES})
target_link_libraries(win32_window_tests PRIVATE varnel_win32_window GTest::gtest_main)
varnel_add_test_program(win32_window_tests)

# varnel.exe driven as a person drives it, on a virtual display and in a Wine prefix of
# its own (Wine's fonts, the classic look, a Russian locale), its joined file compared
# with the Linux build's. The 64-bit build runs it; the 32-bit one shows the same
# window, and under the i386 emulator each step would take far longer.
set(VARNEL_LINUX_CLI "${PROJECT_SOURCE_DIR}/build/default/cli/varnel-cli"
    CACHE FILEPATH "The Linux build's varnel-cli, whose joined file the window's must equal")
find_program(VARNEL_XVFB_RUN xvfb-run)
find_program(VARNEL_XDOTOOL xdotool)
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND VARNEL_XVFB_RUN AND VARNEL_XDOTOOL)
    add_test(NAME window_under_wine
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32/window-under-wine $<TARGET_FILE:varnel> ${VARNEL_LINUX_CLI}
                     ${PROJECT_BINARY_DIR}/wine-window)
    set_tests_properties(window_under_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

# The application manifest in the three shipped programs, read back through the resource API.
file(RELATIVE_PATH window_from_tests ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_BINARY_DIR}/ui/win32/varnel.exe)
string(REPLACE "/" "\\\\" window_from_tests "${window_from_tests}")
file(RELATIVE_PATH viewer_from_tests ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_BINARY_DIR}/ui/win32/view/varnel-view.exe)
string(REPLACE "/" "\\\\" viewer_from_tests "${viewer_from_tests}")
add_executable(windows_manifest_tests packaging/windows/ManifestTest.cpp)
target_link_libraries(windows_manifest_tests PRIVATE GTest::gtest_main)
target_compile_definitions(windows_manifest_tests PRIVATE VARNEL_WINDOW_FROM_TESTS=L"${window_from_tests}"
                                                          VARNEL_VIEWER_FROM_TESTS=L"${viewer_from_tests}"
                                                          VARNEL_CLI_FROM_TESTS=L"${cli_from_tests}")
add_dependencies(windows_manifest_tests varnel varnel-view varnel-cli)
varnel_add_test_program(windows_manifest_tests)

# The zip and the MSI: reproducible, signable, and installed, upgraded, run and
# uninstalled in a Wine prefix of their own.
find_program(VARNEL_WIXL wixl)
if(VARNEL_WIXL AND VARNEL_WINE_LOADER)
    add_test(NAME windows_packages
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/packages-under-wine
                     ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${CMAKE_SYSTEM_PROCESSOR}
                     ${VARNEL_LINUX_CLI} ${VARNEL_WINE_LOADER} ${PROJECT_BINARY_DIR}/packages-test)
    set_tests_properties(windows_packages PROPERTIES TIMEOUT 900)
endif()

# varnel-view.exe's window, made from its description and driven through its messages.
add_executable(win32_view_window_tests ui/win32/ViewWindowWin32Test.cpp ${VARNEL_WIN32_VIEW_RESOURCES})
target_link_libraries(win32_view_window_tests PRIVATE varnel_win32_view GTest::gtest_main)
varnel_add_test_program(win32_view_window_tests)

# The viewer's window timed under Wine (bench/view-win32-bench); not a test.
add_executable(view_win32_bench ${PROJECT_SOURCE_DIR}/bench/win32/ViewWindowBench.cpp ${VARNEL_WIN32_VIEW_RESOURCES})
target_link_libraries(view_win32_bench PRIVATE varnel_win32_view)
target_link_options(view_win32_bench PRIVATE -municode)
