// Labels of the object popup menus: a backquote and two digits below 14
// stand for an emoticon of the menus' own table.
#pragma once

// The emoticons of menu labels, by the index scripts write after "`".
extern const char *const kMenuEmoticons[14];
// A new text (free with free()) with every emoticon reference expanded;
// double-byte characters are copied whole. Null when memory is exhausted.
char *objMenuExpandLabel(const char *label);
