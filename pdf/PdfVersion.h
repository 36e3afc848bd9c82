// The library's version. The build reads it from here, so the CMake package and the
// pkg-config module installed with the library carry the same number.
#ifndef PDF_VERSION_H
#define PDF_VERSION_H

#define KESTIN_VERSION_MAJOR 1
#define KESTIN_VERSION_MINOR 2
#define KESTIN_VERSION_PATCH 0
#define KESTIN_VERSION "1.2.0"

#endif
