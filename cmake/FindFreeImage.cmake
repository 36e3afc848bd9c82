# FreeImage ships no CMake package: find its library and header and give them as the imported
# target FreeImage::FreeImage.
find_library(FREEIMAGE_LIBRARY NAMES freeimage)
find_path(FREEIMAGE_INCLUDE_DIR NAMES FreeImage.h)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(FreeImage REQUIRED_VARS FREEIMAGE_LIBRARY FREEIMAGE_INCLUDE_DIR)
if(FreeImage_FOUND AND NOT TARGET FreeImage::FreeImage)
  add_library(FreeImage::FreeImage UNKNOWN IMPORTED)
  set_target_properties(FreeImage::FreeImage PROPERTIES
    IMPORTED_LOCATION "${FREEIMAGE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FREEIMAGE_INCLUDE_DIR}")
endif()
mark_as_advanced(FREEIMAGE_LIBRARY FREEIMAGE_INCLUDE_DIR)
