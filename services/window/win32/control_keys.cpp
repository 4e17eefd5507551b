/*
 * Subclasses a control so that Tab and Return are taken before its own procedure sees them, and
 * passes on what it does not answer. The subclass carries a pointer to the window's list of
 * controls, read again at each Tab, so controls added later join the round. Return becomes
 * messages that are sent, not posted, so the window's handler runs inside the key press.
 */
#include "services/window/win32/control_keys.h"

#include <algorithm>

namespace {

bool TakesFocus(HWND control) { return IsWindowVisible(control) && IsWindowEnabled(control); }

bool IsClass(HWND control, const wchar_t* name) {
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    return lstrcmpiW(className, name) == 0;
}

// What Return does on the control: the notification that a dialog would give.
void AnswerReturn(HWND control) {
    const HWND window = GetParent(control);
    const auto id = static_cast<WORD>(GetDlgCtrlID(control));
    if (IsClass(control, L"LISTBOX")) {
        const bool notifies = (GetWindowLongW(control, GWL_STYLE) & LBS_NOTIFY) != 0;
        if (notifies && SendMessageW(control, LB_GETCURSEL, 0, 0) != LB_ERR)
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, LBN_DBLCLK), reinterpret_cast<LPARAM>(control));
    } else if (IsClass(control, L"BUTTON")) {
        SendMessageW(control, BM_CLICK, 0, 0);
    }
}

LRESULT CALLBACK ControlKeysProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR focusOrder) {
    switch (message) {
        case WM_KEYDOWN:
            if (wParam == VK_TAB) {
                const bool backwards = GetKeyState(VK_SHIFT) < 0;
                const auto& order = *reinterpret_cast<const std::vector<HWND>*>(focusOrder);
                if (const HWND next = NextFocusControl(order, control, backwards)) SetFocus(next);
                return 0;
            }
            if (wParam == VK_RETURN) {
                // The handler may destroy the control during this call, so nothing touches it
                // afterwards.
                AnswerReturn(control);
                return 0;
            }
            break;
        case WM_CHAR:
            // Their characters would start the list's search for an entry, or beep.
            if (wParam == L'\t' || wParam == L'\r') return 0;
            break;
        // The message still travels on to the control's own procedure below.
        case WM_NCDESTROY: RemoveWindowSubclass(control, ControlKeysProc, 0); break;
        default: break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void WatchControlKeys(HWND control, const std::vector<HWND>* focusOrder) {
    SetWindowSubclass(control, ControlKeysProc, 0, reinterpret_cast<DWORD_PTR>(focusOrder));
}

HWND NextFocusControl(const std::vector<HWND>& controls, HWND from, bool backwards) {
    const auto found = std::find(controls.begin(), controls.end(), from);
    const std::size_t count = controls.size();
    // A control not in the list, such as nullptr, counts as the last, so forwards starts at index
    // 0; an empty list never enters the loop.
    const std::size_t start = found == controls.end() ? count - 1 : static_cast<std::size_t>(found - controls.begin());
    for (std::size_t step = 1; step <= count; ++step) {
        // With 3 controls and start 0, backwards tries 2, 1, then 0 itself; adding count first
        // keeps the unsigned subtraction from wrapping.
        const std::size_t at = backwards ? (start + count - step % count) % count : (start + step) % count;
        if (TakesFocus(controls[at])) return controls[at];
    }
    return nullptr;
}
