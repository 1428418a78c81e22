#include "ScanLineBuffer.h"

void ScanLineBuffer::append(const QByteArray& bytes)
{
    // Drop what was taken before growing, so the buffer holds at most one
    // incomplete line plus the new bytes.
    if (m_start > 0) {
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    m_bytes.append(bytes);
}

bool ScanLineBuffer::takeLine(QByteArray* line)
{
    const qsizetype end = m_bytes.indexOf('\n', m_start);
    if (end < 0)
        return false;
    *line = m_bytes.mid(m_start, end - m_start).trimmed();
    m_start = end + 1;
    if (m_start >= m_bytes.size())
        clear();
    return true;
}

QByteArray ScanLineBuffer::takeAll()
{
    const QByteArray rest = m_bytes.mid(m_start);
    clear();
    return rest;
}

void ScanLineBuffer::clear()
{
    m_bytes.clear();
    m_start = 0;
}
