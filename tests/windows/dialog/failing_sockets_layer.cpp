#include "app/win32/sockets_layer.h"

// The test build's sockets layer: never available, so that the start-up's failure path runs.
bool InitSocketsLayer() {
    return false;
}
