// The keyboard operations: what the linked backend reads. Beside the grid, not
// in it, so that the grid needs nothing of the backends that show it.
#include "screen/backend.h"
#include "grid/console.h"

int key_waiting() { return backend_key_waiting(); }

int get_key_byte() { return backend_get_key_byte(); }
