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

// Appends the input run through cd to out; on a bad or cut-off sequence writes
// `replacement` and skips `skip(lead byte)` input bytes.
template <typename Out, typename Skip>
void AppendConverted(iconv_t cd, const char* in, size_t inSize, Out& out,
                     const QByteArray& replacement, Skip skip) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const auto start = static_cast<std::ptrdiff_t>(out.size());
    out.resize(static_cast<size_t>(start) + inSize * 2 + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = inSize;
    char* dst = out.data() + start;
    size_t dstLeft = inSize * 2 + 16;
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
    out.resize(static_cast<size_t>(dst - out.data()));
}

bool IsAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

} // namespace

QByteArray ToGbk(const QString& text) {
    thread_local IconvHandle cd("CP936", "UTF-8");
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    AppendConverted(cd.get(), utf8.constData(), static_cast<size_t>(utf8.size()), out,
                    QByteArrayLiteral("?"), Utf8SequenceLength);
    return out;
}

std::string FromGbkToUtf8(const QByteArray& bytes) {
    thread_local IconvHandle cd("UTF-8", "CP936");
    // ASCII bytes stand for themselves in both, and pages are mostly ASCII: only the runs
    // around other bytes go through iconv. A run ends before two ASCII bytes in a row; the
    // first of them may still be the second byte of a pair, the second never is.
    const char* in = bytes.constData();
    const size_t size = static_cast<size_t>(bytes.size());
    std::string out;
    out.reserve(size + size / 2 + 16);
    size_t i = 0;
    while (i < size) {
        size_t from = i;
        while (i < size && IsAscii(in[i]))
            ++i;
        out.append(in + from, i - from);
        if (i == size)
            break;
        from = i++;
        while (i < size && !(IsAscii(in[i]) && IsAscii(in[i - 1])))
            ++i;
        AppendConverted(cd.get(), in + from, i - from, out, QByteArrayLiteral("\xEF\xBF\xBD"),
                        [](unsigned char) { return 1; });
    }
    return out;
}

QString FromGbk(const QByteArray& bytes) {
    thread_local IconvHandle cd("UTF-8", "CP936");
    QByteArray utf8;
    AppendConverted(cd.get(), bytes.constData(), static_cast<size_t>(bytes.size()), utf8,
                    QByteArrayLiteral("\xEF\xBF\xBD"), [](unsigned char) { return 1; });
    return QString::fromUtf8(utf8);
}

} // namespace Zo
