// Text conversions (WideText.h).
#include "win32/WideText.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {

namespace {

constexpr ::UINT kCellCodePage = 1252;

std::wstring ToWide(::UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), n);
    return out;
}

std::string FromWide(::UINT codePage, std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // UTF-8 takes no default character (the call refuses one).
    const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
    const int n =
        ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, fallback, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), n, fallback, nullptr);
    return out;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8);
}

std::string Narrow(std::wstring_view wide) {
    return FromWide(CP_UTF8, wide);
}

std::wstring WidenCells(std::string_view cells) {
    return ToWide(kCellCodePage, cells);
}

std::string NarrowToCells(std::wstring_view wide) {
    // A lone LF (text from a program that writes Unix line ends) is a line end too.
    std::wstring text;
    text.reserve(wide.size());
    wchar_t previous = 0;
    for (const wchar_t c : wide) {
        if (c == L'\n' && previous != L'\r') text.push_back(L'\r');
        text.push_back(c);
        previous = c;
    }
    return FromWide(kCellCodePage, text);
}

}  // namespace velmora
