/*
 * Turns a stream of MPEG audio chunks into PCM through mpg123's feed mode. The constructor
 * initialises the library and opens a handle fixed to one output format. Each Decode call feeds
 * its bytes to that handle and drains whatever samples are ready, while incomplete frames stay
 * buffered inside the handle between calls. Reset swaps in a new handle with the same settings.
 */
#include "ComponentPack/ZoMpegDecoder.h"

#include <mpg123.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

// Builds the text from the error code alone, so it also works when no handle could be created.
[[noreturn]] void Fail(const char* what, int error) {
    throw std::runtime_error(std::string("mpg123: ") + what + ": " + mpg123_plain_strerror(error));
}

} // namespace

// Wrapping the handle in a nested struct keeps mpg123's types out of the header.
struct TZoMpegDecoder::THandle {
    std::unique_ptr<mpg123_handle, HandleDeleter> Handle;
};

TZoMpegDecoder::TZoMpegDecoder(long rate, int channels)
    : FHandle(std::make_unique<THandle>()), FRate(rate), FChannels(channels) {
    // The library is initialised once per process, before the first mpg123_new, even if several
    // threads create decoders at the same time.
    static std::once_flag initialized;
    std::call_once(initialized, [] { mpg123_init(); });
    OpenFeed();
}

// Defined here because the unique_ptr needs the complete THandle to destroy it.
TZoMpegDecoder::~TZoMpegDecoder() = default;

void TZoMpegDecoder::OpenFeed() {
    int error = MPG123_OK;
    FHandle->Handle.reset(mpg123_new(nullptr, &error));
    if (!FHandle->Handle)
        Fail("new", error);
    mpg123_handle* h = FHandle->Handle.get();
    // ADD_FLAGS, not FLAGS: FLAGS would replace the defaults and turn gapless off.
    if ((error = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0)) != MPG123_OK)
        Fail("flags", error);
    // Clears the default list of output formats so that the one added next is the only one
    // allowed. Both steps come before the feed is opened.
    if ((error = mpg123_format_none(h)) != MPG123_OK)
        Fail("format", error);
    const int mode = FChannels == 1 ? MPG123_MONO : MPG123_STEREO;
    if ((error = mpg123_format(h, FRate, mode, MPG123_ENC_SIGNED_16)) != MPG123_OK)
        Fail("format", error);
    if ((error = mpg123_open_feed(h)) != MPG123_OK)
        Fail("feed", error);
}

QByteArray TZoMpegDecoder::Decode(QByteArrayView bytes) {
    mpg123_handle* h = FHandle->Handle.get();
    QByteArray pcm;
    // Empty input skips the feed but still drains samples that are pending in the handle.
    if (!bytes.isEmpty() && mpg123_feed(h, reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<size_t>(bytes.size())) != MPG123_OK)
        return pcm;
    QByteArray out(64 * 1024, Qt::Uninitialized);
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(h, reinterpret_cast<unsigned char*>(out.data()),
                                       static_cast<size_t>(out.size()), &done);
        // Appended before the result is examined, because a call that ends with "need more" can
        // still have delivered samples.
        pcm.append(out.constData(), static_cast<qsizetype>(done));
        // A new-format result only announces the stream's format, so reading goes on. OK with no
        // bytes ends the loop, which would otherwise spin without progress.
        if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0))
            continue;
        // MPG123_NEED_MORE, MPG123_DONE or a damaged stream: what there is, is all.
        break;
    }
    return pcm;
}

void TZoMpegDecoder::Reset() {
    OpenFeed();
}
