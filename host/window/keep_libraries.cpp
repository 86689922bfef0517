#include "host/window/keep_libraries.h"

#if defined(__SANITIZE_ADDRESS__)
#define ROSETTE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ROSETTE_LEAK_CHECKED 1
#endif
#endif

#ifdef ROSETTE_LEAK_CHECKED
#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#endif

namespace rosette::window {

#ifdef ROSETTE_LEAK_CHECKED
namespace {

int keep(dl_phdr_info* info, std::size_t, void*) {
    // A handle never closed, on a library already loaded: it cannot be unloaded now.
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        (void)dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

void keep_libraries_loaded_under_leak_checker() { (void)dl_iterate_phdr(keep, nullptr); }
#else
void keep_libraries_loaded_under_leak_checker() {}
#endif

}  // namespace rosette::window
