#include "web_config.h"

#include <yaml-cpp/yaml.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, ClientAuth>, 5> kClientAuthNames = {{
    {"NoClientCert", ClientAuth::kNone},
    {"RequestClientCert", ClientAuth::kRequest},
    {"RequireAnyClientCert", ClientAuth::kRequireAny},
    {"VerifyClientCertIfGiven", ClientAuth::kVerifyIfGiven},
    {"RequireAndVerifyClientCert", ClientAuth::kRequireAndVerify},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kVersions = {{
    {"TLS10", "+VERS-TLS1.0"},
    {"TLS11", "+VERS-TLS1.1"},
    {"TLS12", "+VERS-TLS1.2"},
    {"TLS13", "+VERS-TLS1.3"},
}};

// What the toolkit has that a TLS library's defaults stand in for here.
constexpr std::string_view kIgnoredTlsKeys[] = {"cipher_suites", "curve_preferences",
                                                "prefer_server_cipher_suites"};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Resolved(const std::string& folder, const std::string& file) {
    return !file.empty() && file.front() == '/' ? file : folder + "/" + file;
}

bool ReadWhole(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::optional<std::size_t> VersionIndex(const std::string& name) {
    for (std::size_t i = 0; i < kVersions.size(); ++i) {
        if (kVersions[i].first == name) {
            return i;
        }
    }
    return std::nullopt;
}

bool VersionPriorities(const YAML::Node& tls, std::string& priorities, std::string& error) {
    const std::string lowest = tls["min_version"] ? tls["min_version"].as<std::string>() : "TLS12";
    const std::string highest = tls["max_version"] ? tls["max_version"].as<std::string>() : "TLS13";
    const std::optional<std::size_t> from = VersionIndex(lowest);
    const std::optional<std::size_t> to = VersionIndex(highest);
    if (!from || !to || *from > *to) {
        error = "tls_server_config: no TLS version between min_version " + lowest +
                " and max_version " + highest + " (TLS10, TLS11, TLS12, TLS13)";
        return false;
    }
    priorities = "NORMAL:-VERS-ALL";
    for (std::size_t i = *from; i <= *to; ++i) {
        priorities.append(":").append(kVersions[i].second);
    }
    return true;
}

bool ClientAuthOf(const YAML::Node& tls, ClientAuth& auth, std::string& error) {
    if (!tls["client_auth_type"]) {
        return true;
    }
    const std::string name = tls["client_auth_type"].as<std::string>();
    for (const auto& [known, value] : kClientAuthNames) {
        if (known == name) {
            auth = value;
            return true;
        }
    }
    error = "tls_server_config: unknown client_auth_type " + name;
    return false;
}

bool IsIgnoredTlsKey(const std::string& key) {
    for (const std::string_view ignored : kIgnoredTlsKeys) {
        if (ignored == key) {
            return true;
        }
    }
    return false;
}

bool CheckTlsKeys(const YAML::Node& tls, WebConfig& config, std::string& error) {
    for (const auto& entry : tls) {
        const std::string key = entry.first.as<std::string>();
        if (IsIgnoredTlsKey(key)) {
            config.notes.push_back("tls_server_config: " + key +
                                   " ignored: GnuTLS's defaults apply");
        } else if (key != "cert_file" && key != "key_file" && key != "client_ca_file" &&
                   key != "client_auth_type" && key != "min_version" && key != "max_version") {
            error = "tls_server_config: unknown key " + key;
            return false;
        }
    }
    return true;
}

bool LoadTls(const YAML::Node& tls, const std::string& folder, WebConfig& config,
             std::string& error) {
    if (!tls || tls.IsNull()) {
        return true;
    }
    if (!tls.IsMap() || !CheckTlsKeys(tls, config, error)) {
        error = error.empty() ? "tls_server_config is not a mapping" : error;
        return false;
    }
    TlsSettings& settings = config.tls;
    if (!tls["cert_file"] || !tls["key_file"]) {
        error = "tls_server_config needs both cert_file and key_file";
        return false;
    }
    settings.enabled = true;
    if (!ReadWhole(Resolved(folder, tls["cert_file"].as<std::string>()), settings.certificatePem,
                   error) ||
        !ReadWhole(Resolved(folder, tls["key_file"].as<std::string>()), settings.keyPem, error) ||
        !VersionPriorities(tls, settings.priorities, error) ||
        !ClientAuthOf(tls, settings.clientAuth, error)) {
        return false;
    }
    if (tls["client_ca_file"] &&
        !ReadWhole(Resolved(folder, tls["client_ca_file"].as<std::string>()), settings.clientCaPem,
                   error)) {
        return false;
    }
    const bool verifies = settings.clientAuth == ClientAuth::kVerifyIfGiven ||
                          settings.clientAuth == ClientAuth::kRequireAndVerify;
    if (verifies && settings.clientCaPem.empty()) {
        error = "tls_server_config: client_auth_type verifies certificates but no client_ca_file";
        return false;
    }
    return true;
}

bool LoadUsers(const YAML::Node& users, WebConfig& config, std::string& error) {
    if (!users || users.IsNull()) {
        return true;
    }
    if (!users.IsMap()) {
        error = "basic_auth_users is not a mapping of user names to bcrypt hashes";
        return false;
    }
    for (const auto& entry : users) {
        const std::string name = entry.first.as<std::string>();
        const std::string hash = entry.second.as<std::string>();
        if (hash.rfind("$2", 0) != 0) {
            error = "basic_auth_users: the password of " + name + " is not a bcrypt hash";
            return false;
        }
        config.users[name] = hash;
    }
    return true;
}

bool LoadDocument(const YAML::Node& root, const std::string& folder, WebConfig& config,
                  std::string& error) {
    if (root.IsNull()) {
        return true;
    }
    if (!root.IsMap()) {
        error = "not a mapping";
        return false;
    }
    for (const auto& entry : root) {
        const std::string key = entry.first.as<std::string>();
        if (key == "http_server_config") {
            config.notes.push_back("http_server_config ignored: HTTP/1.1 only, no extra headers");
        } else if (key != "tls_server_config" && key != "basic_auth_users") {
            error = "unknown key " + key;
            return false;
        }
    }
    return LoadTls(root["tls_server_config"], folder, config, error) &&
           LoadUsers(root["basic_auth_users"], config, error);
}

} // namespace

LoadedWebConfig LoadWebConfig(const std::string& path) {
    LoadedWebConfig loaded;
    std::string text;
    if (!ReadWhole(path, text, loaded.error)) {
        return loaded;
    }
    std::string error;
    try {
        if (!LoadDocument(YAML::Load(text), FolderOf(path), loaded.config, error)) {
            loaded.error = path + ": " + error;
        }
    } catch (const YAML::Exception& failure) {
        loaded.error = path + ": " + failure.what();
    }
    return loaded;
}
