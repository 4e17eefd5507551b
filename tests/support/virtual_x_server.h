#pragma once
// An X server of a test's own: Xvfb on a display number that it picks itself (-displayfd, so
// two servers started at once never race for a number), with a screen of the given dots per
// inch, of 1280 x 1024 pixels unless told otherwise ("3840x2160x24"), and any further options. It
// lives as long as the object.
//
//     VirtualXServer server(120);
//     RunWithDisplay(server.Display());
#include <sys/types.h>

#include <string>
#include <vector>

class VirtualXServer {
public:
    // Throws std::runtime_error when Xvfb cannot start.
    explicit VirtualXServer(int dpi, const std::vector<std::string>& options = {},
                            const std::string& screen = "1280x1024x24");
    ~VirtualXServer();
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    // The value for DISPLAY, such as ":5".
    const std::string& Display() const { return m_display; }
    // The server's process, for a test that stops it to see who waits for it.
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
