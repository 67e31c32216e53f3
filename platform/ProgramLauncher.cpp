#include "platform/ProgramLauncher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qs {

bool LaunchProgram(const std::string& program, const std::vector<std::string>& args)
{
    if (program.empty())
        return false;
    QStringList list;
    for (const auto& a : args)
        list << QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
    return QProcess::startDetached(QString::fromStdString(program), list);
}

bool OpenWithDefaultApplication(const std::string& fileOrUrl)
{
    return LaunchProgram("xdg-open", {fileOrUrl});
}

} // namespace qs
