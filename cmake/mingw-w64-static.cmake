# Read after CMake's own Windows-GNU settings, which put import libraries (.dll.a) first:
# mingw-w64's zlib has both, and finding libz.dll.a would make every program need zlib1.dll.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
