# What `cmake --install` gives a module team: the runtime package, the three ancestors and the embeddable
# stand-in server as shared libraries with a CMake package (find_package(Brisel) with the imported targets
# Brisel::BriselComponentsRt, Brisel::BriselGnNorma, Brisel::BriselGnNrmse, Brisel::BriselGnProce and
# Brisel::BriselServer), their headers under include/brisel, the stand-ins of the sibling libraries in
# lib (where programs look for them: <program folder>/../lib) and brisel-appserver in bin.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRISEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/brisel)
set(BRISEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brisel)

set(_exported BriselComponentsRt)
foreach(t BriselGnNorma BriselGnNrmse BriselGnProce BriselServer)
  if(TARGET ${t})
    list(APPEND _exported ${t})
  endif()
endforeach()
# Installed side by side, each library finds the others in its own folder.
set_target_properties(${_exported} PROPERTIES INSTALL_RPATH "$ORIGIN")
# The headers need C++20 (defaulted comparisons, concepts): a program that links a target gets it.
foreach(t ${_exported})
  target_compile_features(${t} PUBLIC cxx_std_20)
endforeach()

install(TARGETS ${_exported} EXPORT BriselTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${BRISEL_INSTALL_INCLUDEDIR})
if(TARGET brisel-appserver)
  install(TARGETS brisel-appserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(name BSvParams BSvError BSvCorreo BSvManRepo BSvrGrafica BSvNota BSvGnFunci bsvsrlocal BSvEnlace)
  if(TARGET sibling_${name})
    install(TARGETS sibling_${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()

# Headers keep their paths from src/ ("platform/core/Exceptions.h") and the server's from server/
# ("lib/EmbeddedServer.h"), as the sources include them. The loopback web-service endpoints are for
# tests only, and the Designer plugin has no public headers.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${BRISEL_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h"
        PATTERN "soap/testing" EXCLUDE
        PATTERN "design" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/server/lib/ DESTINATION ${BRISEL_INSTALL_INCLUDEDIR}/lib
        FILES_MATCHING PATTERN "*.h")

install(EXPORT BriselTargets NAMESPACE Brisel:: DESTINATION ${BRISEL_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BriselConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/BriselConfig.cmake
                              INSTALL_DESTINATION ${BRISEL_INSTALL_CMAKEDIR}
                              PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BriselConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BriselConfig.cmake ${PROJECT_BINARY_DIR}/BriselConfigVersion.cmake
        DESTINATION ${BRISEL_INSTALL_CMAKEDIR})
