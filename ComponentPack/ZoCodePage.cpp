#include "ComponentPack/ZoCodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <string>

namespace Zo {
namespace {

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~IconvHandle() { iconv_close(cd_); }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with lead byte c (1 for a stray byte).
int Utf8SequenceLength(unsigned char c) {
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    return 1;
}

// Runs the whole input through cd; on a bad or cut-off sequence writes `replacement`
// and skips `skip(lead byte)` input bytes.
template <typename Out, typename Skip>
Out Convert(iconv_t cd, const QByteArray& in, const QByteArray& replacement, Skip skip) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    Out out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char* dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    auto grow = [&]() {
        const auto used = dst - out.data();
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = static_cast<size_t>(static_cast<std::ptrdiff_t>(out.size()) - used);
    };
    auto put = [&](const QByteArray& bytes) {
        while (dstLeft < static_cast<size_t>(bytes.size()))
            grow();
        memcpy(dst, bytes.constData(), static_cast<size_t>(bytes.size()));
        dst += bytes.size();
        dstLeft -= static_cast<size_t>(bytes.size());
    };
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow();
        } else if (errno == EILSEQ || errno == EINVAL) {
            put(replacement);
            const size_t n =
                std::min(srcLeft, static_cast<size_t>(skip(static_cast<unsigned char>(*src))));
            src += n;
            srcLeft -= n;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            break;
        }
    }
    out.resize(dst - out.data());
    return out;
}

} // namespace

QByteArray ToGbk(const QString& text) {
    thread_local IconvHandle cd("CP936", "UTF-8");
    return Convert<QByteArray>(cd.get(), text.toUtf8(), QByteArrayLiteral("?"), Utf8SequenceLength);
}

std::string FromGbkToUtf8(const QByteArray& bytes) {
    thread_local IconvHandle cd("UTF-8", "CP936");
    return Convert<std::string>(cd.get(), bytes, QByteArrayLiteral("\xEF\xBF\xBD"),
                                [](unsigned char) { return 1; });
}

QString FromGbk(const QByteArray& bytes) {
    const std::string utf8 = FromGbkToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace Zo
