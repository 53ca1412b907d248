// DosFreeMem for the memory that the platform's services hand out with malloc.
#include "os2/doscalls.h"
#include <cstdlib>

APIRET DosFreeMem(PVOID memory) {
    if (memory == nullptr) {
        return ERROR_INVALID_ADDRESS;
    }
    free(memory);
    return NO_ERROR;
}
