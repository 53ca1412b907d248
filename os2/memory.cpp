// DosFreeMem for the memory that the platform's services hand out with malloc.
#include "os2/dos_internal.h"
#include <cstdlib>

APIRET DosFreeMem(PVOID memory) {
    OsLayerCall call;
    if (memory == nullptr) {
        return ERROR_INVALID_ADDRESS;
    }
    free(memory);
    return NO_ERROR;
}
