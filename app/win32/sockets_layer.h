#pragma once

// Starts the system's sockets layer, version 1.1, as the class library of the original
// program did. False when it is not available; a started layer ends with the process.
bool InitSocketsLayer();
