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
# The document-service benchmark runs against the loopback stand-in of the storage service.
if(TARGET bench_docsvc AND TARGET brisel_soap_testing)
  target_link_libraries(bench_docsvc PRIVATE brisel_soap_testing)
endif()
# The sample screen's start is measured on the sample program's own screen.
if(TARGET bench_demo_start AND TARGET brisel_demo_screen)
  target_link_libraries(bench_demo_start PRIVATE brisel_demo_screen)
endif()
# The process screen's start is measured on a screen derived from the process form.
if(TARGET bench_process_start AND TARGET BriselGnProce)
  target_link_libraries(bench_process_start PRIVATE BriselGnProce)
endif()
# The text export is the ancestors' framework's.
if(TARGET bench_text_export AND TARGET BriselGnNorma)
  target_link_libraries(bench_text_export PRIVATE BriselGnNorma)
endif()
# The start of a screen derived from the master form without company.
if(TARGET bench_nocompany_start AND TARGET BriselGnNrmse)
  target_link_libraries(bench_nocompany_start PRIVATE BriselGnNrmse)
endif()
# The error log of a batch run is the framework's data module.
if(TARGET bench_errorlog AND TARGET BriselGnNorma)
  target_link_libraries(bench_errorlog PRIVATE BriselGnNorma)
endif()
