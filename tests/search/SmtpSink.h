#pragma once
// Reads the messages that the SMTP sink of tests/peers/start-smtp.sh stored.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "tests/PeerPorts.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace qs_test {

inline constexpr int kSmtpSinkPort = 38474; // tests/peers/start-smtp.sh

struct SinkMessage
{
    std::string helo;
    std::string mailFrom;
    std::vector<std::string> recipients;
    std::string data; // as received, dot-unstuffed, without the final "." line
    bool found = false;
};

inline std::string SinkFolder()
{
    QByteArray tmp = qgetenv("TMPDIR");
    if (tmp.isEmpty())
        tmp = "/tmp";
    return tmp.toStdString() + "/quillsweep-peers-" + std::to_string(getuid()) + "/smtp/mail";
}

// The stored message whose data contains token (tests put a unique token in the subject). The
// wait is a guard against a mail that never comes, long enough for a busy machine.
inline SinkMessage FindSinkMessage(const std::string& token, int waitMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QDir dir(QString::fromStdString(SinkFolder()));
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
            QByteArray data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
            if (!data.contains(QByteArray::fromStdString(token)))
                continue;
            SinkMessage m;
            m.found = true;
            m.helo = o.value(QStringLiteral("helo")).toString().toStdString();
            m.mailFrom = o.value(QStringLiteral("mail_from")).toString().toStdString();
            for (const auto& r : o.value(QStringLiteral("rcpt_tos")).toArray())
                m.recipients.push_back(r.toString().toStdString());
            m.data = data.toStdString();
            return m;
        }
        QThread::msleep(50);
    } while (timer.elapsed() < waitMs);
    return {};
}

} // namespace qs_test
