/*
 * Turns a page request into libcurl settings, and the end of its transfer into an answer, a
 * redirect to follow or an exception. PrepareTransfer points the handle at the TCurlTransfer, so
 * the callbacks fill its Body and read its Stop flag while libcurl runs. EndOfTransfer then reads
 * what they left there and, for a redirect, stores the next address, after which the caller
 * prepares the same handle again. The transfer must therefore stay at one place in memory from
 * preparation to end.
 */
#include "search/CurlTransfer.h"

#include <mutex>

namespace {

constexpr char UserAgentHeader[] = "User-Agent: Mozilla/4.0";
constexpr char AcceptHeader[] = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

size_t WriteBody(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<TCurlTransfer*>(target);
    const qsizetype bytes = static_cast<qsizetype>(size * count);
    // Compared with the room left, before appending, so Body stays within the limit: with
    // 67,100,000 of 67,108,864 bytes held, a piece of 8,864 still fits and one of 8,865 ends the
    // transfer.
    if (bytes > THttpCli::MaxBodyBytes - transfer->Body.size()) {
        transfer->TooLarge = true;
        return 0; // ends the transfer with a write error
    }
    transfer->Body.append(data, bytes);
    return size * count;
}

// libcurl calls this at least once a second, also while nothing arrives, so a raised stop
// flag ends a stalled or trickling transfer promptly.
int TransferInfo(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const TCurlTransfer*>(target);
    // Non-zero makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which EndOfTransfer turns into
    // EHttpAborted.
    return transfer->Stop && transfer->Stop->load() ? 1 : 0;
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
    // Index 0 is the first header of that name, -1 the last request on the handle. The value
    // belongs to the handle, so a copy is returned.
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return {};
    return QByteArray(header->value).trimmed();
}

QString Text(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

TCurlList RequestHeaders() {
    static std::once_flag once;
    // A second thread waits here until the first has finished, and both front ends call this
    // before creating a handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_slist* list = curl_slist_append(nullptr, AcceptHeader);
    list = curl_slist_append(list, UserAgentHeader);
    if (!list)
        throw EHttpError("网络初始化失败.");
    return TCurlList(list);
}

void PrepareTransfer(CURL* curl, TCurlTransfer& transfer, const curl_slist* headers,
                     std::chrono::seconds idleTimeout) {
    // Clears the options of the previous request but keeps open connections. The transfer's own
    // leftovers go too, or a redirect's body would stand in front of the final page.
    curl_easy_reset(curl);
    transfer.ErrorText[0] = '\0';
    transfer.Body.clear();
    transfer.TooLarge = false;
    curl_easy_setopt(curl, CURLOPT_URL, transfer.Address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    // libcurl does not copy this list; its owner must keep it until the transfer is over.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // EndOfTransfer counts the redirects instead, and each hop passes through this set-up again.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(idleTimeout.count()));
    // With the next timeout option, this ends a transfer that stays under 1 byte per second for
    // idleTimeout. A slow page that keeps moving has no limit on its total time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idleTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Refuses a body whose announced length is too large; WriteBody catches those that announce
    // none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{THttpCli::MaxBodyBytes});
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, TransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Without this libcurl would not call TransferInfo, and a stop would go unseen.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.ErrorText);
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &transfer);
}

std::optional<THttpResponse> EndOfTransfer(CURL* curl, CURLcode code, TCurlTransfer& transfer,
                                           std::chrono::seconds idleTimeout) {
    const QString& url = transfer.Url;
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw EHttpAborted("搜索已停止.");
    // Must precede the general failure below: a refusal by WriteBody arrives as a mere write
    // error, which would hide the real reason.
    if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED)
        throw EHttpError(QStringLiteral("页面超过 %1 MB, 已放弃读取 (%2)")
                             .arg(THttpCli::MaxBodyBytes / (1024 * 1024))
                             .arg(url)
                             .toStdString());
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw EHttpError(QStringLiteral("网络请求超时: %1 秒没有收到数据 (%2)")
                             .arg(idleTimeout.count())
                             .arg(url)
                             .toStdString());
    if (code != CURLE_OK)
        throw EHttpError(QStringLiteral("网络请求失败: %1 (%2)")
                             .arg(transfer.ErrorText[0] ? Text(transfer.ErrorText)
                                                        : Text(curl_easy_strerror(code)),
                                  url)
                             .toStdString(),
                         IsDroppedConnection(code) ? THttpFailure::Connection
                                                   : THttpFailure::Other);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // A redirect status without a Location header gives no address here and is returned as the
    // answer.
    if (IsRedirect(status) && location && transfer.Relocations < THttpCli::MaxRedirects) {
        // Copies the string, which belongs to the handle and would not outlast its next reset.
        transfer.Address = location;
        ++transfer.Relocations;
        return std::nullopt;
    }
    THttpResponse response;
    response.Status = static_cast<int>(status);
    const char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    response.ContentType = contentType;
    // A 503 with "Retry-After: 120" throws Busy, 503 and "120"; a 404 throws Other. 401 and 407 go
    // on as answers, with their bodies.
    if (status >= 400 && status != 401 && status != 407)
        throw EHttpError(
            QStringLiteral("服务器返回错误 %1 (%2)").arg(status).arg(url).toStdString(),
            status == 429 || status == 503 ? THttpFailure::Busy : THttpFailure::Other,
            response.Status, HeaderValue(curl, "Retry-After"));
    response.Body = std::move(transfer.Body);
    return response;
}
