// Stock images: every name draws something of its own, at every size, and unknown names are refused.
#include "EmExceptions.h"
#include "EmImages.h"

#include <QCryptographicHash>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Counts pixels with any alpha above zero, so half-transparent edges count as drawn.
int OpaquePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

TEST(WidgetImages, EveryNameDrawsADistinctImageAtEverySize) {
    const QStringList names = EmDefaultImageNames();
    // A minimum list: further names may exist, and they go through the same drawing checks.
    for (const char* required : {"ADD", "DELETE", "EDIT", "POST", "CANCEL", "REFRESH", "PRINT", "SEARCH", "FOLDER",
                                 "DOC", "FILE", "EXIT", "OK", "WARNING", "ERROR", "INFO", "FIRST", "PRIOR", "NEXT",
                                 "LAST", "PARAM", "TOOL", "CALC", "IMPORT", "EXPORT", "DUPLICAZIONE"})
        EXPECT_TRUE(names.contains(required)) << required;
    QSet<QByteArray> seen;
    for (const QString& name : names) {
        for (int size : {16, 48}) {
            // One fixed format makes the bytes of different images comparable.
            const QImage image = EmDefaultPixmap(name, size).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(size, size)) << name.toStdString();
            const int opaque = OpaquePixels(image);
            // Integer division gives 256 / 20 = 12 at size 16 and 2304 / 20 = 115 at size 48, so
            // at least 13 and 116 pixels must be drawn.
            EXPECT_GT(opaque, size * size / 20) << name.toStdString() << " draws almost nothing at " << size;
            EXPECT_LT(opaque, size * size) << name.toStdString() << " has no transparent background";
            // Each name is hashed once, at the smallest size, where there are fewest pixels to
            // tell images apart.
            if (size == 16) {
                const QByteArray hash = QCryptographicHash::hash(
                    QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
                    QCryptographicHash::Sha1);
                EXPECT_FALSE(seen.contains(hash)) << name.toStdString() << " looks like another image";
                seen.insert(hash);
            }
        }
    }
}

TEST(WidgetImages, IconsAreCachedLoadedByNameAndUnknownNamesRefused) {
    const QIcon a = EmDefaultImage("post"), b = EmDefaultImage("POST");
    // Equal cache keys mean both spellings return the same cached icon.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(a.availableSizes().size(), 4);

    QList<QIcon> list{QIcon()};
    // Returns the index of the first icon added. The list held one icon, so FIRST lands at 1 and
    // DUPLICAZIONE at 2.
    EXPECT_EQ(LoadDefaultImages(list, {"FIRST", "DUPLICAZIONE"}), 1);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].cacheKey(), EmDefaultImage("DUPLICAZIONE").cacheKey());

    EXPECT_FALSE(EmHasDefaultImage("NESSUNA"));
    EXPECT_THROW(EmDefaultImage("NESSUNA"), EEmAssertion);
    // ADD is valid and comes first, yet it is not added either: the names must be checked before
    // the list changes.
    EXPECT_THROW(LoadDefaultImages(list, {"ADD", "NESSUNA"}), EEmAssertion);
    EXPECT_EQ(list.size(), 3) << "an unknown name adds nothing";
}

}  // namespace
