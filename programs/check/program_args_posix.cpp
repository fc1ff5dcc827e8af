#include "program_args.h"

// argv[0] may be missing altogether when a caller execs us with an empty argument list.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    if (argc <= 1) {
        return {};
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}
