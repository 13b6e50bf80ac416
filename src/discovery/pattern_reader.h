#pragma once

#include "discovery/page_reader.h"

class TPerlRegEx;

// The build's own site: one regular expression cuts every related video out of the watch page
// (groups 1 to 5: identifier, scheme-less thumbnail address, length, title, view counts). The
// pattern is the remote configuration's, or the built-in one.
class PatternPageReader : public PageReader {
  public:
    // watchPrefix + identifier gives a page's address. A page that is not strict UTF-8 lists
    // nothing (the window's rule), or with tellInvalidText is a page that cannot be read.
    PatternPageReader(TPerlRegEx& matcher, QString pattern, QString watchPrefix,
                      bool tellInvalidText = false);

    QString sourceName() const override;
    QString pageAddress(const QString& id) const override;
    QString thumbnailAddress(const RelatedVideo& video) const override;
    // Throws the matcher's errors.
    PageReading read(const QByteArray& page) override;
    bool titlesHoldCharacterReferences() const override { return true; }

  private:
    TPerlRegEx& matcher_;
    QString pattern_;
    QString prefix_;
    bool tellInvalidText_;
};
