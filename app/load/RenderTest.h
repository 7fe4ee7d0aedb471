// The quick check of a machine's GL and disk load (--render-test SECONDS).
#pragma once

#include "core/LoadProfile.h"

// Opens the render window with the threads of `load` running as in a run
// (its profile, full screen or not, its brightness: the command, carried
// out at start-up, passes the program's chosen load), closes it after
// `seconds`, prints one line "frames=N memory=N disk=N cpu=X.XX profile=P threads=N vector=N
// memory_bytes=N disk_bytes_synced=N disk_bytes_read=N
// disk_bytes_written=N" on stdout (the video profile: "profile=video
// decoder=NAME hardware=0|1 frames=N dropped=N loops=N cpu=X.XX", the
// frames shown and dropped and the loops played over the test; a clip
// that cannot play or stops playing fails it with its line on stderr; the
// web profile: "profile=web pages=N failed=N engine=VERSION crashes=N
// scrolls=N cpu=X.XX", the pages loaded and failed on the schedule, the
// engine's version without spaces, "Chromium/102.0.5005.177,QtWebEngine/6.4.2") (cpu: CPU seconds of the
// whole process per wall-clock second over the test; profile: max, heavy
// or light; threads: the load threads started, the render thread
// included; vector, memory_bytes: the companions' vector blocks and the
// bytes their sweeps read and wrote; disk_bytes_synced: load-file bytes
// synced to the device; disk_bytes_read, disk_bytes_written: what the
// load read from the device past the page cache and wrote to it, the
// read file included) and returns 0.  A render window that cannot draw
// (no usable OpenGL context; its message shown once) ends it at once with
// 1 and no line on stdout.  A
// quit signal (SIGTERM, SIGINT, SIGHUP) ends it early with its exit
// status, 128 + the signal.
int RenderTestCommand(int seconds, const LoadSettings& load);

// CPU seconds per wall-clock second between two samples of the process's
// user and system time and the wall clock, all in microseconds; 0 when no
// time passed.
double CpuPerWallSecond(long long cpuMicrosBefore, long long cpuMicrosAfter, long long wallMicrosBefore,
                        long long wallMicrosAfter);
