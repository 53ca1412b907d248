// The subcommands of keljpeg. Each takes the arguments after its own name and returns the exit
// status: 0 success, 1 a file that could not be converted, 2 a usage error.
#pragma once

int RunDecodeCommand(int argumentCount, char** arguments);
int RunEncodeCommand(int argumentCount, char** arguments);

// Prints the usage line on standard error and returns 2.
int PrintUsage();
