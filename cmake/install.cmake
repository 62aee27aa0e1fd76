# Install layout and CMake package of Quorvel.dll:
#   bin/Quorvel.dll, bin/qvctl.exe, lib/<import library>, include/quorvel/quorvel.h,
#   lib/cmake/Quorvel/QuorvelConfig.cmake and QuorvelConfigVersion.cmake.
# The config file is written by hand rather than by install(EXPORT): the DLL's static parts are
# linked into it privately and are nothing a consumer links.
include(CMakePackageConfigHelpers)

set(QUORVEL_PACKAGE_DIR lib/cmake/Quorvel)

install(TARGETS Quorvel RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(TARGETS qvctl RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/include/quorvel/quorvel.h DESTINATION include/quorvel)

# Two steps: the helper resolves the install prefix, then the file names come from the target
# itself, so the config follows whatever the DLL and its import library are called.
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuorvelConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake.gen
                              INSTALL_DESTINATION ${QUORVEL_PACKAGE_DIR})
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake
     INPUT ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake.gen)
# The version file also refuses a consumer whose pointers are not 32 bits wide.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuorvelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake
              ${CMAKE_BINARY_DIR}/package/QuorvelConfigVersion.cmake
        DESTINATION ${QUORVEL_PACKAGE_DIR})
