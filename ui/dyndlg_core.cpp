// The dynamic dialog builder's portable half (see dyndlg_core.h).
#include "ui/dyndlg_core.h"

#include "world/message.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Builds a dialog template as raw bytes and keeps the records of its controls, without calling any
// window function. A build runs ddTemplateBegin, then ddTemplateAddControl for each control, then
// ddTemplateFinish, which fills in the control count; a failure stays in the template's error
// field and makes later writes do nothing. The records live in one shared list that releases their
// messages and scripts. The remaining functions filter text into a caller's buffer and work out
// list column positions.
struct KindRow {
    const char *cls;
    uint32_t style;
};

// Every style includes child and visible (0x50000000).
const KindRow kKinds[14] = {
    {nullptr, 0},
    {"cloneStatic", 0x50000000u},
    {"cloneButton", 0x50020007u},
    {"cloneEdit", 0x50810080u},
    {"cloneEdit", 0x50A11044u},
    {"cloneButton", 0x50010001u},
    {"cloneButton", 0x50010000u},
    {"cloneButton", 0x50010003u},
    {"cloneButton", 0x50010009u},
    {"cloneListBox", 0x50B10051u},
    {"cloneComboBox", 0x50810213u},
    {"cloneComboBox", 0x50810212u},
    {"GraphicControl", 0x50000000u},
    {"cloneButton", 0x50010000u},
};

// Appends raw bytes unless the build already failed or would pass the
// template's limit, which fails it.
void put(DlgTemplate &t, const void *data, size_t n) {
    if (t.error) return;
    if (t.bytes.size() + n > DD_TEMPLATE_MAX) {
        t.error = DD_NOMEM;
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<uint8_t>().swap(t.bytes);
        return;
    }
    const uint8_t *p = (const uint8_t *)data;
    t.bytes.insert(t.bytes.end(), p, p + n);
}

void put16(DlgTemplate &t, uint16_t v) { put(t, &v, 2); }

void put32(DlgTemplate &t, uint32_t v) { put(t, &v, 4); }

void putString(DlgTemplate &t, const char *text) {
    // Null text, or a template with no conversion function, still writes the terminator, so the
    // fields after it keep their place.
    std::u16string w = t.wide ? t.wide(text ? text : "") : std::u16string();
    put(t, w.c_str(), (w.size() + 1) * 2);
}

void align4(DlgTemplate &t) {
    static const uint8_t zeros[3] = {0, 0, 0};
    // The outer remainder turns a pad of 4 into 0: 22 bytes get 2 more, 24 get none. Dialog items
    // must start on a 4-byte boundary.
    size_t pad = (4 - t.bytes.size() % 4) % 4;
    if (pad) put(t, zeros, pad);
}

struct Slot {
    std::unique_ptr<CtrlInfo> info;
};
// Records are held by pointer, so an address handed out by ctrlListAdd stays valid when the vector
// grows or an earlier entry is erased.
std::vector<Slot> gCtrlList;

// Releases what the record owns but not the record itself; the nulled pointers make a second call
// harmless.
void freeInfo(CtrlInfo *info) {
    if (!info) return;
    if (info->message) msgDispose(info->message);
    std::free(info->script);
    info->message = nullptr;
    info->script = nullptr;
}

} // namespace

// The copy comes from malloc and must go to free. Null means null input or no memory.
char *ddCopyText(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char *copy = (char *)std::malloc(n + 1);
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

const char *ddKindClass(int kind) { return (kind >= 1 && kind <= 13) ? kKinds[kind].cls : nullptr; }

uint32_t ddKindStyle(int kind) { return (kind >= 1 && kind <= 13) ? kKinds[kind].style : 0; }

void ddTemplateBegin(DlgTemplate &t, DdWideProc wide, int16_t width, int16_t height, const char *title,
                     uint32_t flags) {
    t = DlgTemplate();
    t.wide = wide;
    uint32_t style = 0x80000040u;        // pop-up with a font
    if (flags & 1) style |= 0x80u;       // modal frame
    if (flags & 2) style |= 0x00C00000u; // caption
    put32(t, style);
    put32(t, 0);
    // Remembers where the count word lies, 8 bytes in after the two style words, because the
    // number of controls is not known yet.
    t.countOffset = t.bytes.size();
    put16(t, 0);
    put16(t, 0);
    put16(t, 0);
    put16(t, (uint16_t)width);
    put16(t, (uint16_t)height);
    put16(t, 0); // no menu
    put16(t, 0); // the standard dialog class
    if (title && title[0])
        putString(t, title);
    else
        put16(t, 0);
    put16(t, 10);
    putString(t, "바탕체");
}

uint16_t ddTemplateAddControl(DlgTemplate &t, int kind, int16_t x, int16_t y, int16_t w, int16_t h,
                              const char *text) {
    if (t.error || !ddKindClass(kind)) return 0;
    // The id follows from the number of controls added so far, and that number rises only on
    // success, so a failed call uses up no id.
    uint16_t id = (uint16_t)(DD_FIRST_ID + t.controls);
    align4(t);
    put32(t, ddKindStyle(kind));
    put32(t, 0);
    put16(t, (uint16_t)x);
    put16(t, (uint16_t)y);
    put16(t, (uint16_t)w);
    put16(t, (uint16_t)h);
    put16(t, id);
    putString(t, ddKindClass(kind));
    // A graphic's image reference lives in its record; its text is empty.
    putString(t, kind == CK_GRAPHIC ? "" : text);
    put16(t, 0);
    // The writes above fail silently, so one test here covers them all.
    if (t.error) return 0;
    t.controls++;
    return id;
}

int16_t ddTemplateFinish(DlgTemplate &t) {
    if (t.error) return DD_NOMEM;
    // This must follow the error test: a failed build has emptied the buffer, and the offset would
    // point outside it.
    std::memcpy(&t.bytes[t.countOffset], &t.controls, 2);
    return DD_OK;
}

// Returns a record the list still owns, or null when the list is full or memory runs out. Ids are
// not compared; with a repeated id, ctrlListFind and ctrlListRemove act on the earliest record.
CtrlInfo *ctrlListAdd(uint32_t id) {
    if (gCtrlList.size() >= DD_MAX_CONTROLS) return nullptr;
    Slot slot;
    slot.info.reset(new (std::nothrow) CtrlInfo);
    if (!slot.info) return nullptr;
    slot.info->id = id;
    gCtrlList.push_back(std::move(slot));
    return gCtrlList.back().info.get();
}

CtrlInfo *ctrlListFind(uint32_t id) {
    for (Slot &s : gCtrlList)
        if (s.info->id == id) return s.info.get();
    return nullptr;
}

void ctrlListRemove(uint32_t id) {
    for (size_t i = 0; i < gCtrlList.size(); i++) {
        if (gCtrlList[i].info->id == id) {
            freeInfo(gCtrlList[i].info.get());
            gCtrlList.erase(gCtrlList.begin() + (long)i);
            return;
        }
    }
}

void ctrlListClear(void) {
    for (Slot &s : gCtrlList) freeInfo(s.info.get());
    gCtrlList.clear();
}

int ctrlListCount(void) { return (int)gCtrlList.size(); }

// Pointers come back as integers and remain the record's property. A null record or unknown
// property gives 0, the same as an empty value.
uintptr_t ctrlInfoProperty(const CtrlInfo *info, int property) {
    if (!info) return 0;
    switch (property) {
        case 1: return info->tabStops.size();
        case 2: return (uintptr_t)(info->tabStops.empty() ? nullptr : info->tabStops.data());
        case 3: return info->changed;
        case 4: return (uintptr_t)info->message;
        case 5: return info->scriptFlag;
        case 6: return (uintptr_t)info->script;
        case 7: return info->kind;
        case 8: return info->image;
    }
    return 0;
}

// On success the item takes over the message, which ctrlItemFree disposes of; on a null return it
// is still the caller's. Script and text are copied, with null text stored as an empty string but
// a null script left null.
CtrlItem *ctrlItemNew(Message *message, uint32_t scriptFlag, const char *script, const char *text) {
    CtrlItem *item = new (std::nothrow) CtrlItem;
    if (!item) return nullptr;
    item->message = message;
    item->scriptFlag = scriptFlag;
    item->script = ddCopyText(script);
    item->text = ddCopyText(text ? text : "");
    return item;
}

void ctrlItemFree(CtrlItem *item) {
    if (!item) return;
    if (item->message) msgDispose(item->message);
    std::free(item->script);
    std::free(item->text);
    delete item;
}

// Drops control bytes except carriage return, so "a\r\nb" becomes "a\rb". A completely filled
// output gets no terminator, so callers must rely on the returned length.
size_t afStripControls(char *out, size_t outSize, const char *text, size_t length) {
    if (!out || outSize == 0) return 0;
    size_t n = 0;
    for (size_t i = 0; text && i < length && text[i] && n < outSize; i++) {
        unsigned char c = (unsigned char)text[i];
        if ((c >= 1 && c <= 31 && c != 13) || c == 127) continue;
        out[n++] = (char)c;
    }
    if (n < outSize) out[n] = 0;
    return n;
}

size_t afExpandNewlines(char *out, size_t outSize, const char *text, size_t length) {
    if (!out || outSize == 0) return 0;
    size_t n = 0;
    for (size_t i = 0; text && i < length && text[i] && n < outSize; i++) {
        if (text[i] == '\r') {
            // A pair is never split: with 4 bytes of output, "abc\r" stops after "abc" and leaves
            // the last byte for the terminator.
            if (n + 2 > outSize) break;
            out[n++] = '\r';
            out[n++] = '\n';
        } else {
            out[n++] = text[i];
        }
    }
    if (n < outSize) out[n] = 0;
    return n;
}

// Past the given stops, the last gap repeats: stops 40 and 100 continue with 160 and 220. A single
// stop of 40 gives multiples of 40, and no stops give multiples of 32.
int ddColumnStop(const std::vector<uint32_t> &t, int i) {
    int c = (int)t.size();
    if (i < c) return (int)t[(size_t)i];
    if (c >= 2) return (int)t[(size_t)c - 1] + ((int)t[(size_t)c - 1] - (int)t[(size_t)c - 2]) * (i - c + 1);
    if (c == 1) return (int)t[0] * (i + 1);
    return 32 * (i + 1);
}

// Stops 40 and 100, three columns, b = 8 and itemWidth = 200 scale to 28 and 70, giving left edges
// 0, 56 and 140 and widths 52, 80 and 58. The last column takes what remains, less 2.
std::vector<DdColumn> ddColumns(const std::vector<uint32_t> &tabStops, int columns, int b, int itemWidth) {
    std::vector<DdColumn> out;
    int start = 0;
    for (int i = 0; i < columns; i++) {
        DdColumn col;
        col.left = start * b / 4;
        int limit = itemWidth - col.left - 2;
        if (i == columns - 1) {
            col.width = limit;
        } else {
            int e = ddColumnStop(tabStops, i) * 70 / 100;
            col.width = (e - 2) * b / 4 - start * b / 4;
            if (col.width > limit) col.width = limit;
            start = e;
        }
        // A column starting beyond the item's edge gets width 0 but is still added, so the result
        // keeps one entry per column.
        if (col.width < 0) col.width = 0;
        out.push_back(col);
    }
    return out;
}
