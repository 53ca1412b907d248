// Counts every allocation of the program: every operator new and every malloc, calloc and
// realloc (the latter through the linker's --wrap, which the test executable must pass).
#pragma once

// The number of allocations since the program started.
int AllocationCount();
