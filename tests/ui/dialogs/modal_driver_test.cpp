// The driver that plays the user's part in modal dialogs: a step armed by a test that then failed
// fatally is not run later, when what the test gave it is gone; its dialog, should it still come
// up, is closed so that nothing waits for a user.

#include "tests/ui/ModalDriver.h"
#include "ui/UiTestSupport.h"

#include <QDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kChildVariable = "QS_MODAL_DRIVER_CHILD";
constexpr const char* kTitle = "Late Dialog";

// Runs only as the child of the test below. Its body arms a step and fails before the dialog
// comes up; the dialog comes up in TearDown, once the body has returned.
class ModalDriverChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv(kChildVariable))
            GTEST_SKIP() << "run as a child by ModalDriver.AStepArmedByATestThatFailedIsNotRunLater";
        EnsureApp();
    }
    void TearDown() override
    {
        if (!std::getenv(kChildVariable))
            return;
        QDialog late;
        late.setWindowTitle(kTitle);
        QTimer::singleShot(60000, &late, [&late] {
            std::puts("the hang guard closed the dialog");
            late.reject();
        });
        const int result = late.exec();
        std::printf("the late dialog ended with %d\n", result);
        std::fflush(stdout);
    }
};

TEST_F(ModalDriverChild, ArmsAStepThenFailsBeforeItsDialog)
{
    WhenModal(kTitle, [](QWidget* dialog) {
        std::puts("the step ran");
        std::fflush(stdout);
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(false) << "failing on purpose";
}

TEST(ModalDriver, AStepArmedByATestThatFailedIsNotRunLater)
{
    EnsureApp();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ModalDriverChild.ArmsAStepThenFailsBeforeItsDialog")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("failing on purpose"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("the step ran"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("the late dialog ended with 0"))) << output.toStdString();
}

} // namespace
