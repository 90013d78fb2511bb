#pragma once

namespace fenwa::test {

// Call before a test opens an OpenGL context: keeps the system's GL drivers loaded so that
// their process-long caches are attributed to them (and suppressed) by the leak checker.
void keep_gl_drivers_loaded();

} // namespace fenwa::test
