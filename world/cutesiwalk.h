// The field walk as a template, so that the codec's actions are inlined
// into it; structForEachField is its instance for action procedures.
#pragma once

#include "world/cutesi.h"

// Walks count fields from first; act(field, cursor, depth) is called for
// each field present in the layout and must advance cursor past it; a
// non-zero result stops the walk (null result). Cases whose value differs
// from their switch's selector (read after the switch's action) are passed
// over without calls and without moving the cursor.
template <class Action>
const CutesiField *cutesiWalk(StructEntry *entry, Action &act, uint32_t count, const CutesiField *first,
                              uint32_t &cursor, int depth) {
    const CutesiField *f = first;
    for (uint32_t i = 0; i < count; i++) {
        const CutesiField *cur = f++;
        if (cutesiKind(cur) != CUTESI_SWITCH) {
            if (depth >= 0 && act(cur, cursor, depth)) return nullptr;
            continue;
        }
        uint32_t at = cursor;
        if (depth >= 0 && act(cur, cursor, depth)) return nullptr;
        uint32_t selector = depth >= 0 ? structSelector(entry, cur, at) : 0;
        for (int32_t c = 0; c < cur->count; c++) {
            const CutesiCase *cs = reinterpret_cast<const CutesiCase *>(f);
            f = reinterpret_cast<const CutesiField *>(reinterpret_cast<const uint8_t *>(f) +
                                                      sizeof(CutesiCase));
            int caseDepth = depth >= 0 && cs->selector == selector ? depth + 1 : -1;
            f = cutesiWalk(entry, act, cs->fieldCount, f, cursor, caseDepth);
            if (!f) return nullptr;
        }
    }
    return f;
}
