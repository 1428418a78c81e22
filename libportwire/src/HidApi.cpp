/*
 * Puts a hidapi-style interface over tbhid::HidBackend, where a handle wraps one backend device.
 * hid_open() finds a path by listing devices and passes it to hid_open_path(), which also hooks up
 * the removal callback. When the device goes away, that callback marks the handle as disconnected,
 * so later writes fail, and then runs the single stored notification function. Storing, dropping
 * and running that function share one recursive lock. A handle ends in hid_close(), a device list
 * in hid_free_enumeration().
 */
#include "HidApi.h"

#include "hid/HidBackend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace Portwire::hidapi {

struct hid_device
{
    std::unique_ptr<tbhid::HidDevice> device;
    // Atomic because the device's own thread sets it while callers of hid_write() read it.
    std::atomic<bool> disconnected{false};
    unsigned short vendor_id = 0;
    unsigned short product_id = 0;
    char path[512] = {};
    int max_input_report_length = 0;
    std::atomic<bool> blocking{true};
};

namespace {

std::atomic<bool> g_initialised{false};

// The stored notification and its context change together, and a caller
// that replaces them must not return while the old one still runs.
std::recursive_mutex& notificationMutex()
{
    // Recursive, so a callback may register or unregister from inside a notification without
    // deadlocking on its own thread.
    static std::recursive_mutex m;
    return m;
}
hid_device_notification_callback g_callback = nullptr;
void* g_context = nullptr;

void notify(unsigned short vid, unsigned short pid, const char* path, int event)
{
    std::lock_guard<std::recursive_mutex> lock(notificationMutex());
    if (g_callback)
        g_callback(vid, pid, path, event, g_context);
}

wchar_t* copyWide(const std::wstring& s)
{
    // The extra zeroed element is the terminator: 3 characters get 4 elements.
    // hid_free_enumeration() frees the copy later.
    auto* out = static_cast<wchar_t*>(std::calloc(s.size() + 1, sizeof(wchar_t)));
    if (out)
        std::wmemcpy(out, s.c_str(), s.size());
    return out;
}

// Runs on the device's own thread when the device goes away.
void device_removal_callback(hid_device* dev)
{
    std::printf("vid:pid=%04X:%04X remhhhhaaaahhhhhhoval\n", dev->vendor_id, dev->product_id);
    std::fflush(stdout);
    // Set before the notification, so a write made from the callback already gets -1.
    dev->disconnected = true;
    notify(dev->vendor_id, dev->product_id, dev->path, 1);
}

} // namespace

int hid_init()
{
    g_initialised = true;
    return 0;
}

int hid_exit()
{
    std::lock_guard<std::recursive_mutex> lock(notificationMutex());
    g_callback = nullptr;
    g_initialised = false;
    return 0;
}

const char* hid_version_str()
{
    return "0.10.1";
}

// Returns null both when the backend fails and when nothing matches. Otherwise the caller owns the
// list and its strings.
hid_device_info* hid_enumerate(unsigned short vendorId, unsigned short productId)
{
    if (hid_init() < 0)
        return nullptr;
    const auto list = tbhid::HidBackend::system().enumerate(vendorId, productId);
    if (!list)
        return nullptr;
    hid_device_info* head = nullptr;
    // Points at the link to fill next: head at first, then the next field of the last entry. This
    // keeps the backend's order without a special case for the first entry.
    hid_device_info** tail = &head;
    for (const tbhid::HidDeviceInfo& e : *list) {
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        // Entries linked so far are still returned; calloc left the last one's next null.
        if (!info)
            break;
        info->path = strdup(e.path.c_str());
        info->vendor_id = e.vendorId;
        info->product_id = e.productId;
        info->serial_number = copyWide(e.serialNumber);
        info->release_number = e.releaseNumber;
        info->manufacturer_string = copyWide(e.manufacturer);
        info->product_string = copyWide(e.product);
        info->usage_page = e.usagePage;
        info->usage = e.usage;
        info->interface_number = e.interfaceNumber;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void hid_free_enumeration(hid_device_info* devices)
{
    while (devices) {
        // Read before the entry is freed, because the link lives inside it.
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices->serial_number);
        std::free(devices->manufacturer_string);
        std::free(devices->product_string);
        std::free(devices);
        devices = next;
    }
}

hid_device* hid_open_path(const char* path)
{
    if (!path || hid_init() < 0)
        return nullptr;
    std::string error;
    std::unique_ptr<tbhid::HidDevice> device = tbhid::HidBackend::system().open(path, &error);
    if (!device) {
        std::printf("hid_open_path failed: %s\n", error.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    auto* dev = new hid_device;
    dev->vendor_id = device->info().vendorId;
    dev->product_id = device->info().productId;
    // The array starts zeroed and its last byte is never written, so the copy is terminated.
    std::strncpy(dev->path, path, sizeof dev->path - 1);
    dev->max_input_report_length = device->maxInputReportLength();
    dev->device = std::move(device);
    // Hooked up last, because the callback reads the ids and path through dev. dev has to stay
    // valid until hid_close().
    dev->device->setRemovalCallback([dev] { device_removal_callback(dev); });
    return dev;
}

// Succeeds only for a complete write: if 64 of 65 bytes go out, the result is -1, not 64.
int hid_write(hid_device* device, const unsigned char* data, size_t length)
{
    if (!device || !data || length == 0 || device->disconnected)
        return -1;
    return device->device->write(data, length) == static_cast<int>(length) ? static_cast<int>(length) : -1;
}

int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds)
{
    if (!device || !data)
        return -1;
    return device->device->readTimeout(data, length, milliseconds);
}

int hid_read(hid_device* device, unsigned char* data, size_t length)
{
    // A null handle gets 0 here and is then turned away by hid_read_timeout() with -1.
    return hid_read_timeout(device, data, length, device && device->blocking ? -1 : 0);
}

// Opens the first listed device whose serial number matches; a null serialNumber accepts the first
// entry. The path is copied out because freeing the list frees its string.
hid_device* hid_open(unsigned short vendorId, unsigned short productId, const wchar_t* serialNumber)
{
    hid_device_info* list = hid_enumerate(vendorId, productId);
    std::string path;
    for (hid_device_info* e = list; e; e = e->next) {
        if (!serialNumber || (e->serial_number && std::wcscmp(serialNumber, e->serial_number) == 0)) {
            path = e->path;
            break;
        }
    }
    hid_free_enumeration(list);
    return path.empty() ? nullptr : hid_open_path(path.c_str());
}

// Changes hid_read() only: a nonblock of 0 makes it pass -1 as the time-out, any other value 0.
// hid_read_timeout() goes by its own argument.
int hid_set_nonblocking(hid_device* device, int nonblock)
{
    if (!device)
        return -1;
    device->blocking = nonblock == 0;
    return 0;
}

int hid_send_feature_report(hid_device* device, const unsigned char* data, size_t length)
{
    // Feature reports travel like output reports on this interface.
    return hid_write(device, data, length);
}

int hid_get_feature_report(hid_device*, unsigned char*, size_t)
{
    return -1; // the interface has no feature reports to read
}

void hid_close(hid_device* device)
{
    if (!device)
        return;
    // A device that went away is released too: its handle and thread would
    // otherwise stay behind for every unplug.
    std::printf("Closing HID device, disconnected status: %d\n", device->disconnected ? 1 : 0);
    std::printf("xxxxxxxClosing HID device, disconnected status: %d\n", device->disconnected ? 1 : 0);
    std::fflush(stdout);
    // The backend device goes first, while the handle its removal callback points to still exists.
    device->device.reset();
    delete device;
}

int hid_get_product_string(hid_device* device, wchar_t* string, size_t maxLength)
{
    if (!device || !string || maxLength == 0)
        return -1;
    const std::wstring& product = device->device->info().product;
    const size_t n = std::min(product.size(), maxLength - 1);
    std::wmemcpy(string, product.c_str(), n);
    string[n] = L'\0';
    return 0;
}

namespace {
int copyString(const std::wstring& text, wchar_t* string, size_t maxLength)
{
    if (!string || maxLength == 0)
        return -1;
    // Keeps one element for the terminator: with maxLength 4, a five-letter text is cut to three
    // letters.
    const size_t n = std::min(text.size(), maxLength - 1);
    std::wmemcpy(string, text.c_str(), n);
    string[n] = L'\0';
    return 0;
}
} // namespace

int hid_get_manufacturer_string(hid_device* device, wchar_t* string, size_t maxLength)
{
    return device ? copyString(device->device->info().manufacturer, string, maxLength) : -1;
}

int hid_get_serial_number_string(hid_device* device, wchar_t* string, size_t maxLength)
{
    return device ? copyString(device->device->info().serialNumber, string, maxLength) : -1;
}

int hid_get_indexed_string(hid_device*, int, wchar_t*, size_t)
{
    return 0;
}

void myreportCallback(void*, int, void*, int, unsigned, unsigned char*, long)
{
}

void reportCallback(void*, int, void*, int, unsigned, unsigned char*, long)
{
}

const wchar_t* hid_error(hid_device*)
{
    return L"hid_error is not implemented yet";
}

// One more than the length the backend gave at open, so 64 reads as 65; a null handle gives 0.
int hid_max_input_report_len(hid_device* device)
{
    return device ? device->max_input_report_length + 1 : 0;
}

void hid_closeEvent(hid_device*)
{
}

void hid_register_device_notification(hid_device_notification_callback callback, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(notificationMutex());
    g_callback = callback;
    g_context = context;
}

void hid_unregister_device_notification(void* context)
{
    std::lock_guard<std::recursive_mutex> lock(notificationMutex());
    // A caller with a different context leaves the present registration in place.
    if (g_context != context)
        return;
    g_callback = nullptr;
    g_context = nullptr;
}

void hid_wake_readers(hid_device* device)
{
    if (device)
        device->device->wakeReaders();
}

void printCurrentTime()
{
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::tm local{};
    // Fills a local struct, so threads do not share localtime()'s static result.
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("当前时间是: %s\n", text);
}

} // namespace Portwire::hidapi
