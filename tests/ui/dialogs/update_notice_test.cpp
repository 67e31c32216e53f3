// The notice that Update List shows before it fetches the newsgroup list, as the message box lays
// it out on a real X server (offscreen the box has another width): one paragraph at the box's
// width, whose last line is no word alone.
#include "ui/FormDriver.h"
#include "ui/PrivateX.h"
#include "ui/UiTestSupport.h"

#include "platform/SettingsStore.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "tests/search/FakeCoreServices.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MessageBoxPrompts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A message box as the user saw it: its text and, for each of its paragraphs, the words of the
// last line at the width of the box's label.
struct ShownBox
{
    QString text;
    std::vector<QStringList> lastLines;
};

ShownBox Read(QMessageBox* box)
{
    ShownBox shown{box->text(), {}};
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return shown;
    for (const QString& paragraph : label->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QString last;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            last = paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        shown.lastLines.push_back(last.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    return shown;
}

TEST(UpdateListNotice, ReadsAsOneParagraphWithoutAWordAloneOnItsLastLine)
{
    PrivateX x;
    ASSERT_TRUE(x.StartForQt()) << "Xvfb did not start";
    int argc = 1;
    char name[] = "update_notice_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // Nothing listens on port 1: the fetch that follows the notice fails at once, and no other
    // test's server can ever take that port.
    qputenv("QUILLSWEEP_NNTP_PORT", "1");

    TempHome home;
    FakeCoreServices services{home.Dir()};
    FakeCoreServices::Registration registration{&services};
    MessageBoxPrompts boxes;
    qs::ScopedPrompts promptScope{&boxes};
    qs::SettingsStore store{home.Dir() + "settings.db"};
    CNNTPNewsSearchSet set{store};
    std::filesystem::create_directories(home.Dir() + "Cache/NNTPNews");
    std::ofstream(home.Dir() + "Cache/NNTPNews/127.0.0.1.groups", std::ios::binary) << "quill.test\r\n";

    GroupSelectRequest request;
    request.set = &set;
    request.server = "127.0.0.1";
    CFormDialog dialog(QString::fromUtf8(request.title));
    auto* page = dialog.AddPage(new CNNTPGroupSelectDialog(request));
    dialog.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Every box is read and answered: the notice, then the failed fetch's report.
    std::vector<ShownBox> shown;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        shown.push_back(Read(box));
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    FormDriver(&dialog).Click(QStringLiteral("update"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->IsFetching(); }, 10000));
    answer.stop();
    dialog.End(DialogResult::Cancel);

    ASSERT_FALSE(shown.empty());
    const ShownBox& notice = shown.front();
    ASSERT_TRUE(notice.text.startsWith(QStringLiteral("Getting the list of available newsgroups")))
        << notice.text.toStdString();
    EXPECT_FALSE(notice.text.contains(QLatin1Char('\n'))) << notice.text.toStdString();
    for (const QStringList& last : notice.lastLines)
        EXPECT_GT(last.size(), 1) << "a word alone: " << last.join(QLatin1Char(' ')).toStdString();
}

} // namespace
