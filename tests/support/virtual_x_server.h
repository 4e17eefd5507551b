#pragma once
// An X server of a test's own: Xvfb on a display number that it picks itself (-displayfd, so
// two servers started at once never race for a number), with a screen of the given dots per
// inch. It lives as long as the object.
//
//     VirtualXServer server(120);
//     RunWithDisplay(server.Display());
#include <sys/types.h>

#include <string>

class VirtualXServer {
public:
    explicit VirtualXServer(int dpi);  // throws std::runtime_error when Xvfb cannot start
    ~VirtualXServer();
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    // The value for DISPLAY, such as ":5".
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
