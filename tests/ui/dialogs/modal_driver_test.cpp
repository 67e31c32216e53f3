// The driver that plays the user's part in modal dialogs: a step armed by a test that then failed
// fatally is not run later, when what the test gave it is gone; its dialog, should it still come
// up before that test has ended, is closed so that nothing waits for a user; and once the test
// has ended, a dialog of the same title is another test's, for that test's own step.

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

// Arms a step for the dialog titled kTitle that says `text` on the output and accepts it.
void ArmStepThatSays(const char* text)
{
    WhenModal(kTitle, [text](QWidget* dialog) {
        std::puts(text);
        std::fflush(stdout);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// The child's test, registered only in the child process (so that the test list has it not):
// its body arms a step and fails before the dialog comes up, which comes up in TearDown, once
// the body has returned.
class ArmsAStepThenFails : public ::testing::Test
{
public:
    void TestBody() override
    {
        ArmStepThatSays("the step ran");
        ASSERT_TRUE(false) << "failing on purpose";
    }

protected:
    void SetUp() override { EnsureApp(); }
    void TearDown() override
    {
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

// The child's next tests: one arms a step and fails with no dialog shown; the one after it arms
// its own step for a dialog of the same title, which must get that dialog.
class ArmsAStepThenFailsWithNoDialog : public ::testing::Test
{
public:
    void TestBody() override
    {
        EnsureApp();
        ArmStepThatSays("the dialogless test's step ran");
        ASSERT_TRUE(false) << "failing on purpose with no dialog";
    }
};

class ALaterStepForTheSameTitleRuns : public ::testing::Test
{
public:
    void TestBody() override
    {
        EnsureApp();
        ArmStepThatSays("the later test's step ran");
        QDialog later;
        later.setWindowTitle(kTitle);
        QTimer::singleShot(60000, &later, [&later] { later.reject(); }); // a hang guard
        std::printf("the later dialog ended with %d\n", later.exec());
        std::fflush(stdout);
    }
};

template <class T> void RegisterChild(const char* name)
{
    ::testing::RegisterTest("ModalDriverChild", name, nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new T; });
}

// In the order the child runs them.
const bool kChildRegistered =
    std::getenv(kChildVariable) &&
    (RegisterChild<ArmsAStepThenFails>("ArmsAStepThenFails"),
     RegisterChild<ArmsAStepThenFailsWithNoDialog>("ArmsAStepThenFailsWithNoDialog"),
     RegisterChild<ALaterStepForTheSameTitleRuns>("ALaterStepForTheSameTitleRuns"), true);

TEST(ModalDriver, AStepArmedByATestThatFailedIsNotRunLaterNorTakesALaterTestsDialog)
{
    EnsureApp();
    ASSERT_FALSE(kChildRegistered);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ModalDriverChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("failing on purpose"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("the step ran"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("the late dialog ended with 0"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("failing on purpose with no dialog"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("the dialogless test's step ran"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("the later test's step ran"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("the later dialog ended with 1"))) << output.toStdString();
}

} // namespace
