#pragma once
// Every request to make a pixmap that any client of the X server sends, seen through the
// server's RECORD extension: the core protocol's CreatePixmap and MIT-SHM's. For the tests that
// check which work asks the server for a pixmap at all, in this process or in another.
#include <memory>
#include <vector>

// The size and depth of a pixmap that a client asked for.
struct PixmapRequest {
    unsigned width = 0, height = 0, depth = 0;
    bool operator==(const PixmapRequest&) const = default;
};

// Records on the display that $DISPLAY names from its making until Stop, the requests of the
// connections given (their Display pointers) or, with none given, of every client, those that
// connect later among them: the tests run side by side on one server, so a test that can name its
// connections names them. Recording has begun at the server when the constructor returns.
class PixmapRequests {
public:
    explicit PixmapRequests(const std::vector<void*>& connections = {});
    ~PixmapRequests();
    PixmapRequests(const PixmapRequests&) = delete;
    PixmapRequests& operator=(const PixmapRequests&) = delete;

    // Whether the server records: false when it has no RECORD extension or no display was found.
    bool Recording() const;
    // Stops the recording and gives every request recorded, in the server's order.
    std::vector<PixmapRequest> Stop();

private:
    struct Recorder;
    std::unique_ptr<Recorder> m_recorder;
};
