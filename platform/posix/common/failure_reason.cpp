#include "platform/posix/common/failure_reason.h"

#include <system_error>

namespace posix_platform {

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

} // namespace posix_platform
