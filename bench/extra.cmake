# The formula parser is measured against muparser in the same run.
if(TARGET bench_mathparser)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MUPARSER REQUIRED IMPORTED_TARGET muparser)
  target_link_libraries(bench_mathparser PRIVATE PkgConfig::MUPARSER)
endif()
# The organisation-tree benchmark measures the framework's tree module too.
if(TARGET bench_arbol AND TARGET BriselGnNorma)
  target_link_libraries(bench_arbol PRIVATE BriselGnNorma)
endif()
