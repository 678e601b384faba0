// A library that loads but has no application entry.
extern "C" __attribute__((visibility("default"))) int veltrix_not_the_entry()
{
    return 0;
}
