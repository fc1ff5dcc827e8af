#include "exporter_log.h"

#include <unistd.h>

void Log(const std::string& text) {
    const std::string line = "tarrowin-exporter: " + text + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t step = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (step <= 0) {
            return;
        }
        written += static_cast<std::size_t>(step);
    }
}
