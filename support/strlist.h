// StringList: a fixed-capacity list of up to 1000 owned text copies (the
// address books' visited and favourite places). The large-string store
// keeps the heap texts that scripts hold through "STR" handles; each listed
// text has an id in the registry of live objects, and a handle is that id,
// so a stale or forged handle finds nothing.
#pragma once

#include <cstdint>

#define STRINGLIST_CAPACITY 1000

class StringList {
public:
    StringList();
    ~StringList();
    // count 0, every slot null; frees nothing.
    void Init();
    // Frees the texts and empties the list.
    void Clear();
    // Stores a copy of the text; the new count, or -1 when the list is full
    // (or the copy cannot be had).
    int Add(const char *text);
    // The text at the index, or null outside 0..count-1.
    const char *Get(int index) const;
    // 1 when a slot holds a text equal to the given one, ignoring the case
    // of single-byte letters A to Z.
    int Contains(const char *text) const;
    // Sorts in ascending unsigned byte order (comb sort); 1.
    int Sort();
    // Exchanges two slots (indices outside the list are ignored).
    void Swap(int i, int j);
    // Removes every text equal to the given one (ignoring the case of A to
    // Z), closing the gaps; 1 when any was removed.
    int Remove(const char *text);
    int Count() const { return count; }

    int32_t count;
    char *slots[STRINGLIST_CAPACITY];

private:
    StringList(const StringList &) = delete;
    StringList &operator=(const StringList &) = delete;
};

// Registry kind of large strings.
#define LSTRING_KIND 0x53545220u /* "STR " */

// Creates the store; 1, or 0 when it cannot be created. A second call
// while it exists gives 1 and changes nothing.
int lstringInit(void);
// Destroys the store's list (traces when texts are still listed; the texts
// are not freed) and forgets it; the result of qDestroy, 0 without a store.
int lstringDestroy(void);
// Lists the text (the pointer, not a copy; it must come from malloc) and
// gives its id (never 0), or 0 when it cannot be listed or is listed
// already. The store then owns the text.
uint32_t lstringAdd(char *text);
// Unlists the text and gives it back to the caller; 1, or 0 when it is not
// listed.
int lstringRemove(const char *text);
// The listed text of an id, or null for an id that is not live.
char *lstringLookup(uint32_t id);
// The id of a listed text, or 0.
uint32_t lstringIdOf(const char *text);
// Frees every listed text and forgets it; their ids die.
void lstringClear(void);
