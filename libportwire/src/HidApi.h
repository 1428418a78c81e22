#pragma once

// The library's own HID access layer in the shape of hidapi 0.10.1, over the
// HID seam. It lives in a namespace of its own and stays hidden inside
// libPortwire, so it can never clash with a system hidapi.

#include <cstddef>
#include <cwchar>

namespace Portwire::hidapi {

struct hid_device_info
{
    char* path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t* serial_number;
    unsigned short release_number;
    wchar_t* manufacturer_string;
    wchar_t* product_string;
    unsigned short usage_page;
    unsigned short usage;
    int interface_number;
    hid_device_info* next;
};

struct hid_device;

// Event 0: a device arrived; 1: the open device was removed.
using hid_device_notification_callback = void (*)(unsigned short vendorId, unsigned short productId,
                                                  const char* path, int event, void* context);

int hid_init();
int hid_exit();
const char* hid_version_str();
hid_device_info* hid_enumerate(unsigned short vendorId, unsigned short productId);
void hid_free_enumeration(hid_device_info* devices);
hid_device* hid_open_path(const char* path);
hid_device* hid_open(unsigned short vendorId, unsigned short productId, const wchar_t* serialNumber);
int hid_set_nonblocking(hid_device* device, int nonblock);
int hid_send_feature_report(hid_device* device, const unsigned char* data, size_t length);
int hid_get_feature_report(hid_device* device, unsigned char* data, size_t length);
int hid_get_manufacturer_string(hid_device* device, wchar_t* string, size_t maxLength);
int hid_get_serial_number_string(hid_device* device, wchar_t* string, size_t maxLength);
int hid_get_indexed_string(hid_device* device, int index, wchar_t* string, size_t maxLength);
int hid_write(hid_device* device, const unsigned char* data, size_t length);
int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds);
int hid_read(hid_device* device, unsigned char* data, size_t length);
void hid_close(hid_device* device);
int hid_get_product_string(hid_device* device, wchar_t* string, size_t maxLength);
const wchar_t* hid_error(hid_device* device);
int hid_max_input_report_len(hid_device* device);
void hid_closeEvent(hid_device* device);
void hid_register_device_notification(hid_device_notification_callback callback, void* context);
// Drops the stored notification when it was registered with context; returns
// once a notification already under way has ended.
void hid_unregister_device_notification(void* context);
// Added for the receive thread's stop: a pending read returns at once.
void hid_wake_readers(hid_device* device);
void printCurrentTime();
// Completion of a write handed to the device; the result is not used.
void myreportCallback(void* context, int result, void* sender, int type, unsigned reportId,
                      unsigned char* report, long length);
void reportCallback(void* context, int result, void* sender, int type, unsigned reportId, unsigned char* report,
                    long length);

} // namespace Portwire::hidapi
