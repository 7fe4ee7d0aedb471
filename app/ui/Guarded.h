// Qt event and paint handlers run inside Qt's event dispatch: nothing may
// escape them.  Guarded runs a handler's body and reports what it threw.
#pragma once

#include <cstdio>
#include <exception>

template <class F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: %s: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "quorvel: %s failed\n", what);
    }
}
