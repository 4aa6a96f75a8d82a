// The package's version note, readable from the file without loading it.
// (Filled in with the version reader; for now only the project version string.)
extern "C" const char brisel_package_version[] = BRISEL_VERSION_STRING;
