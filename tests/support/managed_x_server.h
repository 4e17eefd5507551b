#pragma once
// An X server of a test's own with a window manager on it, as a Windows program under Wine
// wants it: without one, Wine waits 2 s in every DestroyWindow of a shown window. Xvfb of the
// given dots per inch with openbox managing its windows; both go with the object. Set DISPLAY
// to Display() (ScopedEnv) where the server is to be used.
#include <sys/types.h>

#include "tests/support/temp_folder.h"
#include "tests/support/virtual_x_server.h"

class ManagedXServer {
public:
    // Throws std::runtime_error when Xvfb or openbox cannot start.
    explicit ManagedXServer(int dpi);
    ~ManagedXServer();
    ManagedXServer(const ManagedXServer&) = delete;
    ManagedXServer& operator=(const ManagedXServer&) = delete;

    const std::string& Display() const { return m_server.Display(); }

private:
    VirtualXServer m_server;
    TempFolder m_home;  // openbox's, for what it writes into its home
    pid_t m_windowManager = -1;
};
