# Cross build for x86_64 Windows with MinGW-w64, posix threads variant (std::thread and
# friends need it). Everything links statically, so each program is one file that
# needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNEL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
