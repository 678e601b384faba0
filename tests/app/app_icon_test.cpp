// The window's icon: the brand mark painted at every size a title bar or task
// switcher asks for.

#include "app/app_icon.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace veltrix {
namespace {

TEST(AppIcon, DrawnAtTheSizesDesktopsAskFor)
{
    const QIcon icon = appIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        // The brand's blue in the middle of the left edge, not an empty square.
        const QImage image = icon.pixmap(size, size).toImage();
        const QColor edge = image.pixelColor(size / 10, size / 2);
        EXPECT_EQ(edge.alpha(), 255);
        EXPECT_GT(edge.blue(), 150);
        EXPECT_LT(edge.red(), 80);
    }
}

} // namespace
} // namespace veltrix
