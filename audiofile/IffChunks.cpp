/*
 * Walks the chunk headers in file order, seeking past each body from its recorded start, so a
 * caller may read any part of it between calls.
 */
#include "IffChunks.h"

#include "ByteOrder.h"

#include <cstring>

bool IffChunks::open(std::FILE* file)
{
    m_file = file;
    m_inChunk = false;
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    m_fileSize = ftello(file);
    std::rewind(file);
    uint8_t form[12];
    if (std::fread(form, 1, 12, file) != 12 || std::memcmp(form, "FORM", 4) != 0)
        return false;
    std::memcpy(m_kind, form + 8, 4);
    return true;
}

bool IffChunks::next()
{
    // An odd size skips its pad byte too: a body at 20 of size 5 leads to 26. The first chunk
    // needs no seek, as open() stops right before it.
    if (m_inChunk && fseeko(m_file, m_body + (long long)m_size + (m_size & 1u), SEEK_SET) != 0)
        return false;
    uint8_t header[8];
    if (std::fread(header, 1, 8, m_file) != 8)
        return false;
    std::memcpy(m_id, header, 4);
    m_size = byteorder::be32(header + 4);
    m_body = ftello(m_file);
    m_inChunk = true;
    return true;
}

bool IffChunks::is(const char* id) const
{
    return std::memcmp(m_id, id, 4) == 0;
}
