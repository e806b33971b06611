// Sanitizer build: the GL driver is unloaded before the leak checker runs at exit, which
// leaves its own allocations without a module name to suppress them by. Every loaded driver
// module is kept resident so that the suppressions in tests/sanitizer/lsan.supp can name it.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "app/BuildModeHooks.h"

namespace {
int pinDriverModule(dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr) {
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}
}  // namespace

void afterWindowCreated() {
    dl_iterate_phdr(pinDriverModule, nullptr);
}
