// Object popup menus that scripts show over the view. The menu command
// describes its menu as an ObjMenuSpec; the native menu, its item records
// and its expanded labels live until the next menu replaces it.
#pragma once

#include <cstdint>

struct ObjMenuSpec;

struct ObjMenuItemSpec {
    const char *label;
    const ObjMenuSpec *submenu; // non-null: the entry opens a submenu
    uint16_t noid;              // action: target, message number and words
    uint16_t number;
    uint32_t wordCount;
    char **words; // borrowed from the caller's menu
};

struct ObjMenuSpec {
    const char *title; // null or empty: no title line
    uint32_t count;
    const ObjMenuItemSpec *items;
};

#define OBJMENU_SUBMENUS 20
#define OBJMENU_ITEMS 100 // ids 8193..8292

// Shows the menu at a view point (x low 16 bits, y high 16 bits, y from
// the view's bottom); clears the local-queue block bit.
void afShowObjectMenu(const ObjMenuSpec *menu, uint32_t point);
// The view's command from the menu: queues the item's message.
void afDoObjectMenuCommand(int id);
// Destroys the current menu, if any.
void afDestroyObjectMenu(void);
