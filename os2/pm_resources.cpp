// The program's string table and menus (ProgramResources, bound in by the program) and the
// conversion of their code page 850 texts to the UTF-8 that GTK shows.
#include "os2/pm_internal.h"

#include <algorithm>
#include <cstring>
#include <glib.h>

LONG WinLoadString(HAB, HMODULE, ULONG id, LONG size, PSZ buffer) {
    if (size <= 0 || buffer == nullptr) {
        return 0;
    }
    for (ULONG index = 0; index < ProgramResources.stringCount; ++index) {
        const RESSTRING& entry = ProgramResources.strings[index];
        if (entry.id == id) {
            size_t length = std::min(std::strlen(entry.text), static_cast<size_t>(size - 1));
            std::memcpy(buffer, entry.text, length);
            buffer[length] = '\0';
            return static_cast<LONG>(length);
        }
    }
    return 0;
}

const RESMENU* PmFindMenu(ULONG id) {
    for (ULONG index = 0; index < ProgramResources.menuCount; ++index) {
        if (ProgramResources.menus[index].id == id) {
            return &ProgramResources.menus[index];
        }
    }
    return nullptr;
}

// Text that already is UTF-8 (as a script's result on Linux is) stays as it is; anything else
// is read as code page 850.
char* PmDisplayText(PCSZ text) {
    if (g_utf8_validate(text, -1, nullptr)) {
        return g_strdup(text);
    }
    char* converted = g_convert(text, -1, "UTF-8", "CP850", nullptr, nullptr, nullptr);
    return converted != nullptr ? converted : g_utf8_make_valid(text, -1);
}
