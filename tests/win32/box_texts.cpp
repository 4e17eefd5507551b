// Tells what the message boxes on the Windows desktop say, for the tests that drive a Windows
// program under Wine from the Linux side: there the box and its text are Wine's own drawing, and
// the X server knows only the box's caption. Run in the same Wine prefix as the program, it
// writes one line in UTF-8 for each shown top-level window that holds a text control with text:
//
//   CAPTION<TAB>TEXT
//
// with a backslash, a tab, a carriage return and a line feed in either written as \\, \t, \r, \n.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8Of(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

std::string Escaped(const std::string& text) {
    std::string written;
    for (const char c : text) {
        switch (c) {
            case '\\': written += "\\\\"; break;
            case '\t': written += "\\t"; break;
            case '\r': written += "\\r"; break;
            case '\n': written += "\\n"; break;
            default: written += c;
        }
    }
    return written;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The longest text of a "Static" child: a box's icon is a text control too, with no text.
BOOL CALLBACK FindStaticText(HWND child, LPARAM found) {
    auto& text = *reinterpret_cast<std::wstring*>(found);
    if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0) {
        const std::wstring own = TextOf(child);
        if (own.size() > text.size()) text = own;
    }
    return TRUE;
}

BOOL CALLBACK WriteBoxText(HWND window, LPARAM) {
    if (!IsWindowVisible(window)) return TRUE;
    std::wstring text;
    EnumChildWindows(window, FindStaticText, reinterpret_cast<LPARAM>(&text));
    if (!text.empty()) std::printf("%s\t%s\n", Escaped(Utf8Of(TextOf(window))).c_str(), Escaped(Utf8Of(text)).c_str());
    return TRUE;
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // line feeds as they are, not as CR LF
    EnumWindows(WriteBoxText, 0);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
