#pragma once

#include <map>
#include <string>
#include <vector>

enum class ClientAuth {
    kNone,             // NoClientCert
    kRequest,          // RequestClientCert
    kRequireAny,       // RequireAnyClientCert
    kVerifyIfGiven,    // VerifyClientCertIfGiven
    kRequireAndVerify, // RequireAndVerifyClientCert
};

struct TlsSettings {
    bool enabled = false;
    std::string certificatePem;
    std::string keyPem;
    std::string clientCaPem; // empty: no client certificate is asked for
    ClientAuth clientAuth = ClientAuth::kNone;
    std::string priorities; // GnuTLS priority string of the allowed versions
};

struct WebConfig {
    TlsSettings tls;
    std::map<std::string, std::string> users; // name -> bcrypt hash
    std::vector<std::string> notes;           // keys understood but not acted on
};

struct LoadedWebConfig {
    WebConfig config;
    std::string error; // empty when loaded
};

// Reads the Prometheus exporter-toolkit's web configuration file. File names in it are relative
// to the file's folder, as the toolkit has them; the certificate and key are read at once.
LoadedWebConfig LoadWebConfig(const std::string& path);
