// DevIL as scripts/windows builds it from Debian's sources, linked statically as the Windows
// program links it: it reads a bitmap, a JPEG and a PNG from memory (libjpeg-turbo and libpng
// built beside it), writes a JPEG, and its Windows toolkit makes a bitmap handle of a picture.
#include <windows.h>

#include <IL/il.h>
#include <IL/ilu.h>
#include <IL/ilut.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bitmap_files.h"
#include "tests/support/picture_streams.h"
#include "tests/support/temp_folder.h"

namespace {

class ImageLibraryBuild : public testing::Test {
protected:
    void SetUp() override {
        ilInit();
        iluInit();
        ilutRenderer(ILUT_WIN32);
        ilGenImages(1, &m_image);
        ilBindImage(m_image);
    }
    void TearDown() override {
        ilDeleteImages(1, &m_image);
        ilShutDown();
    }

private:
    ILuint m_image = 0;
};

TEST_F(ImageLibraryBuild, ReadsEveryKindOfStreamFromMemory) {
    const Picture picture = MakeTestPicture(13, 6);
    const struct {
        const char* what;
        ILenum type;
        std::string bytes;
    } cases[] = {
        {"a 24-bit bitmap", IL_BMP, WriteBitmap(picture, BitmapKind::Rgb24)},
        {"an 8-bit bitmap", IL_BMP, WriteBitmap(picture, BitmapKind::Palette8)},
        {"a JPEG", IL_JPG, EncodeJpeg(picture)},
        {"a PNG", IL_PNG, EncodePng(picture)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ilLoadL(c.type, c.bytes.data(), static_cast<ILuint>(c.bytes.size())))
            << c.what << ": error " << ilGetError();
        EXPECT_EQ(ilGetInteger(IL_IMAGE_WIDTH), 13) << c.what;
        EXPECT_EQ(ilGetInteger(IL_IMAGE_HEIGHT), 6) << c.what;
    }
}

TEST_F(ImageLibraryBuild, SavesAJpegThatEndsWhereAJpegEnds) {
    TempFolder folder;
    const std::string bitmap = WriteBitmap(MakeTestPicture(40, 30), BitmapKind::Rgb24);
    ASSERT_TRUE(ilLoadL(IL_BMP, bitmap.data(), static_cast<ILuint>(bitmap.size())));
    const std::string target = folder / "picture.jpeg";
    ASSERT_TRUE(ilSaveImage(target.c_str())) << "error " << ilGetError();
    const std::string jpeg = ReadFile(target);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    EXPECT_FALSE(ilSaveImage(target.c_str())) << "an existing file is refused";
    EXPECT_EQ(ilGetError(), static_cast<ILenum>(IL_FILE_ALREADY_EXISTS));
}

// The handle is made compatible with the device context: one bit a pixel for a memory DC.
TEST_F(ImageLibraryBuild, MakesABitmapHandleOfThePicture) {
    const std::string bitmap = WriteBitmap(MakeTestPicture(17, 9), BitmapKind::Rgb24);
    ASSERT_TRUE(ilLoadL(IL_BMP, bitmap.data(), static_cast<ILuint>(bitmap.size())));
    const HDC context = CreateCompatibleDC(nullptr);
    ASSERT_NE(context, nullptr);
    const HBITMAP handle = ilutConvertToHBitmap(context);
    ASSERT_NE(handle, nullptr) << "error " << ilGetError();
    BITMAP information{};
    ASSERT_EQ(GetObjectW(handle, sizeof information, &information), static_cast<int>(sizeof information));
    EXPECT_EQ(information.bmWidth, 17);
    EXPECT_EQ(information.bmHeight, 9);
    EXPECT_EQ(information.bmBitsPixel, 1);
    DeleteObject(handle);
    DeleteDC(context);
}

}  // namespace
