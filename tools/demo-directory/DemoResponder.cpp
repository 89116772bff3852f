/*
 * Decides what the demo server answers, from a refused request line to a page that goes wrong on
 * purpose. respond parses the head, turns bad requests away with a notice, walks the redirect
 * chain and only then counts the request and hands it to page, which goes through the misbehaviour
 * switches in order of precedence. The resulting DemoResponse carries flags that tell the sender
 * how to put the bytes out. The responder itself stays unchanged: the counts live in the caller's
 * tally and the time is passed in.
 */
#include "tools/demo-directory/DemoResponder.h"

#include "tools/demo-directory/DemoPage.h"
#include "tools/demo-directory/DemoRequest.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <stdexcept>

namespace {

constexpr QByteArrayView kPageName = "/findFriend.do";

// The hop a path of a redirect chain stands for: "/r/<k>/findFriend.do" is hop k,
// every other path hop 0.
int RedirectHop(const QByteArray& path) {
    // Six digits at most keep the number within an int; a longer one does not match and counts as
    // hop 0.
    static const QRegularExpression hop(QStringLiteral("^/r/([0-9]{1,6})/findFriend\\.do$"));
    const QRegularExpressionMatch match = hop.match(QString::fromLatin1(path));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

QByteArray DemoReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status " + QByteArray::number(status);
    }
}

QByteArray DemoResponse::head() const {
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + DemoReasonPhrase(status) +
                      "\r\nContent-Type: text/html" +
                      (charset.isEmpty() ? QByteArray() : "; charset=" + charset) +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!location.isEmpty())
        text += "Location: " + location + "\r\n";
    if (!retryAfter.isEmpty())
        text += "Retry-After: " + retryAfter + "\r\n";
    return text + "Connection: close\r\n\r\n";
}

// The pattern writes "GMT" as fixed text, so the instant is turned to UTC first; the C locale
// keeps day and month names English on every machine.
QByteArray DemoHttpDate(const QDateTime& when) {
    return QLocale::c()
        .toString(when.toTimeZone(QTimeZone::utc()), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'")
        .toLatin1();
}

DemoResponder::DemoResponder(const DemoOptions& options)
    : options_(options), directory_(options.membersPerPage, options.pagesPerCity) {}

DemoResponse DemoResponder::notice(int status) {
    DemoResponse response;
    response.status = status;
    response.body = BuildDemoNotice(status, QString::fromLatin1(DemoReasonPhrase(status)));
    return response;
}

DemoResponse DemoResponder::respond(const QByteArray& requestHead, quint16 port,
                                    DemoRequestTally& tally, const QDateTime& now) const {
    DemoRequest request;
    try {
        request = ParseDemoRequest(requestHead);
    } catch (const std::invalid_argument&) {
        return notice(400);
    }
    if (request.method != "GET" || !request.path.endsWith(kPageName))
        return notice(404);
    DemoQuery query;
    try {
        query = ParseDemoQuery(request.query);
    } catch (const std::invalid_argument&) {
        return notice(400);
    }
    // With 2 redirects the plain path (hop 0) leads to /r/1, that to /r/2, and there 2 is not
    // below 2, so the page is served. The raw query travels along unchanged, so a client that
    // follows the address is counted under the same key as without redirects.
    const int hop = RedirectHop(request.path);
    if (hop < options_.redirects && options_.redirectPages.contains(query.index)) {
        DemoResponse response = notice(302);
        response.location = "http://127.0.0.1:" + QByteArray::number(port) + "/r/" +
                            QByteArray::number(hop + 1) + kPageName.toByteArray() + '?' +
                            request.query;
        return response;
    }
    return page(query, tally.count(request.query), now);
}

DemoResponse DemoResponder::busy(const DemoBusyPage& busy, const QDateTime& now) {
    DemoResponse response = notice(busy.status);
    switch (busy.retryAfter) {
    case DemoBusyPage::RetryAfter::None:
        break;
    case DemoBusyPage::RetryAfter::Seconds:
        response.retryAfter = QByteArray::number(busy.seconds);
        break;
    case DemoBusyPage::RetryAfter::Date:
        response.retryAfter = DemoHttpDate(now.addSecs(busy.seconds));
        break;
    }
    return response;
}

// With truncatedTimes 2 the requests with 0 and 1 before them are cut short, and the third comes
// whole.
bool DemoResponder::truncates(int index, int earlierRequests) const {
    return options_.truncatedPages.contains(index) &&
           (options_.truncatedTimes == 0 || earlierRequests < options_.truncatedTimes);
}

// Meant for UTF-8 pages: it overrides the defaults of both places that name a charset. "header"
// sets the Content-Type and drops the meta, "none" clears both.
void DemoResponder::labelUtf8(DemoResponse& response, DemoPageShape& shape) const {
    const QString& label = options_.utf8Label;
    response.charset = label == u"both" || label == u"header" ? "UTF-8" : "";
    shape.metaCharset = label == u"both" || label == u"meta";
}

DemoResponse DemoResponder::page(const DemoQuery& query, int earlierRequests,
                                 const QDateTime& now) const {
    const int index = query.index;
    // earlierRequests leaves out the current one, so busyTimes 1 catches just the first request.
    // Reset and busy share this count, so a page named by both resets and, once past that, is not
    // busy either.
    if (earlierRequests < options_.busyTimes) {
        if (options_.resetPages.contains(index)) {
            DemoResponse response;
            response.reset = true;
            return response;
        }
        if (options_.busyPages.contains(index))
            return busy(options_.busyPages.value(index), now);
    }
    // Stall beats fail, status, empty, garbage, no-list and huge, which is why each of them tests
    // it. A stalled page still gets a body, since head() takes the Content-Length from it.
    const bool stall = options_.stallPages.contains(index);
    if (!stall && options_.failPages.contains(index))
        return notice(500);
    DemoResponse response;
    response.stall = stall;
    response.trickle = !stall && options_.tricklePages.contains(index);
    response.truncated = !stall && truncates(index, earlierRequests);
    // A page with a set status keeps its member list as body, so empty and garbage are passed
    // over.
    const bool statusSet = !stall && options_.statusPages.contains(index);
    if (statusSet)
        response.status = options_.statusPages.value(index);
    else if (!stall && options_.emptyPages.contains(index))
        return response;
    DemoPageShape shape;
    if (options_.nestedPages.contains(index))
        shape.nestedDepth = options_.nestedDepth;
    // Returns before the UTF-8 step, so the noise goes out under the default charset; the page is
    // built here just for its length.
    if (!stall && !statusSet && options_.garbagePages.contains(index)) {
        // As long as the page it stands for.
        response.body = BuildDemoGarbage(
            query,
            BuildDemoPage(query, directory_.pageLimit(query), directory_.members(query)).size());
        return response;
    }
    shape.utf8 = options_.utf8Pages.contains(index);
    if (shape.utf8)
        labelUtf8(response, shape);
    if (!stall && !statusSet) {
        shape.withList = !options_.noListPages.contains(index);
        // The cast comes before the multiplication because 2048 MB is 2^31 bytes, one more than a
        // 32-bit int holds.
        if (options_.hugePages.contains(index))
            shape.minBytes = static_cast<qsizetype>(options_.hugeMb) * 1024 * 1024;
    }
    response.body =
        BuildDemoPage(query, directory_.pageLimit(query), directory_.members(query), shape);
    return response;
}
