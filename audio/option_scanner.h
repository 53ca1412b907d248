// The player's command line: "/a" digits picks the device Ampmix00 to Ampmix08, "/v" digits
// the volume 0 to 100; anything else is passed over.
#pragma once

// Scans one argument text; options may run together ("/a2/v80") and stand inside words.
void ScanOptions(const char* text);
