#pragma once
// The image library started once for a whole test program, as the program itself starts it,
// and stopped at its end. A test program that needs it registers it once:
//
//     const auto* const imageLibrary = ::testing::AddGlobalTestEnvironment(new ImageLibraryEnvironment);
#include <gtest/gtest.h>

#include "export/file_names.h"
#include "export/image_conversion.h"
#include "services/window/window_toolkit.h"

class ImageLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { images.StartImageLibrary(); }
    void TearDown() override { images.StopImageLibrary(); }

private:
    WindowRecord window;
    ExportFileNames names;
    ImageConversion images{window, names};
};
