/*
 * Builds the version address, fetches it with a call that blocks its caller, and picks the version
 * out of the JSON body. An empty base gives an empty address, and that gives an empty version, so
 * the steps can be chained without tests in between. The result does not tell the kinds of failure
 * apart.
 */
#include "FirmwareServerQuery.h"

#include "DottedVersion.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

QString FirmwareServerQuery::versionAddress(const QString& base, int model)
{
    if (base.isEmpty())
        return QString();
    return base + QStringLiteral("/upinfo_test.aspx?proj_name=")
           + (model == 0 ? QStringLiteral("R1MCU") : QStringLiteral("R2MCU"));
}

QString FirmwareServerQuery::fetchLatestVersion(QNetworkAccessManager* manager, const QString& address, int abortMs)
{
    if (!manager || address.isEmpty())
        return QString();

    QNetworkReply* reply = manager->get(QNetworkRequest(QUrl(address)));
    // The abort belongs to the reply: it goes away with it.
    auto* abort = new QTimer(reply);
    abort->setSingleShot(true);
    // abort() finishes the reply with an error, which ends the loop below and leads to the error
    // branch.
    QObject::connect(abort, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    abort->start(abortMs);
    // A quit() before exec() has no effect, so waiting for a reply that has already finished would
    // never end.
    if (!reply->isFinished())
        loop.exec();

    QString version;
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "[WidgetContainer] 固件版本查询失败:" << address << reply->errorString();
    } else {
        const QByteArray body = reply->readAll();
        version = versionFromAnswer(body);
        if (version.isEmpty())
            qWarning() << "[WidgetContainer] firmware server answer carries no version:" << address;
    }
    reply->deleteLater();
    return version;
}

QString FirmwareServerQuery::versionFromAnswer(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().isEmpty())
        return QString();
    // toObject() and toString() turn a wrong JSON type into an empty value, so [1] ends as an
    // empty result.
    const QString version = document.array().at(0).toObject().value(QStringLiteral("f_ver")).toString();
    // The answer only decides whether an update exists: text that is not a
    // version is no answer.
    return DottedVersion::isPlain(version) ? version : QString();
}
