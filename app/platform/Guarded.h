// Qt event and paint handlers run inside Qt's event dispatch: nothing may
// escape them.  Guarded runs a handler's body and reports what it threw.
#pragma once

#include "platform/Diag.h"

#include <exception>

template <class F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        Diag("%s: %s", what, e.what());
    } catch (...) {
        Diag("%s failed", what);
    }
}
