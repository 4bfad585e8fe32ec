# Cross build for i686 Windows with MinGW-w64, posix threads variant (std::thread and
# friends need it). Everything links statically, so each program is one file that
# needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VARNEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
