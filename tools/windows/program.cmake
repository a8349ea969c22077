# The clock and its tests for 64-bit Windows: the libraries' toolchain, with
# the POSIX thread model for C++, since GoogleTest locks with std::mutex,
# which mingw-w64's win32 thread model lacks. Its thread library goes into
# each program, so that no DLL of it has to travel along.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_CXX_COMPILER ${VARNELLO_WIN_TRIPLE}-g++-posix)
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")
