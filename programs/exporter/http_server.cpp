#include "http_server.h"

#include "exporter_log.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr unsigned kIdleSeconds = 60;
// A request head beyond this gets 431 or 414: no scrape comes near it.
constexpr std::size_t kConnectionMemory = std::size_t{16} * 1024;
constexpr std::size_t kThreadStack = std::size_t{256} * 1024;
constexpr const char* kRealm = "tarrowin-exporter";

int g_marker; // the address that marks a request whose first call came

struct MhdFree {
    void operator()(char* text) const { MHD_free(text); }
};
using MhdText = std::unique_ptr<char, MhdFree>;

struct ResponseDeleter {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using Response = std::unique_ptr<MHD_Response, ResponseDeleter>;

Response MakeResponse(const HttpReply& reply) {
    Response response(MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY));
    if (response) {
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE,
                                reply.contentType.c_str());
    }
    return response;
}

MHD_Result Queue(MHD_Connection* connection, const HttpReply& reply) {
    const Response response = MakeResponse(reply);
    return response ? MHD_queue_response(connection, reply.status, response.get()) : MHD_NO;
}

MHD_Result OnRequest(void* server, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, std::size_t* uploadSize, void** state) {
    // A body is read and dropped: no route takes one.
    if (*state == &g_marker && *uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    return static_cast<HttpServer*>(server)->Handle(connection, url, method, state) ? MHD_YES
                                                                                    : MHD_NO;
}

void OnConnection(void* server, MHD_Connection* connection, void**,
                  MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<HttpServer*>(server);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        self->Opened(connection);
    } else {
        self->Closed(connection);
    }
}

void OnCompleted(void* server, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    static_cast<HttpServer*>(server)->Completed(connection);
}

void OnLibraryError(void*, const char* format, va_list arguments) {
    char text[512];
    static_cast<void>(std::vsnprintf(text, sizeof text, format, arguments));
    std::string line(text);
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    Log("http: " + line);
}

MHD_OptionItem Option(MHD_OPTION option, intptr_t value, void* pointer = nullptr) {
    return MHD_OptionItem{option, value, pointer};
}

} // namespace

HttpServer::HttpServer(HttpRoutes routes, const WebConfig& config, int connectionLimit)
    : m_routes(std::move(routes)), m_config(config), m_auth(config.users),
      m_connectionLimit(connectionLimit) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Start(int listenFd, std::string& error) {
    const TlsSettings& tls = m_config.tls;
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD |
                     MHD_USE_ERROR_LOG | MHD_USE_ITC;
    // The logger first, so that the library's own messages of the others come through it.
    std::vector<MHD_OptionItem> options = {
        Option(MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&OnLibraryError), nullptr),
        Option(MHD_OPTION_LISTEN_SOCKET, listenFd),
        Option(MHD_OPTION_CONNECTION_LIMIT, m_connectionLimit),
        Option(MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds),
        Option(MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory),
        Option(MHD_OPTION_THREAD_STACK_SIZE, kThreadStack),
        Option(MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection), this),
        Option(MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), this),
    };
    if (tls.enabled) {
        flags |= MHD_USE_TLS;
        options.push_back(
            Option(MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls.certificatePem.c_str())));
        options.push_back(
            Option(MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls.keyPem.c_str())));
        options.push_back(
            Option(MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(tls.priorities.c_str())));
        if (!tls.clientCaPem.empty() && tls.clientAuth != ClientAuth::kNone) {
            options.push_back(
                Option(MHD_OPTION_HTTPS_MEM_TRUST, 0, const_cast<char*>(tls.clientCaPem.c_str())));
        }
    }
    options.push_back(Option(MHD_OPTION_END, 0));
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &OnRequest, this, MHD_OPTION_ARRAY,
                                options.data(), MHD_OPTION_END);
    if (m_daemon == nullptr) {
        error = tls.enabled ? "cannot start the HTTPS server: check the certificate and key"
                            : "cannot start the HTTP server";
        return false;
    }
    m_watcher = std::thread([this] { WatchHeads(); });
    return true;
}

void HttpServer::Drain(std::chrono::seconds patience) {
    if (m_daemon == nullptr) {
        return;
    }
    // The listening socket stays the caller's, which closes it.
    MHD_quiesce_daemon(m_daemon);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requestEnded.wait_for(lock, patience, [this] {
        for (const auto& [connection, state] : m_connections) {
            if (state.inRequest) {
                return false;
            }
        }
        return true;
    });
}

void HttpServer::Stop() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
    if (m_daemon != nullptr) {
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}

void HttpServer::Opened(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_connections[connection] =
        Connection{info ? info->connect_fd : -1, std::chrono::steady_clock::now(), false};
}

void HttpServer::Closed(MHD_Connection* connection) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.erase(connection);
    }
    m_requestEnded.notify_all();
}

void HttpServer::Completed(MHD_Connection* connection) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto found = m_connections.find(connection); found != m_connections.end()) {
            found->second.inRequest = false;
            found->second.headSince = std::chrono::steady_clock::now();
        }
    }
    m_requestEnded.notify_all();
}

// The library times out a silent connection but not one that sends a byte now and then.
// Shutting the socket down ends its reads, and the library closes it the normal way.
void HttpServer::WatchHeads() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, std::chrono::seconds(1));
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, state] : m_connections) {
            if (!state.inRequest && state.fd >= 0 && now - state.headSince > kHeadTime) {
                ::shutdown(state.fd, SHUT_RDWR);
                state.fd = -1;
            }
        }
    }
}

bool HttpServer::ClientCertificateAccepted(MHD_Connection* connection) {
    const ClientAuth auth = m_config.tls.clientAuth;
    if (!m_config.tls.enabled || auth == ClientAuth::kNone || auth == ClientAuth::kRequest) {
        return true;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (info == nullptr) {
        return false;
    }
    auto* session = static_cast<gnutls_session_t>(info->tls_session);
    unsigned count = 0;
    const bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
    if (!given) {
        return auth == ClientAuth::kVerifyIfGiven;
    }
    if (auth == ClientAuth::kRequireAny) {
        return true;
    }
    unsigned status = 0;
    return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

bool HttpServer::Authorized(MHD_Connection* connection, HttpReply& refusal) {
    if (!ClientCertificateAccepted(connection)) {
        refusal =
            HttpReply{403, "text/plain; charset=utf-8", "a valid client certificate is required\n"};
        return false;
    }
    if (!m_auth.Enabled()) {
        return true;
    }
    char* password = nullptr;
    const MhdText user(MHD_basic_auth_get_username_password(connection, &password));
    const MhdText ownedPassword(password);
    refusal = HttpReply{401, "text/plain; charset=utf-8", "unauthorized\n"};
    return user && ownedPassword && m_auth.Accepts(user.get(), ownedPassword.get());
}

int HttpServer::Handle(MHD_Connection* connection, const char* url, const char* method,
                       void** state) {
    if (*state != &g_marker) {
        *state = &g_marker;
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto found = m_connections.find(connection); found != m_connections.end()) {
            found->second.inRequest = true;
        }
        return true;
    }
    HttpReply refusal;
    if (!Authorized(connection, refusal)) {
        if (refusal.status == 401) {
            const Response response = MakeResponse(refusal);
            return response && MHD_queue_basic_auth_fail_response(connection, kRealm,
                                                                  response.get()) == MHD_YES;
        }
        return Queue(connection, refusal) == MHD_YES;
    }
    HttpRequest request;
    request.method = method;
    request.path = url;
    request.query = [connection](const char* name) {
        return MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    };
    request.header = [connection](const char* name) {
        return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    };
    return Queue(connection, m_routes(request)) == MHD_YES;
}
