// keljpeg's output files. A regular file (or a name not yet taken) is written under a temporary
// name beside it and renamed into place, so that a failure never leaves a partial or emptied
// file under the name asked for. Anything else the name stands for (a device such as /dev/null,
// a FIFO, a terminal) is written in place: renaming over it would replace it with a file.
#pragma once
#include <functional>
#include <string>

// Has `write` write the file it is given: `path` itself when it names something other than a
// regular file, else a temporary file that is then renamed to `path`. Both return nullptr or
// what went wrong; a reason that comes from the system is kept in `reason`.
const char* ReplaceFile(const std::string& path,
                        const std::function<const char*(const char* temporaryPath)>& write,
                        std::string* reason);
