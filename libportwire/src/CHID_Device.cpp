/*
 * Wraps one handle of the HID layer: it opens it by path, writes and reads reports, and closes it.
 * Reads and writes fail without a handle, and each write also sets the report length that the next
 * read is bounded by. Closing detaches the handle under the mutex that waking a reader takes, so
 * the two may come from different threads.
 */
#include "CHID_Device.h"

#include "HidApi.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace Portwire {

using namespace hidapi;

namespace {
constexpr int kMaxReadBytes = 64; // the receive buffer's size
constexpr int kProductNameBytes = 127;

std::string truncateUtf8(const QByteArray& utf8, int maxBytes)
{
    // With a limit of 127 and a two-byte character at bytes 126 and 127, n steps back from 127 to
    // 126, and the whole character is left out.
    int n = std::min<int>(static_cast<int>(utf8.size()), maxBytes);
    // Never cut a multibyte character in half.
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    return std::string(utf8.constData(), static_cast<size_t>(n));
}
} // namespace

CHID_Device::CHID_Device() = default;

CHID_Device::~CHID_Device()
{
    // A device dropped without a close would keep its handle and thread.
    CloseDevice();
}

int CHID_Device::Init()
{
    return 0;
}

unsigned CHID_Device::GetDeviceParam1() const
{
    return m_vendorId;
}

unsigned CHID_Device::GetDeviceParam2() const
{
    return m_productId;
}

bool CHID_Device::IsDeviceOpen()
{
    return m_handle != nullptr;
}

const char* CHID_Device::GetDeviceName() const
{
    return m_productName.c_str();
}

const char* CHID_Device::GetDevicePath() const
{
    return m_path.c_str();
}

bool CHID_Device::OpenDevice(const char* path, unsigned vendorId, unsigned productId, void*)
{
    m_vendorId = vendorId;
    m_productId = productId;
    // A null path fails here, so callers may use the path as a string once the open has succeeded.
    if (!path)
        return false;
    // An open device keeps its handle and path; another path needs a CloseDevice first.
    if (m_handle)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        m_handle = hid_open_path(path);
    }
    qDebug() << "===bbbbbbbbbb" << static_cast<const void*>(m_handle);
    if (!m_handle) {
        std::printf("OpenDevice");
        std::printf(" handle not exist!");
        std::fflush(stdout);
        return false;
    }
    wchar_t product[256] = {};
    if (hid_get_product_string(m_handle, product, 256) == 0)
        m_productName = truncateUtf8(QString::fromWCharArray(product).toUtf8(), kProductNameBytes);
    m_path = path;
    // Holds until the first Write picks 64 or 65 from the frame's first byte.
    m_reportLength = 65;
    return true;
}

void CHID_Device::CloseDevice()
{
    hid_device* handle = nullptr;
    {
        // Once the handle is detached, WakeRead finds null; a WakeRead already under way holds the
        // mutex until it is done. The close itself runs outside the lock, so it does not hold up
        // WakeRead.
        std::lock_guard<std::mutex> lock(m_handleMutex);
        handle = m_handle;
        m_handle = nullptr;
    }
    if (handle)
        hid_close(handle);
    m_productName.clear();
    m_reportLength = 0;
}

void CHID_Device::closeEvent()
{
    if (m_handle)
        hid_closeEvent(m_handle);
}

bool CHID_Device::Write(const uint8_t* data, unsigned length)
{
    if (!m_handle || !data)
        return false;
    QString line = QStringLiteral("[HID发送] 数据长度:%1 内容:").arg(length);
    const unsigned shown = std::min(length, 20u);
    for (unsigned i = 0; i < shown; ++i)
        line += QStringLiteral(" %1").arg(data[i], 2, 16, QLatin1Char('0'));
    if (length > 20)
        line += QStringLiteral("...");
    qDebug().noquote() << line;
    const int written = hid_write(m_handle, data, length);
    m_reportLength = (data[0] == 0x4B || data[0] == 0xC4) ? 64 : 65;
    // A partial write counts as a failure.
    return written == static_cast<int>(length);
}

bool CHID_Device::Read(uint8_t* buffer, unsigned& length, int timeoutMs)
{
    if (!m_handle || !buffer)
        return false;
    // The smallest of the three wins: a report length of 65 with room for 64 asks for 64 bytes,
    // with room for 32 it asks for 32. length is capped while still unsigned, so a huge value
    // cannot turn negative in the cast.
    const int wanted = std::min({m_reportLength.load(), kMaxReadBytes, static_cast<int>(std::min(length, 64u))});
    const int got = hid_read_timeout(m_handle, buffer, static_cast<size_t>(wanted), timeoutMs);
    length = static_cast<unsigned>(got);
    return got > 0;
}

int CHID_Device::GetMaxReportLength()
{
    return m_reportLength;
}

void CHID_Device::RegisterDeviceChangeNotification(ChangeNotification, void*)
{
    // The device manager registers with the HID layer itself.
}

void CHID_Device::WakeRead()
{
    // Held across the call, so CloseDevice cannot free the handle while it is being used.
    std::lock_guard<std::mutex> lock(m_handleMutex);
    if (m_handle)
        hid_wake_readers(m_handle);
}

} // namespace Portwire
