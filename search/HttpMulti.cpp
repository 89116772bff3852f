/*
 * Drives several page requests at once on one libcurl multi handle, without threads of its own.
 * Start registers a request under the caller's key; Poll moves the transfers on and hands back
 * those that ended, with an answer or an error. An ended request leaves Running and its easy
 * handle goes to Idle, where a later Start picks it up. A redirect keeps its entry and goes on at
 * the next address without being reported.
 */
#include "search/HttpMulti.h"

#include "search/CurlTransfer.h"

#include <list>
#include <vector>

namespace {

struct TEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using TEasy = std::unique_ptr<CURL, TEasyDeleter>;

struct TMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct TEntry {
    quint64 Key = 0;
    TEasy Easy;
    TCurlTransfer Transfer;
};

// EndOfTransfer throws timeouts as Other, so the code is needed to recognise them. A 503 or a
// refused connection counts as a sign too, a 404 does not.
bool IsBusySign(const EHttpError& e, CURLcode code) {
    return e.Failure() != THttpFailure::Other || code == CURLE_OPERATION_TIMEDOUT;
}

} // namespace

struct THttpMulti::Transfers {
    TCurlList Headers = RequestHeaders();
    std::unique_ptr<CURLM, TMultiDeleter> Multi{curl_multi_init()};
    std::list<TEntry> Running; // stable addresses: libcurl keeps pointers into them
    std::vector<TEasy> Idle;   // handles of ended requests, kept for the next ones

    // Easy handles must leave the multi handle before they are cleaned up. The members then go in
    // reverse order, so Headers outlasts the transfers that point to it.
    ~Transfers() {
        for (TEntry& entry : Running)
            curl_multi_remove_handle(Multi.get(), entry.Easy.get());
    }

    void Add(TEntry& entry, std::chrono::seconds idleTimeout) {
        PrepareTransfer(entry.Easy.get(), entry.Transfer, Headers.get(), idleTimeout);
        // Replaces the TCurlTransfer pointer set by PrepareTransfer, so it must come after that
        // call: Poll reads this one back as a TEntry.
        curl_easy_setopt(entry.Easy.get(), CURLOPT_PRIVATE, &entry);
        if (curl_multi_add_handle(Multi.get(), entry.Easy.get()) != CURLM_OK)
            throw EHttpError("网络初始化失败.");
    }
};

THttpMulti::THttpMulti(std::chrono::seconds idleTimeout)
    : FTransfers(std::make_unique<Transfers>()), FIdleTimeout(idleTimeout) {
    if (!FTransfers->Multi)
        throw EHttpError("网络初始化失败.");
}

THttpMulti::~THttpMulti() = default;

void THttpMulti::Start(quint64 key, const QString& url) {
    Transfers& t = *FTransfers;
    TEasy easy;
    if (!t.Idle.empty()) {
        easy = std::move(t.Idle.back());
        t.Idle.pop_back();
    } else {
        easy.reset(curl_easy_init());
        if (!easy)
            throw EHttpError("网络初始化失败.");
    }
    // Placed in the list before set-up, because libcurl is given pointers into the entry.
    TEntry& entry = t.Running.emplace_back();
    entry.Key = key;
    entry.Easy = std::move(easy);
    entry.Transfer.Url = url;
    entry.Transfer.Address = EncodeRequestUrl(url);
    try {
        t.Add(entry, FIdleTimeout);
    } catch (...) {
        // The handle is moved out first, since pop_back would destroy it with the entry. A failed
        // start thus leaves nothing in Running.
        t.Idle.push_back(std::move(entry.Easy));
        t.Running.pop_back();
        throw;
    }
}

QList<TFetched> THttpMulti::Poll(int waitMs) {
    Transfers& t = *FTransfers;
    QList<TFetched> ended;
    // With nothing in flight this returns at once, without waiting waitMs.
    if (t.Running.empty())
        return ended;
    int running = 0;
    CURLMcode code = curl_multi_perform(t.Multi.get(), &running);
    if (code == CURLM_OK) {
        code = curl_multi_poll(t.Multi.get(), nullptr, 0, waitMs, nullptr);
        // Handles what arrived during the wait, so transfers that it completes are reported by
        // this same call.
        if (code == CURLM_OK)
            code = curl_multi_perform(t.Multi.get(), &running);
    }
    if (code != CURLM_OK) {
        // The transfers cannot be driven on: each fails, rather than being looked at again
        // and again to no end.
        const std::string text = std::string("网络请求失败: ") + curl_multi_strerror(code);
        for (TEntry& entry : t.Running) {
            curl_multi_remove_handle(t.Multi.get(), entry.Easy.get());
            TFetched fetched;
            fetched.Key = entry.Key;
            fetched.Error = std::make_exception_ptr(EHttpError(text));
            ended << std::move(fetched);
            t.Idle.push_back(std::move(entry.Easy));
        }
        t.Running.clear();
        return ended;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(t.Multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Taken out of the message now, because removing the handle below makes the message
        // invalid.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        TEntry* entry = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &entry);
        curl_multi_remove_handle(t.Multi.get(), easy);
        TFetched fetched;
        fetched.Key = entry->Key;
        try {
            fetched.Response = EndOfTransfer(easy, code, entry->Transfer, FIdleTimeout);
            if (!fetched.Response) {
                // A redirect: the same request goes on at the next address.
                t.Add(*entry, FIdleTimeout);
                // Nothing is reported for this key yet, so Poll may return an empty list although
                // a hop has ended; the next Poll drives the new one. If Add throws instead, the
                // request ends as failed below.
                continue;
            }
        } catch (const EHttpError& e) {
            fetched.Error = std::current_exception();
            fetched.BusySign = IsBusySign(e, code);
        } catch (...) {
            fetched.Error = std::current_exception();
        }
        ended << std::move(fetched);
        // Searched by address rather than by key, since Start does not check keys for duplicates.
        for (auto it = t.Running.begin(); it != t.Running.end(); ++it) {
            if (&*it != entry)
                continue;
            t.Idle.push_back(std::move(it->Easy));
            t.Running.erase(it);
            break;
        }
    }
    return ended;
}

// A request counts from Start until Poll reports it or Clear drops it, redirects included.
int THttpMulti::InFlight() const {
    return static_cast<int>(FTransfers->Running.size());
}

// Drops the running requests without a result: no TFetched follows for their keys. Their handles
// stay ready for the next Start.
void THttpMulti::Clear() {
    Transfers& t = *FTransfers;
    for (TEntry& entry : t.Running) {
        curl_multi_remove_handle(t.Multi.get(), entry.Easy.get());
        t.Idle.push_back(std::move(entry.Easy));
    }
    t.Running.clear();
}
