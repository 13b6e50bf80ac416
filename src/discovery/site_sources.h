#pragma once

#include "discovery/page_reader.h"
#include "discovery/prefetching_fetcher.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Where related videos come from, beside the build's own site.
struct SourceChoice {
    enum class Kind { Default, YouTube, Invidious, Piped };
    Kind kind = Kind::Default;
    QString instance;  // "https://host[:port]", for Invidious and Piped

    // "default", "youtube", "invidious:https://HOST[:PORT]", "piped:https://HOST[:PORT]".
    static std::optional<SourceChoice> parse(const QString& text, QString* error = nullptr);
    QString text() const;
    bool modern() const { return kind != Kind::Default; }
    bool operator==(const SourceChoice&) const = default;
};

// An instance address as the user may write it, checked and without a trailing slash: HTTPS,
// a host, an optional port and nothing else. Empty with *error when it is not one.
QString instanceBase(const QString& text, QString* error = nullptr);

// The hosts the sources talk to. Tests point them at servers of their own and trust their own
// authority; the program keeps the defaults.
struct SourceHosts {
    QString youTube = QStringLiteral("https://www.youtube.com");
    QString extraTrustedCertificates;  // a PEM file, on top of the system's trust store
};

// Interface language and region of YouTube's pages ("en", "US").
struct SourceLocale {
    QString language;
    QString region;
    // From the system locale; "en" and "US" where it names neither.
    static SourceLocale system();
};

// Whether text is an address on a YouTube host (youtube.com with www., m. or no prefix,
// youtu.be), and its video's identifier: /watch?v=ID, /shorts/ID, /embed/ID, youtu.be/ID.
std::optional<QString> youTubeAddressId(const QString& text);
// An 11-character identifier standing alone.
bool isBareVideoId(const QString& text);

// The watch page of today's site, its page data read from the HTML; a page that holds only a
// continuation asks for its items with one request to the next-items endpoint.
class YouTubeReader : public PageReader {
  public:
    YouTubeReader(QString base, SourceLocale locale);
    QString sourceName() const override { return QStringLiteral("youtube"); }
    QString pageAddress(const QString& id) const override;
    QString thumbnailAddress(const RelatedVideo& video) const override { return video.thumb; }
    PageReading read(const QByteArray& page) override;
    PageReading readFollowUp(const QByteArray& reply) override;
    QString watchAddress(const QString& id) const override;

  private:
    QString base_;
    SourceLocale locale_;
};

class InvidiousReader : public PageReader {
  public:
    explicit InvidiousReader(QString base);
    QString sourceName() const override { return QStringLiteral("invidious"); }
    QString pageAddress(const QString& id) const override;
    QString thumbnailAddress(const RelatedVideo& video) const override { return video.thumb; }
    PageReading read(const QByteArray& page) override;
    QString watchAddress(const QString& id) const override;

  private:
    QString base_;
};

class PipedReader : public PageReader {
  public:
    explicit PipedReader(QString base);
    QString sourceName() const override { return QStringLiteral("piped"); }
    QString pageAddress(const QString& id) const override;
    QString thumbnailAddress(const RelatedVideo& video) const override { return video.thumb; }
    PageReading read(const QByteArray& page) override;
    // An API host serves no pages for people: rows open on YouTube's watch page.
    QString watchAddress(const QString& id) const override;

  private:
    QString base_;
};

// The reader of a source other than the build's site.
std::unique_ptr<PageReader> makeSourceReader(const SourceChoice& source, const SourceHosts& hosts,
                                             const SourceLocale& locale);

// Politeness of these sources unless the user asks for more.
inline constexpr int kPoliteConnections = 2;
inline constexpr double kPoliteRequestsPerSecond = 2;
inline constexpr int kBlockRetries = 3;

// The fetch conduct for a source other than the build's site: modern rules, the consent cookie,
// the language, the test's trust, the rate, retries on 429 and 503, failures in words.
FetchPolicy sourceFetchPolicy(const SourceChoice& source, const SourceHosts& hosts,
                              const SourceLocale& locale,
                              double requestsPerSecond = kPoliteRequestsPerSecond);

// "waiting 5 s before trying again (the site answered 429; try 1 of 3)"
QString describeWait(const FetchWait& wait);

// Feel Lucky on an instance: the list of /api/v1/popular, else /api/v1/trending. fetch gets a
// url and fills the body; false when it could not. Empty with *problem when neither gives one.
QStringList instanceVideoList(const QString& base,
                              const std::function<bool(const QString&, QByteArray&)>& fetch,
                              QString* problem);
