// A loadable module with a module entry that answers HALVORN_ENTRY_ANSWER and remembers the
// handle it was given.
static void* g_entryHandle = nullptr;

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void* libraryHandle)
{
    g_entryHandle = libraryHandle;
    return HALVORN_ENTRY_ANSWER;
}

extern "C" __attribute__((visibility("default"))) void* HalvornTestEntryHandle()
{
    return g_entryHandle;
}
