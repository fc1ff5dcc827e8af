#include "sockets_layer.h"

#include <wx/socket.h>

bool InitSocketsLayer() {
    return wxSocketBase::Initialize();
}
