// keljpeg's output files: written under a temporary name beside their own and renamed into
// place, so that a failure never leaves a partial or emptied file under the name asked for.
#pragma once
#include <functional>
#include <string>

// Has `write` write the file it is given, then renames that file to `path`. Both return nullptr
// or what went wrong; a reason that comes from the system is kept in `reason`.
const char* ReplaceFile(const std::string& path,
                        const std::function<const char*(const char* temporaryPath)>& write,
                        std::string* reason);
