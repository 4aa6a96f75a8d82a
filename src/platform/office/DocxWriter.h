#pragma once
// A Word document (.docx, Office Open XML) written directly as its zip package: content types,
// relationships, the document part and a styles part. Used for the empty templates of the Word
// merge: one empty paragraph on one page of the given size and margins. The file is written beside
// its name and moved onto it only once complete.
#include <QString>

namespace brisel::office {

class DocxWriter {
public:
    /// Page size and margins in twips (1/1440 inch). Default: letter, 3 cm left and right, 2.5 cm
    /// top and bottom.
    struct Page {
        int width = 12240;
        int height = 15840;
        int left = 1701;
        int right = 1701;
        int top = 1417;
        int bottom = 1417;
    };

    /// Writes an empty document to `path`, replacing a file of that name. Throws Exception when the
    /// folder cannot take it.
    static void writeEmpty(const QString &path, const Page &page);
    static void writeEmpty(const QString &path) { writeEmpty(path, Page()); }
};

} // namespace brisel::office
