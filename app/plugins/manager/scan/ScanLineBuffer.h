#pragma once

#include <QByteArray>

// Bytes from a scan worker cut into lines: what arrives is appended, whole
// lines are taken off the front, and an incomplete tail waits for the bytes
// that complete it. Used for a worker's standard output and for the part of
// its result file read so far.
class ScanLineBuffer
{
public:
    void append(const QByteArray& bytes);

    // The next line before a "\n", trimmed (possibly empty); false when no
    // whole line is left.
    bool takeLine(QByteArray* line);

    // Everything left, also an unterminated tail; the buffer is empty after.
    QByteArray takeAll();

    bool isEmpty() const { return m_start >= m_bytes.size(); }
    void clear();

private:
    QByteArray m_bytes;
    qsizetype m_start = 0; // bytes before this were taken already
};
