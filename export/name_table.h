#pragma once
// A table of names filled through the index of its next free entry. Every loop over it visits
// the stored entries from its first used index up to Count() - 1; a table whose first used
// index is 1 keeps entry 0 empty, as the subfolder and bitmap tables do.
#include <cstdint>
#include <string>
#include <vector>

class NameTable {
public:
    explicit NameTable(std::int32_t firstIndex) : m_firstIndex(firstIndex) { Clear(); }

    // Empties the table and makes room for capacity names, so that filling it moves nothing.
    void Clear(std::size_t capacity = 0) {
        m_names.assign(static_cast<std::size_t>(m_firstIndex), std::string());
        m_names.reserve(capacity);
    }
    void Add(std::string name) { m_names.push_back(std::move(name)); }

    std::int32_t FirstIndex() const { return m_firstIndex; }
    // The index of the next free entry.
    std::int32_t Count() const { return static_cast<std::int32_t>(m_names.size()); }
    std::string& operator[](std::int32_t index) { return m_names[static_cast<std::size_t>(index)]; }
    const std::string& operator[](std::int32_t index) const { return m_names[static_cast<std::size_t>(index)]; }

private:
    std::int32_t m_firstIndex;
    std::vector<std::string> m_names;  // entries before m_firstIndex hold no name
};
