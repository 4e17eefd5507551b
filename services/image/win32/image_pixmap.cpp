#include "services/image/image_pixmap.h"

#include <windows.h>

#include <cstdint>

// On Windows a device context of the process's or a thread's own is the screen's (GetDC of no
// window), which any thread may use: the bitmaps that DevIL's toolkit makes on it are compatible
// with the screen, 32 bits a pixel, where a memory DC's would have one bit. A worker is a new
// start of the program, so there are no inherited bitmaps to forget. The handles are HBITMAPs.

namespace {

DeviceContext ScreenContext() {
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) return {};
    return {screen, 0};
}

}  // namespace

DeviceContext OpenPixmapDisplay() { return ScreenContext(); }

DeviceContext OpenWorkThreadDisplay() { return ScreenContext(); }

void ClosePixmapDisplay(DeviceContext& context) {
    if (context.display == nullptr) return;
    ReleaseDC(nullptr, static_cast<HDC>(context.display));
    context = {};
}

void FreePixmap(const DeviceContext& context, BitmapHandle pixmap) {
    if (context.display == nullptr || pixmap == 0) return;
    DeleteObject(reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(pixmap)));
}
