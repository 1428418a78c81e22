#pragma once

// A scenario for the maker's servers as a JSON object, for the demo server
// and hand checks. Every key is optional:
//
//   {
//     "versions":      {"R2MCU": {"f_ver": "1.3.0", "f_remark": "...", "f_remark_en": "...",
//                                 "f_sha256": "<hex>" | false}},
//     "localVersions": {"ToneBench2--mac": {...}},
//     "firmware":      {"155": {"size": 65536} | {"file": "/path/to/firmware.bin"}},
//     "packages":      {"/upgrade/ToneBench2/mac/ToneBench2.pkg": {"size": 1048576} | {"file": "..."}},
//     "faults":        {"/dnfile_test.aspx?f_sn=155": {"status": 503, "statusSequence": [503, 200],
//                       "body": "[]", "contentType": "text/html", "headerDelayMs": 2500,
//                       "stallAfterBytes": 100, "cutAfterBytes": 100, "throttleBytes": 4096,
//                       "throttleIntervalMs": 50, "omitContentLength": true, "redirectTo": "/x",
//                       "announcedLength": 2147483648}}
//   }
//
// "versions" sets both version pages, "localVersions" then sets
// /upinfo_local_test.aspx alone. A version without "f_sha256" gets the digest
// of its file; false leaves the field out. "size" makes
// MakerServer::defaultBytes() seeded as the defaults are; "file" serves that
// file's bytes. The fault keys are the fields of MakerServer::Fault.

#include <QJsonObject>
#include <QString>

class MakerServer;

class MakerScenario
{
public:
    MakerScenario() = delete;

    // Checks the whole scenario first: on an unknown key, a wrong type or an
    // unreadable file it returns false with a reason and changes nothing.
    static bool apply(const QJsonObject& scenario, MakerServer& server, QString* error = nullptr);
    static bool applyFile(const QString& path, MakerServer& server, QString* error = nullptr);
};
