#pragma once

#include <cstdint>
#include <cstdio>

// The chunks of an IFF file (EA IFF 85), which AIFF and 8SVX share: "FORM",
// its size and the form's kind, then chunk after chunk of a four-letter id
// and a big-endian size, a body of odd size followed by a pad byte.
//
// Any thread; it reads the file it is given, from where open() leaves it.
class IffChunks
{
public:
    // Reads the form's header from the start of the file: false when the
    // file does not start with "FORM". kind() then names the form.
    bool open(std::FILE* file);
    const char* kind() const { return m_kind; }
    long long fileSize() const { return m_fileSize; }

    // The next chunk's header, from the end of the one before: false at the
    // end of the file. The file then stands at the chunk's body.
    bool next();
    bool is(const char* id) const;
    uint32_t size() const { return m_size; }
    // Where the chunk's body starts in the file.
    long long body() const { return m_body; }

private:
    std::FILE* m_file = nullptr;
    char m_kind[5] = {};
    char m_id[4] = {};
    uint32_t m_size = 0;
    long long m_fileSize = 0;
    long long m_body = 0;
    bool m_inChunk = false;
};
