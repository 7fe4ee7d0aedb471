// What the window tests need beyond the common test main: the font
// substitutions and the background tile the program sets up at start.
#include "UiTestSupport.h"

#include "core/qvVars.h"
#include "ui/Painting.h"

#include <gtest/gtest.h>

namespace {

class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        InstallFontSubstitutions();
        BackgroundTile = BuildBackgroundTile();
    }
};

[[maybe_unused]] const ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

} // namespace
