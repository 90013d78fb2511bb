#include "support/gl_drivers.hpp"

#include <dlfcn.h>

#include <initializer_list>

// Mesa's drivers keep caches for the life of the process and are unloaded at exit, so their
// allocations show up as leaks from an unknown module. Keeping them loaded lets the leak checker
// name them, and these suppressions cover only them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa\n"
           "leak:libGLX_mesa\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libdrm\n"
           "leak:libglapi\n"
           // SDL's X11 video opens the session bus through libdbus, which keeps it until the
           // process ends.
           "leak:libdbus-1\n";
}

namespace fenwa::test {

void keep_gl_drivers_loaded() {
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libglapi.so.0"})
        ::dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

} // namespace fenwa::test
