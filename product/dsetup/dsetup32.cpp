// dsetup32.dll: the helper library that DSetup.dll requires beside itself. Nothing calls into
// it; DirectXSetupW only checks that it was delivered with the setup files.
#define DV_EXPORT extern "C" __attribute__((visibility("default")))

DV_EXPORT int DirectXSetupIsHelper() {
    return 1;
}
