#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// Undoes the Content-Encoding of a response body as it streams in, handing the plain bytes on
// in pieces of bounded size, so that whoever takes them can stop a body that inflates without
// end long before it is all in memory.
class BodyDecoder {
  public:
    using Output = std::function<void(const char* data, std::size_t size)>;

    // The coding named by a Content-Encoding value ("" or "identity" for none). Returns nullptr
    // (with error) for a coding it cannot undo.
    static std::unique_ptr<BodyDecoder> create(const QByteArray& contentEncoding, QString* error);

    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // Throws FetchError when the data is not in the coding.
    void feed(const char* data, std::size_t size, const Output& out);
    // The body has ended; throws FetchError when the coded stream has not.
    void finish();
    bool identity() const { return kind_ == Kind::Identity; }

  private:
    enum class Kind { Identity, Gzip, Deflate };
    struct Stream;

    explicit BodyDecoder(Kind kind);
    void start(int windowBits);
    void inflateSome(const char* data, std::size_t size, const Output& out);

    Kind kind_;
    std::unique_ptr<Stream> stream_;
    bool ended_ = false;
    bool fedAny_ = false;
    // "deflate" is meant to be a zlib stream but some servers send it raw: the first two bytes
    // tell which.
    QByteArray head_;
    std::vector<char> out_;
};
