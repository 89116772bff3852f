#pragma once

// Shared by the two libcurl front ends of the page loop (THttpCli, one page at a time, and
// THttpMulti, several in flight): one place sets a transfer up and reads its end, so both
// send the same request bytes and fail in the same words. Only their .cpp files include it.

#include "search/HttpCli.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

struct TCurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TCurlList = std::unique_ptr<curl_slist, TCurlListDeleter>;

// curl_global_init once per process; then the Accept and User-Agent lines every request sends.
TCurlList RequestHeaders();

// One page's request, from its first address through its redirects.
struct TCurlTransfer {
    QString Url;         // as the page loop asked for it, for messages
    QByteArray Address;  // the address of the request under way
    int Relocations = 0; // redirects followed so far
    QByteArray Body;
    const std::atomic<bool>* Stop = nullptr;
    bool TooLarge = false;
    char ErrorText[CURL_ERROR_SIZE] = {};
};

// Resets the handle and sets it up for the transfer's current address.
void PrepareTransfer(CURL* curl, TCurlTransfer& transfer, const curl_slist* headers,
                     std::chrono::seconds idleTimeout);

// After the transfer ended with code: the answer; none when it was a redirect to follow (the
// transfer then holds the next address); throws EHttpError or EHttpAborted.
std::optional<THttpResponse> EndOfTransfer(CURL* curl, CURLcode code, TCurlTransfer& transfer,
                                           std::chrono::seconds idleTimeout);
