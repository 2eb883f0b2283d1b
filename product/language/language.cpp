// A language library of the product (MarquettaENU.dll, ...): the product loads the one of its
// interface language. The stand-in only says which language it is.
#define DV_EXPORT extern "C" __attribute__((visibility("default")))

DV_EXPORT unsigned short MarquettaLanguage() {
    return DV_LANGID;
}
