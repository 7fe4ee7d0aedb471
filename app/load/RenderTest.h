// The quick check of a machine's GL and disk load (--render-test SECONDS).
#pragma once

// Opens the render window with the render and load threads running as in
// a run, closes it after `seconds`, prints one line
// "frames=N memory=N disk=N" on stdout and returns 0.
int RenderTestCommand(int seconds);
