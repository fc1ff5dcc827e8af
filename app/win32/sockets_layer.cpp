#include "sockets_layer.h"

#include <winsock2.h>

bool InitSocketsLayer() {
    const WORD wanted = MAKEWORD(1, 1);
    WSADATA data{};
    if (WSAStartup(wanted, &data) != 0) {
        return false;
    }
    if (data.wVersion != wanted) {
        WSACleanup();
        WSASetLastError(WSAVERNOTSUPPORTED);
        return false;
    }
    return true;
}
