// How a shader reads a table by an id, index or offset, rule for rule as the
// processor's common/scene/table_entry.h: an id inside [0, count) of that
// table's own length names its entry, any other names none; a block of
// values is read only when it lies wholly inside its table.
#ifndef TABLE_ENTRY_GLSL
#define TABLE_ENTRY_GLSL

// One form for every pair of widths, so that no call converts an int count
// to uint (a negative count would then accept every id).
bool table_has_entry(int id, int count) { return id >= 0 && id < count; }
bool table_has_entry(int id, uint count) { return id >= 0 && uint(id) < count; }
bool table_has_entry(uint id, int count) { return count > 0 && id < uint(count); }
bool table_has_entry(uint id, uint count) { return id < count; }

int table_entry_or_none(int id, int count) { return table_has_entry(id, count) ? id : -1; }
int table_entry_or_none(int id, uint count) { return table_has_entry(id, count) ? id : -1; }

// The comparisons are ordered so that no sum can wrap.
bool table_has_block(int offset, int size, int count) {
    return offset >= 0 && size >= 0 && size <= count && offset <= count - size;
}
bool table_has_block(int offset, int size, uint count) {
    return offset >= 0 && size >= 0 && uint(size) <= count && uint(offset) <= count - uint(size);
}

#endif
