/*
 * Listens through the RECORD extension for requests that create pixmaps. The constructor makes a
 * record context on one connection, then starts a thread that enables it on a second one and stays
 * in that call while the server delivers data to Take. Stop disables the context from the first
 * connection, which lets the thread return, and then hands out the list. The lock guards the list
 * and the flag that tells the constructor that recording has begun.
 */
#include "tests/support/pixmap_requests.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shmproto.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The server sends what it records on a connection of its own, which waits for it in a thread
// of its own; the recording is set up and stopped on another.
struct PixmapRequests::Recorder {
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    // -1 when the server has no MIT-SHM; no request byte equals it, so Take then matches core
    // requests only.
    int shmOpcode = -1;
    std::thread reader;

    std::mutex lock;
    std::condition_variable started;
    bool recording = false;
    std::vector<PixmapRequest> requests;

    // Runs on the reader thread, inside XRecordEnableContext. It must free each piece of data it
    // is handed, whatever its category.
    static void Take(XPointer closure, XRecordInterceptData* intercepted) {
        auto& recorder = *reinterpret_cast<Recorder*>(closure);
        const std::lock_guard guard(recorder.lock);
        if (intercepted->category == XRecordStartOfData) {
            recorder.recording = true;
            recorder.started.notify_all();
        } else if (intercepted->category == XRecordFromClient && intercepted->data_len >= 4) {
            const unsigned char* request = intercepted->data;
            // Low byte first: 0x40 followed by 0x01 gives 320.
            const auto word16 = [&](int at) { return static_cast<unsigned>(request[at] | request[at + 1] << 8); };
            // CreatePixmap: opcode, depth, length, pixmap, drawable, width, height. MIT-SHM's:
            // opcode, its minor opcode, length, pixmap, drawable, width, height, depth.
            if (request[0] == X_CreatePixmap)
                recorder.requests.push_back({word16(12), word16(14), request[1]});
            else if (request[0] == recorder.shmOpcode && request[1] == X_ShmCreatePixmap)
                recorder.requests.push_back({word16(12), word16(14), request[16]});
        }
        XRecordFreeData(intercepted);
    }
};

PixmapRequests::PixmapRequests(const std::vector<void*>& connections) : m_recorder(std::make_unique<Recorder>()) {
    Recorder& recorder = *m_recorder;
    recorder.control = XOpenDisplay(nullptr);
    recorder.data = XOpenDisplay(nullptr);
    int major = 0, minor = 0, event = 0, error = 0;
    // An early return leaves context at 0 and no thread started, which Recording and Stop both
    // rely on.
    if (recorder.control == nullptr || recorder.data == nullptr ||
        !XRecordQueryVersion(recorder.control, &major, &minor))
        return;
    if (!XQueryExtension(recorder.control, "MIT-SHM", &recorder.shmOpcode, &event, &error)) recorder.shmOpcode = -1;
    XRecordRange* core = XRecordAllocRange();
    core->core_requests.first = core->core_requests.last = X_CreatePixmap;
    XRecordRange* shared = XRecordAllocRange();
    if (recorder.shmOpcode > 0) {
        shared->ext_requests.ext_major.first = shared->ext_requests.ext_major.last = static_cast<unsigned char>(
            recorder.shmOpcode);
        shared->ext_requests.ext_minor.first = shared->ext_requests.ext_minor.last = X_ShmCreatePixmap;
    }
    XRecordRange* ranges[] = {core, shared};
    // A client is named by an id of its own range, such as the first.
    std::vector<XRecordClientSpec> clients;
    // The server hands each connection its own range of resource ids, so the base of that range
    // names the client. The connections must still be open here.
    for (void* connection : connections)
        clients.push_back(xcb_get_setup(XGetXCBConnection(static_cast<Display*>(connection)))->resource_id_base);
    if (clients.empty()) clients.push_back(XRecordAllClients);
    recorder.context = XRecordCreateContext(recorder.control, 0, clients.data(), static_cast<int>(clients.size()),
                                            ranges, recorder.shmOpcode > 0 ? 2 : 1);
    XFree(core);
    XFree(shared);
    // Requests on two connections have no order between them; the round trip makes sure the
    // context exists before the reader enables it on the other.
    XSync(recorder.control, False);
    if (recorder.context == 0) return;
    recorder.reader = std::thread([&recorder] {
        XRecordEnableContext(recorder.data, recorder.context, Recorder::Take, reinterpret_cast<XPointer>(&recorder));
    });
    std::unique_lock guard(recorder.lock);
    // The flag, not the notification alone, ends the wait, so a start that came earlier is not
    // missed.
    recorder.started.wait(guard, [&] { return recorder.recording; });
}

PixmapRequests::~PixmapRequests() {
    // The reader uses the data connection and the Recorder, so it has to be joined before either
    // goes.
    Stop();
    if (m_recorder->control != nullptr) XCloseDisplay(m_recorder->control);
    if (m_recorder->data != nullptr) XCloseDisplay(m_recorder->data);
}

bool PixmapRequests::Recording() const { return m_recorder->context != 0; }

std::vector<PixmapRequest> PixmapRequests::Stop() {
    Recorder& recorder = *m_recorder;
    // A second call, or one where recording never began, skips this and only returns the list.
    if (recorder.reader.joinable()) {
        // Requests that the server dispatched before this one are recorded and sent first.
        XRecordDisableContext(recorder.control, recorder.context);
        // Sends the disabling request out of Xlib's buffer; without it the join could wait
        // forever.
        XSync(recorder.control, False);
        recorder.reader.join();
        XRecordFreeContext(recorder.control, recorder.context);
        XSync(recorder.control, False);
    }
    const std::lock_guard guard(recorder.lock);
    return recorder.requests;
}
