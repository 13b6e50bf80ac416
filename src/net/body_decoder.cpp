/*
 * Streams a response body through zlib according to its Content-Encoding, passing plain bytes to
 * the caller's callback in pieces no larger than the 64 KiB output buffer. create picks the
 * coding; gzip starts its inflater at once, while deflate waits for two bytes to choose zlib or
 * raw framing. feed pushes each chunk through inflateSome, and finish checks that a coded stream
 * reached its end.
 */
#include "net/body_decoder.h"

#include "base/errors.h"

#include <zlib.h>

namespace {

constexpr std::size_t kOutputPiece = 64 * 1024;

// zlib header test: the first byte's low nibble names deflate, its high nibble a window of at most
// 32 KiB, and both bytes as a big-endian number are a multiple of 31; 0x78 0x9C gives 30876 = 31 ×
// 996.
bool looksLikeZlib(unsigned char first, unsigned char second) {
    return (first & 0x0F) == Z_DEFLATED && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

}  // namespace

struct BodyDecoder::Stream {
    z_stream z{};
    bool open = false;
    // open is set only after inflateInit2 succeeded, so inflateEnd runs just for a stream zlib set
    // up.
    ~Stream() {
        if (open)
            inflateEnd(&z);
    }
};

std::unique_ptr<BodyDecoder> BodyDecoder::create(const QByteArray& contentEncoding,
                                                 QString* error) {
    // Matching ignores case and surrounding spaces; the error message quotes the raw value.
    const QByteArray coding = contentEncoding.trimmed().toLower();
    Kind kind;
    if (coding.isEmpty() || coding == "identity")
        kind = Kind::Identity;
    else if (coding == "gzip" || coding == "x-gzip")
        kind = Kind::Gzip;
    else if (coding == "deflate")
        kind = Kind::Deflate;
    else {
        if (error)
            *error = QStringLiteral("Unsupported Content-Encoding: %1")
                         .arg(QString::fromLatin1(contentEncoding));
        return nullptr;
    }
    return std::unique_ptr<BodyDecoder>(new BodyDecoder(kind));
}

BodyDecoder::BodyDecoder(Kind kind) : kind_(kind) {
    // 15 + 16 asks zlib for the largest window with gzip framing; deflate instead starts in feed
    // once its framing is known.
    if (kind_ == Kind::Gzip)
        start(15 + 16);
}

BodyDecoder::~BodyDecoder() = default;

void BodyDecoder::start(int windowBits) {
    stream_ = std::make_unique<Stream>();
    if (inflateInit2(&stream_->z, windowBits) != Z_OK)
        throw FetchError(QStringLiteral("Cannot set up decompression"));
    stream_->open = true;
    out_.resize(kOutputPiece);
}

void BodyDecoder::feed(const char* data, std::size_t size, const Output& out) {
    if (ended_)
        return;
    if (kind_ == Kind::Identity) {
        out(data, size);
        return;
    }
    // Until deflate's stream exists, bytes gather in head_; a first chunk of one byte produces no
    // output yet.
    if (!stream_) {
        head_.append(data, qsizetype(size));
        if (head_.size() < 2)
            return;
        const auto first = static_cast<unsigned char>(head_[0]);
        const auto second = static_cast<unsigned char>(head_[1]);
        // 15 reads a zlib-wrapped stream, -15 raw deflate with no header.
        start(looksLikeZlib(first, second) ? 15 : -15);
        const QByteArray pending = std::exchange(head_, {});
        inflateSome(pending.constData(), std::size_t(pending.size()), out);
        return;
    }
    inflateSome(data, size, out);
}

void BodyDecoder::inflateSome(const char* data, std::size_t size, const Output& out) {
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    // Records that any coded byte arrived, which finish uses to tell an empty body from a cut-off
    // one.
    fedAny_ = fedAny_ || size > 0;
    // A full output piece may leave more output inside zlib even when all input is taken.
    do {
        z.next_out = reinterpret_cast<Bytef*>(out_.data());
        z.avail_out = uInt(out_.size());
        // Z_BUF_ERROR means no progress was possible with the input given; it ends this call
        // without being a fault.
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw FetchError(QStringLiteral("Compressed body is damaged: %1")
                                 .arg(QString::fromLatin1(z.msg ? z.msg : "bad data")));
        const std::size_t produced = out_.size() - z.avail_out;
        if (produced > 0)
            out(out_.data(), produced);
        // Once set, ended_ makes feed drop every later byte.
        if (status == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (status == Z_BUF_ERROR)
            break;
    } while (z.avail_in > 0 || z.avail_out == 0);
    // Anything after the end of the stream is ignored, as browsers do.
}

// Identity has nothing to check; a deflate body of one byte, still waiting in head_, counts as cut
// off.
void BodyDecoder::finish() {
    if (kind_ == Kind::Identity)
        return;
    // An empty body is no stream at all rather than a cut-off one.
    if (!ended_ && (fedAny_ || !head_.isEmpty()))
        throw FetchError(QStringLiteral("Compressed body cut off"));
}
