// Object popup menus (see objmenu.h).
#include "ui/objmenu.h"

#include "script/host.h"
#include "tcl/tcl.h"
#include "ui/block.h"
#include "ui/objmenu_label.h"
#include "ui/shell.h"
#include "ui/wtext.h"
#include "world/handle.h"
#include "world/message.h"

#include <cstdlib>
#include <vector>

namespace {

// The words pointer is copied from the spec without its contents, so the spec's word arrays must
// stay alive for as long as a command may still be chosen from this menu.
struct ObjItem {
    uint16_t noid, number;
    uint32_t wordCount;
    char **words;
};

struct ObjectMenu {
    HMENU root = nullptr;
    HMENU submenus[OBJMENU_SUBMENUS] = {};
    int submenuCount = 0;
    std::vector<ObjItem> items;
    std::vector<char *> labels; // owned texts the owner-drawn items point at
};

ObjectMenu *gMenu = nullptr;

// With MF_OWNERDRAW, Windows keeps the last argument as item data instead of copying a string, so
// the label must outlive the menu.
void appendItem(HMENU menu, UINT flags, UINT_PTR id, char *label) {
    AppendMenuW(menu, MF_OWNERDRAW | flags, id, (LPCWSTR)label);
}

HMENU build(ObjectMenu &m, const ObjMenuSpec *spec, int depth) {
    HMENU menu = CreatePopupMenu();
    if (!menu || !spec) return menu;
    if (spec->title && spec->title[0]) {
        char *title = objMenuExpandLabel(spec->title);
        if (title) {
            m.labels.push_back(title);
            appendItem(menu, 0, CMD_OBJMENU_TITLE, title);
        }
    }
    for (uint32_t i = 0; i < spec->count; i++) {
        const ObjMenuItemSpec &e = spec->items[i];
        char *label = objMenuExpandLabel(e.label);
        if (!label) continue;
        if (e.submenu) {
            // Submenus past the slots, or nested without end, are left out.
            if (m.submenuCount >= OBJMENU_SUBMENUS || depth > OBJMENU_SUBMENUS) {
                std::free(label);
                continue;
            }
            // The slot is taken before recursing, so a submenu nested in slot 0 gets slot 1
            // instead of overwriting its parent's.
            int slot = m.submenuCount++;
            m.submenus[slot] = build(m, e.submenu, depth + 1);
            m.labels.push_back(label);
            appendItem(menu, MF_POPUP, (UINT_PTR)m.submenus[slot], label);
        } else {
            if (m.items.size() >= OBJMENU_ITEMS) {
                std::free(label);
                continue;
            }
            // The id encodes the item's index and must be computed before the push: the first item
            // gets CMD_OBJMENU_TITLE + 1, which afDoObjectMenuCommand turns back into index 0.
            UINT id = CMD_OBJMENU_TITLE + 1 + (UINT)m.items.size();
            m.items.push_back({e.noid, e.number, e.wordCount, e.words});
            m.labels.push_back(label);
            appendItem(menu, 0, id, label);
        }
    }
    return menu;
}

} // namespace

void afDestroyObjectMenu(void) {
    if (!gMenu) return;
    // Destroying the root destroys the submenus attached to it.
    if (gMenu->root) DestroyMenu(gMenu->root);
    // Labels go only after the menu, whose items point at them.
    for (char *label : gMenu->labels) std::free(label);
    delete gMenu;
    gMenu = nullptr;
}

void afShowObjectMenu(const ObjMenuSpec *spec, uint32_t point) {
    // The previous menu lives until this call, so its items can still be looked up after tracking
    // ends.
    afDestroyObjectMenu();
    gMenu = new ObjectMenu;
    gMenu->root = build(*gMenu, spec, 0);
    afClearBlock(BLOCK_LOCAL);
    HWND view = MainWindow ? GetDlgItem(MainWindow, ID_VIEW) : nullptr;
    if (!view || !gMenu->root) return;
    // Each half is a signed 16-bit coordinate, x in the low word: 0xFFFF reads as -1.
    int x = (int16_t)(point & 0xFFFF), y = (int16_t)(point >> 16);
    if (gMain.doubleSize) {
        x *= 2;
        y *= 2;
    }
    RECT r;
    GetClientRect(view, &r);
    // The incoming y counts up from the bottom edge: in a view 400 pixels high, y = 0 becomes
    // client row 399.
    POINT p = {x, r.bottom - 1 - y};
    ClientToScreen(view, &p);
    SendMessageW(view, UM_TRACKMENU, (WPARAM)gMenu->root, MAKELPARAM((short)p.x, (short)p.y));
}

void afDoObjectMenuCommand(int id) {
    if (!gMenu || id <= CMD_OBJMENU_TITLE) return;
    size_t index = (size_t)(id - CMD_OBJMENU_TITLE - 1);
    if (index >= gMenu->items.size()) return;
    const ObjItem &item = gMenu->items[index];
    Tcl_Interp *scratch = scriptCloneInterp();
    if (!scratch) return;
    Message *message = msgBuildFromPairsByNumber(scratch, item.number, (int)item.wordCount, item.words);
    // The interpreter is needed only to build the message, and deleting it before the null check
    // covers the failure path too.
    Tcl_DeleteInterp(scratch, 1);
    if (!message) return;
    msgSetNoid(message, item.noid);
    afSendWaiting(message);
}
