#include "services/window/promised_bitmap.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetCloseDisplay
// Xlibint.h defines min and max as macros, which the standard library cannot live with.
#undef min
#undef max

namespace {

struct Promise {
    Display* display = nullptr;
    unsigned long drawable = 0;
    std::unique_ptr<BitmapPicture> picture;
    bool made = false;  // the handle has been used
    unsigned long pixmap = 0;  // the pixmap made then, 0 when none could be
};

// Every promised handle of the process, by its id. The work thread's and the window's handles
// live side by side, so the table is locked; a handle's picture is used only by the thread of
// its display.
std::mutex g_lock;
std::map<BitmapHandle, Promise> g_promises;
std::set<Display*> g_watchedDisplays;  // those whose closing drops their handles

// Pictures are destroyed outside the lock: destroying one lets go of memory of the image library.
using Pictures = std::vector<std::unique_ptr<BitmapPicture>>;

// Called by Xlib as a connection closes: its handles go with it, and a later connection may come
// to the same address.
int DropHandlesOfClosedDisplay(Display* display, XExtCodes*) {
    Pictures dropped;
    {
        const std::lock_guard lock(g_lock);
        g_watchedDisplays.erase(display);
        for (auto at = g_promises.begin(); at != g_promises.end();) {
            if (at->second.display != display) {
                ++at;
                continue;
            }
            dropped.push_back(std::move(at->second.picture));
            at = g_promises.erase(at);
        }
    }
    return 0;
}

void WatchClosing(Display* display) {
    if (!g_watchedDisplays.insert(display).second) return;
    if (XExtCodes* codes = XAddExtension(display))
        XESetCloseDisplay(display, codes->extension, DropHandlesOfClosedDisplay);
}

}  // namespace

BitmapHandle PromiseBitmap(const DeviceContext& context, std::unique_ptr<BitmapPicture> picture) {
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr || picture == nullptr) return 0;
    const std::lock_guard lock(g_lock);
    WatchClosing(display);
    // Ids are unique on one server; a test that talks to two may be given the same id by each.
    // XCB gives them without a request, and Xlib takes its own from XCB too.
    xcb_connection_t* connection = XGetXCBConnection(display);
    BitmapHandle id = 0;
    do id = xcb_generate_id(connection);
    while (g_promises.contains(id));
    g_promises[id] = {display, context.drawable, std::move(picture)};
    return id;
}

unsigned long PixmapOfBitmap(BitmapHandle handle) {
    if (handle == 0) return 0;
    const std::lock_guard lock(g_lock);
    const auto found = g_promises.find(handle);
    if (found == g_promises.end()) return handle;
    Promise& promise = found->second;
    if (!promise.made) {
        promise.pixmap = promise.picture->MakePixmap({promise.display, promise.drawable}, handle);
        promise.made = true;
    }
    return promise.pixmap;
}

bool DeletePromisedBitmap(BitmapHandle handle) {
    Promise deleted;
    {
        const std::lock_guard lock(g_lock);
        const auto found = g_promises.find(handle);
        if (found == g_promises.end()) return false;
        deleted = std::move(found->second);
        g_promises.erase(found);
    }
    if (deleted.pixmap != 0) {
        XFreePixmap(deleted.display, deleted.pixmap);
        XFlush(deleted.display);
    }
    return true;
}

void ForgetInheritedBitmaps() {
    std::map<BitmapHandle, Promise> inherited;
    {
        const std::lock_guard lock(g_lock);
        inherited.swap(g_promises);
        // The parent's connections are not this process's to close: nothing is watched here.
        g_watchedDisplays.clear();
    }
}
