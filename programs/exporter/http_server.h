#pragma once

#include "basic_auth.h"
#include "web_config.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct MHD_Daemon;
struct MHD_Connection;

struct HttpRequest {
    std::string method;
    std::string path;
    // Looks up a query parameter or a header; null when absent.
    std::function<const char*(const char*)> query;
    std::function<const char*(const char*)> header;
};

struct HttpReply {
    unsigned status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

using HttpRoutes = std::function<HttpReply(const HttpRequest&)>;

// HTTP/1.1 (and HTTPS with the web configuration's TLS) on a listening socket, a thread a
// connection, with basic authentication and client certificates checked before a route runs.
// A client gets 10 s for a request's head: one that trickles it a byte at a time is cut off.
class HttpServer {
  public:
    HttpServer(HttpRoutes routes, const WebConfig& config, int connectionLimit);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool Start(int listenFd, std::string& error);
    // Takes no more connections, and waits up to `patience` for the requests in progress to
    // get their answers out.
    void Drain(std::chrono::seconds patience);
    // Closes every connection.
    void Stop();

    // For the callbacks of the HTTP library.
    struct Connection {
        int fd = -1;
        std::chrono::steady_clock::time_point headSince;
        bool inRequest = false; // its head came: a probe may take its time now
    };
    int Handle(MHD_Connection* connection, const char* url, const char* method, void** state);
    void Opened(MHD_Connection* connection);
    void Closed(MHD_Connection* connection);
    void Completed(MHD_Connection* connection);

  private:
    bool Authorized(MHD_Connection* connection, HttpReply& refusal);
    bool ClientCertificateAccepted(MHD_Connection* connection);
    void WatchHeads();

    HttpRoutes m_routes;
    const WebConfig& m_config;
    BasicAuth m_auth;
    int m_connectionLimit;
    MHD_Daemon* m_daemon = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_requestEnded;
    bool m_stopping = false;
    std::map<MHD_Connection*, Connection> m_connections;
    std::thread m_watcher;
};
