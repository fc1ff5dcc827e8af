#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

// Checks user names and passwords against bcrypt hashes with the system's libcrypt. A bcrypt
// check takes tens of milliseconds by design; a pair that passed is remembered (as a salted
// digest, never in the clear) so that each scrape does not pay it again.
class BasicAuth {
  public:
    explicit BasicAuth(std::map<std::string, std::string> users);

    bool Enabled() const { return !m_users.empty(); }
    bool Accepts(const std::string& user, const std::string& password);

  private:
    std::string Digest(const std::string& user, const std::string& password) const;

    std::map<std::string, std::string> m_users;
    std::string m_salt;
    std::mutex m_mutex;
    std::set<std::string> m_passed;
};
