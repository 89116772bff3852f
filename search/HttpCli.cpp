#include "search/HttpCli.h"

#include "ComponentPack/ZoCodePage.h"

#include <curl/curl.h>

#include <mutex>

namespace {

constexpr char UserAgentHeader[] = "User-Agent: Mozilla/4.0";
constexpr char AcceptHeader[] = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Where the callbacks of one transfer put the body and find the stop flag.
struct TTransfer {
    QByteArray* body = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<TTransfer*>(target);
    const qsizetype bytes = static_cast<qsizetype>(size * count);
    if (bytes > THttpCli::MaxBodyBytes - transfer->body->size()) {
        transfer->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    transfer->body->append(data, bytes);
    return size * count;
}

// libcurl calls this at least once a second, also while nothing arrives, so a raised stop
// flag ends a stalled or trickling transfer promptly.
int TransferInfo(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const TTransfer*>(target);
    return transfer->stop && transfer->stop->load() ? 1 : 0;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Refused, reset, or closed before any answer or before the body its Content-Length
// announced: the server may be restarting.
bool IsDroppedConnection(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
           code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE;
}

QByteArray HeaderValue(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return {};
    return QByteArray(header->value).trimmed();
}

QString Text(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

struct THttpCli::Handle {
    CURL* curl = nullptr;
    SlistPtr headers;
    Handle() {
        GlobalInit();
        curl = curl_easy_init();
        if (!curl)
            throw EHttpError("网络初始化失败.");
        curl_slist* list = curl_slist_append(nullptr, AcceptHeader);
        list = curl_slist_append(list, UserAgentHeader);
        headers.reset(list);
    }
    ~Handle() { curl_easy_cleanup(curl); }
};

THttpCli::THttpCli(std::chrono::seconds idleTimeout)
    : FHandle(std::make_unique<Handle>()), FIdleTimeout(idleTimeout) {}

THttpCli::~THttpCli() = default;

THttpResponse THttpCli::Get(const QString& url, const std::atomic<bool>* stop) {
    CURL* curl = FHandle->curl;
    QByteArray address = EncodeRequestUrl(url);
    THttpResponse response;
    char errorText[CURL_ERROR_SIZE];
    TTransfer transfer{&response.Body, stop};

    for (int relocations = 0;; ++relocations) {
        curl_easy_reset(curl);
        errorText[0] = '\0';
        response.Body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, FHandle->headers.get());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(FIdleTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FIdleTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{MaxBodyBytes});
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, TransferInfo);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

        if (stop && stop->load())
            throw EHttpAborted("搜索已停止.");
        const CURLcode code = curl_easy_perform(curl);
        if (code == CURLE_ABORTED_BY_CALLBACK)
            throw EHttpAborted("搜索已停止.");
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            throw EHttpError(QStringLiteral("页面超过 %1 MB, 已放弃读取 (%2)")
                                 .arg(MaxBodyBytes / (1024 * 1024))
                                 .arg(url)
                                 .toStdString());
        if (code == CURLE_OPERATION_TIMEDOUT)
            throw EHttpError(QStringLiteral("网络请求超时: %1 秒没有收到数据 (%2)")
                                 .arg(FIdleTimeout.count())
                                 .arg(url)
                                 .toStdString());
        if (code != CURLE_OK)
            throw EHttpError(
                QStringLiteral("网络请求失败: %1 (%2)")
                    .arg(errorText[0] ? Text(errorText) : Text(curl_easy_strerror(code)), url)
                    .toStdString(),
                IsDroppedConnection(code) ? THttpFailure::Connection : THttpFailure::Other);

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.Status = static_cast<int>(status);

        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (IsRedirect(status) && location && relocations < MaxRedirects) {
            address = location;
            continue;
        }
        const char* contentType = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
        response.ContentType = contentType;
        if (status >= 400 && status != 401 && status != 407)
            throw EHttpError(
                QStringLiteral("服务器返回错误 %1 (%2)").arg(status).arg(url).toStdString(),
                status == 429 || status == 503 ? THttpFailure::Busy : THttpFailure::Other,
                response.Status, HeaderValue(curl, "Retry-After"));
        return response;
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
