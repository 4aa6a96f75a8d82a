// A library with none of the suite's entries.
extern "C" __attribute__((visibility("default"))) int BriselSiblingEmpty() { return 0; }
