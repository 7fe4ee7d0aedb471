// The quick check of a machine's GL and disk load (--render-test SECONDS).
#pragma once

// Opens the render window with the render and load threads running as in
// a run, closes it after `seconds`, prints one line
// "frames=N memory=N disk=N cpu=X.XX" on stdout (cpu: CPU seconds of the
// whole process per wall-clock second over the test) and returns 0.  A
// quit signal (SIGTERM, SIGINT, SIGHUP) ends it early with its exit
// status, 128 + the signal.
int RenderTestCommand(int seconds);

// CPU seconds per wall-clock second between two samples of the process's
// user and system time and the wall clock, all in microseconds; 0 when no
// time passed.
double CpuPerWallSecond(long long cpuMicrosBefore, long long cpuMicrosAfter, long long wallMicrosBefore,
                        long long wallMicrosAfter);
