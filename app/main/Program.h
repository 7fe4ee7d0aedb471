// The program proper, run by the entry once the command line has been read
// (--help and --version are answered before it): the commands that need no
// window, the start-up and the windows.  Returns the exit status.
#pragma once

struct CommandLineOptions;

int RunProgram(int argc, char** argv, const CommandLineOptions& options);
