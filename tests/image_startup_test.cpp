// The start-up conversion as the program makes it: before DevIL has ever been started in the
// process. This test program starts no DevIL of its own before its one test, so that DevIL is
// truly in that state; stopping it instead would leave its current picture pointing at memory
// that ilShutDown has freed, which the start-up conversion then reads.
#include <gtest/gtest.h>

#include "export/image_conversion.h"
#include "services/image/image_library.h"
#include "services/window/promised_bitmap.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace {

// Asked on the window's own connection, so that a deletion still in its queue counts.
bool PixmapExists(WindowRecord& window, unsigned long pixmap) {
    DeviceContext context = TakeDeviceContext(window);
    const bool exists = PixmapExistsOn(context.display, pixmap);
    ReleaseDeviceContext(window, context, 0);
    return exists;
}

}  // namespace

TEST(StartUpConversion, BeforeDevILHoldsNoBitmapAndShutDownDeletesTheLast) {
    TempFolder folder;
    WindowRecord window;
    ExportFileNames names;
    ImageConversion images{window, names};
    ASSERT_EQ(OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "start-up conversion", [] { return 0; }),
              Outcome());

    images.StartUpConversion();
    EXPECT_EQ(images.currentBitmap, 0u);

    images.StartImageLibrary();
    WriteFile(folder / "last.bmp", WriteBitmap(MakeTestPicture(16, 16), BitmapKind::Rgb24));
    names.sourceFileName = folder / "last.bmp";
    images.LoadBitmapFile();
    names.targetFileName = folder / "last.jpeg";
    images.SaveJpegFile();
    EXPECT_EQ(images.outcome, Outcome());
    ASSERT_NE(images.currentBitmap, 0u);
    const unsigned long last = PixmapOfBitmap(images.currentBitmap);  // used, so that it is a pixmap
    ASSERT_TRUE(PixmapExists(window, last));
    images.ReleaseLastBitmap();

    EXPECT_EQ(images.currentBitmap, 0u);
    EXPECT_FALSE(PixmapExists(window, last));
    DisposeWindow(window);
}
