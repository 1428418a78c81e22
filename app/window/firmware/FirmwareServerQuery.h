#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;

// Asks the firmware server for the newest PC firmware version of a model.
// Main thread.
class FirmwareServerQuery
{
public:
    FirmwareServerQuery() = delete;

    // base + "/upinfo_test.aspx?proj_name=" + "R1MCU" (model 0) or "R2MCU"
    // (any other model); empty when base is empty.
    static QString versionAddress(const QString& base, int model);

    // GETs the address and waits for the answer in a local event loop (other
    // events keep being handled meanwhile); a request still running after
    // abortMs is aborted. Empty without a manager or address, on a network
    // error and for an answer that carries no version.
    static QString fetchLatestVersion(QNetworkAccessManager* manager, const QString& address, int abortMs);

    // "f_ver" of the first element of a JSON array. Empty for anything else,
    // including a "f_ver" that is not a plain dotted version.
    static QString versionFromAnswer(const QByteArray& body);
};
