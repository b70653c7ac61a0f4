/*
 * Turns security settings from text into values and back, and prepares the OpenSSL object for a
 * client connection. The object is built from a fresh context that carries the trust store, then
 * gets the socket, the server name and the name check; the handshake itself is left to the caller.
 * Errors travel through OpenSSL's per-thread queue, which is cleared before the set-up and emptied
 * into the message when a step fails, so a text does not pick up leftovers of earlier calls.
 */
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

#include "platform/net_tls_detail.h"

namespace kestrova {

namespace {

// Works on ASCII alone, so the result does not depend on the process's locale.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAddressLiteral(const std::string& host) {
    // Sized for the 16 bytes of an IPv6 address, which also holds the 4 of an IPv4 one. The bytes
    // are thrown away; only whether the text parses matters, and a bracketed address does not.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Empties this thread's OpenSSL error queue into one text.
std::string takeErrorQueue() {
    std::string text;
    // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, so the reasons
    // are joined in the order they arose.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) {
            text += "; ";
        }
        text += buffer;
    }
    return text;
}

struct CtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

}  // namespace

// Trims spaces and tabs only, so a trailing line break makes the text unknown. " StartTLS" is cut
// to "StartTLS", lowered to "starttls" and gives StartTls.
std::optional<Security> parseSecurity(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    std::string lower;
    for (char c : text) {
        lower += lowerAscii(c);
    }
    if (lower == "none") {
        return Security::None;
    }
    if (lower == "starttls") {
        return Security::StartTls;
    }
    if (lower == "tls") {
        return Security::Tls;
    }
    return std::nullopt;
}

std::string_view securityName(Security security) {
    switch (security) {
        case Security::None:
            return "none";
        case Security::StartTls:
            return "starttls";
        case Security::Tls:
            return "tls";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so the compiler
    // can warn when a new enumerator is not handled.
    return "none";
}

namespace detail {

void clearTlsErrors() {
    ERR_clear_error();
}

SslPtr makeClientTls(int fd, const std::string& hostName, const TlsOptions& options,
                     std::string& error) {
    clearTlsErrors();
    std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        error = "Can't set up TLS: " + takeErrorQueue();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    if (options.verify) {
        // Without a name only the chain could be checked, and any holder of a valid certificate
        // would pass, so this is an error.
        if (hostName.empty()) {
            error = "Can't verify the server's certificate without a host name";
            return nullptr;
        }
        if (!options.caFile.empty()) {
            if (SSL_CTX_load_verify_locations(ctx.get(), options.caFile.c_str(), nullptr) != 1) {
                error = "Can't load trusted certificates from " + options.caFile + ": " +
                        takeErrorQueue();
                return nullptr;
            }
        } else if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
            error = "Can't load the system's trusted certificates: " + takeErrorQueue();
            return nullptr;
        }
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    }

    SslPtr ssl(SSL_new(ctx.get()));  // holds its own reference to the context
    // SSL_set_fd does not take over the socket: freeing the object leaves `fd` open, and its owner
    // must close it.
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
        error = "Can't set up TLS: " + takeErrorQueue();
        return nullptr;
    }
    // SNI carries host names only, so an address is not sent; below it is compared with the
    // certificate's IP entries instead of its DNS names.
    bool address = isAddressLiteral(hostName);
    if (!address && !hostName.empty() &&
        SSL_set_tlsext_host_name(ssl.get(), hostName.c_str()) != 1) {
        error = "Can't set up TLS for " + hostName + ": " + takeErrorQueue();
        return nullptr;
    }
    if (options.verify) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
        // A star for part of a label, as in mail*.example, then matches nothing; a star for a
        // whole label still does.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        int set = address ? X509_VERIFY_PARAM_set1_ip_asc(param, hostName.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, hostName.c_str(), 0);
        if (set != 1) {
            error = "Can't set up TLS for " + hostName + ": " + takeErrorQueue();
            return nullptr;
        }
    }
    SSL_set_connect_state(ssl.get());
    return ssl;
}

std::string describeTlsFailure(SSL* ssl, int result) {
    // errno is saved first, since the calls below may change it. SSL_get_error must also run
    // before the queue is emptied, because it looks into the queue to classify the failure.
    int savedErrno = errno;
    int kind = SSL_get_error(ssl, result);
    long verify = SSL_get_verify_result(ssl);
    std::string queue = takeErrorQueue();
    // Asked before the queue, which would only say that verification failed and not why, for
    // example that the certificate has expired.
    if (verify != X509_V_OK) {
        return std::string("The server's certificate was refused: ") +
               X509_verify_cert_error_string(verify);
    }
    if (!queue.empty()) {
        return "TLS failure: " + queue;
    }
    if (kind == SSL_ERROR_SYSCALL && savedErrno != 0) {
        return std::string("TLS failure: ") + std::strerror(savedErrno);
    }
    // A system-call error with errno 0 means that the stream ended without a TLS goodbye;
    // ZERO_RETURN means that the goodbye came.
    if (kind == SSL_ERROR_SYSCALL || kind == SSL_ERROR_ZERO_RETURN) {
        return "The server closed the connection during TLS";
    }
    return "TLS failure (code " + std::to_string(kind) + ")";
}

}  // namespace detail
}  // namespace kestrova
