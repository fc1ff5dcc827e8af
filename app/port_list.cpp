#include "port_list.h"

#include <cwctype>

bool BeginsWithNoCase(const std::wstring& entry, const std::wstring& prefix) {
    if (prefix.size() > entry.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(static_cast<std::wint_t>(entry[i])) !=
            std::towlower(static_cast<std::wint_t>(prefix[i]))) {
            return false;
        }
    }
    return true;
}
