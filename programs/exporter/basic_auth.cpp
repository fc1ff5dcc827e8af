#include "basic_auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <array>
#include <memory>

namespace {

constexpr std::size_t kRememberedPairs = 1024;
constexpr std::size_t kSaltBytes = 32;
// Checked against for an unknown user, so that the answer takes as long as for a known one.
constexpr const char* kStandInHash = "$2b$10$0NiE92CaViL/YVLFty/NAuxExzn14aWlGxuQvg2FX40clEzGt0kpq";

bool SameBytes(const std::string& left, const std::string& right) {
    if (left.size() != right.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    }
    return difference == 0;
}

bool BcryptMatches(const std::string& password, const std::string& hash) {
    auto data = std::make_unique<crypt_data>();
    const char* computed = ::crypt_r(password.c_str(), hash.c_str(), data.get());
    // libxcrypt's failure tokens start with '*', which no hash does.
    return computed != nullptr && computed[0] != '*' && SameBytes(computed, hash);
}

} // namespace

BasicAuth::BasicAuth(std::map<std::string, std::string> users) : m_users(std::move(users)) {
    m_salt.resize(kSaltBytes);
    gnutls_rnd(GNUTLS_RND_KEY, m_salt.data(), m_salt.size());
}

std::string BasicAuth::Digest(const std::string& user, const std::string& password) const {
    const std::string input = m_salt + user + '\0' + password;
    std::array<unsigned char, 32> digest{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, input.data(), input.size(), digest.data());
    return std::string(digest.begin(), digest.end());
}

bool BasicAuth::Accepts(const std::string& user, const std::string& password) {
    const std::string digest = Digest(user, password);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_passed.count(digest) != 0) {
            return true;
        }
    }
    const auto found = m_users.find(user);
    const bool known = found != m_users.end();
    const bool matches = BcryptMatches(password, known ? found->second : kStandInHash) && known;
    if (matches) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_passed.size() >= kRememberedPairs) {
            m_passed.clear();
        }
        m_passed.insert(digest);
    }
    return matches;
}
