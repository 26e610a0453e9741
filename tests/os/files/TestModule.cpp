// A loadable module for the module tests: exports one function and no module entry.
extern "C" __attribute__((visibility("default"))) int HalvornTestModuleAnswer()
{
    return 42;
}
