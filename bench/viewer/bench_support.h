// What the viewer benchmark's measurements share: the clock, starting and stopping the programs
// it measures, their memory, a free port, medians and percentiles.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The folder of the benchmark's own binary, where kelvano and camserver are built beside it,
// and the folder it works in (frames, the video pipe, the programs' messages).
extern std::string BinaryFolder;
extern std::string WorkFolder;

// Nanoseconds on the steady clock.
int64_t Now();
void SleepUntil(int64_t nanoseconds);

// Starts the program with these arguments (the first its path), standard output to /dev/null
// and standard error to `errors` when one is given, in this process's environment with
// `setting` ("NAME=value") in place of the variable of its name; 0 when it could not be started.
pid_t Start(const std::vector<std::string>& arguments, const std::string& errors = "",
            const std::string& setting = "");
// Ends a program started here, by its PID, and waits for it.
void Stop(pid_t process);

// A field of /proc/PID/status (VmRSS:, VmHWM:) in megabytes; PID 0 is this process.
double StatusMegabytes(pid_t process, const char* field);

// A loopback port that nobody listens on just now.
int FreePort();

// The processor's model and the number of processors, from /proc/cpuinfo.
std::string ProcessorModel();

// The value below which `share` of the values lie (0.5 the median); 0 for none.
double Percentile(std::vector<double> values, double share);

// A text file's contents; empty when it cannot be read.
std::string FileText(const std::string& path);

// A frame behind the part header that the camera server's pipe carries.
std::string PipePart(const std::vector<uint8_t>& frame);
