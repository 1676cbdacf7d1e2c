// A loadable module that is no extension: it exports no class registry.
extern "C" __attribute__((visibility("default"))) int orvane_test_plain_module() { return 1; }
