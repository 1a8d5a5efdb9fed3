// A dialog template built in memory (DLGTEMPLATE and its items), for the
// session's dialogs.
#pragma once

#include "ui/wtext.h"

#include <windows.h>

#include <string>
#include <vector>

namespace dlg {

// Predefined control classes by atom.
enum : WORD { BUTTON = 0x0080, EDIT = 0x0081, STATIC = 0x0082, LISTBOX = 0x0083 };

class Template {
public:
    // The dialog: size in dialog units and caption (cp949).
    Template(short cx, short cy, const char *caption, DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION) {
        dword(style | DS_SETFONT | WS_VISIBLE);
        dword(0);
        countAt_ = w_.size();
        w_.push_back(0);
        w_.push_back(0), w_.push_back(0), w_.push_back((WORD)cx), w_.push_back((WORD)cy);
        w_.push_back(0); // no menu
        w_.push_back(0); // the standard dialog class
        text(toWide(caption));
        w_.push_back(9);
        text(L"MS Shell Dlg");
    }
    void item(WORD cls, DWORD style, short x, short y, short cx, short cy, WORD id, const char *title) {
        if (w_.size() % 2) w_.push_back(0); // items start on a DWORD
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        w_.push_back((WORD)x), w_.push_back((WORD)y), w_.push_back((WORD)cx), w_.push_back((WORD)cy);
        w_.push_back(id);
        w_.push_back(0xFFFF);
        w_.push_back(cls);
        text(toWide(title));
        w_.push_back(0); // no creation data
        w_[countAt_]++;
    }
    LPCDLGTEMPLATEW get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(w_.data()); }

private:
    void dword(DWORD v) {
        w_.push_back(LOWORD(v));
        w_.push_back(HIWORD(v));
    }
    void text(const std::wstring &s) {
        for (wchar_t c : s) w_.push_back((WORD)c);
        w_.push_back(0);
    }
    std::vector<WORD> w_;
    size_t countAt_ = 0;
};

} // namespace dlg
