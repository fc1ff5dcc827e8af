#pragma once

// Prepares the system's sockets layer for the toolkit. False when it is not available.
bool InitSocketsLayer();
