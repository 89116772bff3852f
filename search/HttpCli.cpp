/*
 * Runs GET requests one at a time on a single libcurl handle, blocking the caller until there is
 * an answer or an exception. Get encodes the address, then prepares and performs the transfer
 * again for as long as EndOfTransfer reports a redirect. Successive calls share the handle, so two
 * threads must not use one object at once.
 */
#include "search/HttpCli.h"

#include "ComponentPack/ZoCodePage.h"
#include "search/CurlTransfer.h"

struct THttpCli::Handle {
    CURL* curl = nullptr;
    // Initialised before the constructor body, so libcurl's global set-up precedes curl_easy_init.
    TCurlList headers = RequestHeaders();
    Handle() {
        curl = curl_easy_init();
        if (!curl)
            throw EHttpError("网络初始化失败.");
    }
    ~Handle() { curl_easy_cleanup(curl); }
};

THttpCli::THttpCli(std::chrono::seconds idleTimeout)
    : FHandle(std::make_unique<Handle>()), FIdleTimeout(idleTimeout) {}

THttpCli::~THttpCli() = default;

THttpResponse THttpCli::Get(const QString& url, const std::atomic<bool>* stop) {
    CURL* curl = FHandle->curl;
    TCurlTransfer transfer;
    transfer.Url = url;
    transfer.Address = EncodeRequestUrl(url);
    transfer.Stop = stop;
    for (;;) {
        PrepareTransfer(curl, transfer, FHandle->headers.get(), FIdleTimeout);
        // Tested on each round, so a stop raised between redirects sends no further request.
        if (stop && stop->load())
            throw EHttpAborted("搜索已停止.");
        const CURLcode code = curl_easy_perform(curl);
        if (std::optional<THttpResponse> response =
                EndOfTransfer(curl, code, transfer, FIdleTimeout))
            return std::move(*response);
    }
}

QByteArray EncodeRequestUrl(const QString& url) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(url.size());
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char16_t c = url[i].unicode();
        if (c > 0x20 && c < 0x7F && c != '#') {
            out += static_cast<char>(c);
            continue;
        }
        // A surrogate pair is one character: encode both halves together.
        const qsizetype n = (QChar::isHighSurrogate(c) && i + 1 < url.size()) ? 2 : 1;
        // One character may give several bytes: a blank becomes %20, and 中 (GBK D6 D0) becomes
        // %D6%D0.
        for (char ch : Zo::ToGbk(url.mid(i, n))) {
            const auto b = static_cast<unsigned char>(ch);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
        i += n - 1;
    }
    return out;
}
